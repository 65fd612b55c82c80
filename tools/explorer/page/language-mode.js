// The editor's colouring of the language: its reserved words in any case, comments in { }
// and (* *) across lines, strings in ' ', numbers (a REAL has a point), and the type names.
"use strict";

CodeMirror.defineMode("pas2com", function () {
  const words = text => new Set(text.split(" "));
  const keywords = words("BEGIN END VAR TYPE NOT OR AND XOR ARRAY IF THEN ELSE CASE OF FOR TO DO CONST " +
                         "DOWNTO DIV MOD FUNCTION PROCEDURE GOTO IN LABEL NIL SET REPEAT UNTIL RECORD " +
                         "USES WHILE WITH NEG INLINE");
  const types = words("STRING BYTE WORD REAL INTEGER BOOLEAN CHAR");

  function comment(close) {
    return function (stream, state) {
      while (!stream.eol()) {
        if (stream.match(close)) {
          state.tokenize = null;
          return "comment";
        }
        stream.next();
      }
      return "comment";
    };
  }

  function string(stream, state) {
    while (!stream.eol()) {
      if (stream.next() === "'") {
        if (stream.peek() === "'") stream.next();  // '' stands for one quote
        else {
          state.tokenize = null;
          return "string";
        }
      }
    }
    return "string";  // a string does not go on past its line; the compiler says so
  }

  return {
    startState: () => ({tokenize: null}),
    token(stream, state) {
      if (stream.eatSpace()) return null;
      if (state.tokenize) return state.tokenize(stream, state);
      if (stream.eat("{")) {
        state.tokenize = comment("}");
        return state.tokenize(stream, state);
      }
      if (stream.match("(*")) {
        state.tokenize = comment("*)");
        return state.tokenize(stream, state);
      }
      if (stream.eat("'")) {
        state.tokenize = string;
        const style = string(stream, state);
        state.tokenize = null;
        return style;
      }
      if (stream.match(/^\d+(\.\d+)?/)) return "number";
      if (stream.match(/^[A-Za-z_][A-Za-z0-9_]*/)) {
        const word = stream.current().toUpperCase();
        if (keywords.has(word)) return "keyword";
        if (types.has(word)) return "type";
        return "variable";
      }
      if (stream.match(":=")) return "operator";
      stream.next();
      return /[+\-*\/=<>]/.test(stream.current()) ? "operator" : null;
    },
    lineComment: null,
    blockCommentStart: "{",
    blockCommentEnd: "}",
  };
});
