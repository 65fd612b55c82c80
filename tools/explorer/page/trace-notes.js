// What a line of the compiler's trace says, in words, for the note under the trace pane.
// The trace is written in one pass while the compiler reads the source: the scan of the
// routines' nesting, the constant pool, then each declaration and statement as its code is
// written. explainTraceLine(lines, n) gives the note of line n (1-based) as
// {title, items: [[code, meaning], ...], anchor}, anchor naming the section of docs/trace.md
// that says more.
"use strict";

const typeCodes = {1: "INTEGER", 2: "REAL", 3: "CHAR", 4: "STRING", 5: "BOOLEAN", 7: "BYTE"};
const operatorWords = {
  "+": "adds the two values before it", "-": "subtracts the value before it from the one before that",
  "*": "multiplies the two values before it", "/": "divides (a REAL result)",
  "=": "compares for equality (1 or 0)", "<": "compares: less than (1 or 0)", ">": "compares: greater than (1 or 0)",
  DIV: "divides two whole numbers", MOD: "the remainder of a division", NEG: "changes the sign of the value before it",
  NOT: "inverts the value before it", AND: "ANDs the two values before it", OR: "ORs the two values before it",
  XOR: "exclusive-ORs the two values before it",
};

// Which part of the trace line n is in: "scan" (the first look over the source), "constants",
// or "program" (declarations and statements, written with their code).
function traceSection(lines, n) {
  let section = "scan";
  for (let i = 0; i < n && i < lines.length; ++i) {
    if (lines[i].startsWith("---------- ")) section = "constants";
    else if (lines[i] === "программа") section = "program";
  }
  return section;
}

// The pieces of an expression as the trace writes it: operands in the order their values are
// pushed, each operator after its operands (postfix), so "N "1" +" is N + 1.
function expressionItems(text) {
  const items = [];
  const seen = new Set();
  const add = (code, meaning) => {
    if (seen.has(code)) return;
    seen.add(code);
    items.push([code, meaning]);
  };
  const pattern = /Push -([A-Za-z_][\w]*)|:=|"((?:[^"]|"(?=[^ ;]))*)"|Call function:(\S+)|Call Procedures:(\S+)|\[|\]|,|;|>(?=[A-Za-z_>:])|(-?\d+)|([A-Za-z_][\w]*)|([+\-*\/=<>])/g;
  let m;
  while ((m = pattern.exec(text)) !== null) {
    const t = m[0];
    if (m[1]) add(t, "the address of " + m[1] + " is pushed: the variable the statement assigns to");
    else if (t === ":=") add(t, "the value to assign follows, then the store");
    else if (m[2] !== undefined) add(t, "the constant " + m[2] + " is loaded from the constant pool and pushed");
    else if (m[3]) add(t, "calls the function " + m[3] + " with the values pushed before as its parameters; its result is pushed");
    else if (m[4]) add(t, "calls the procedure " + m[4] + " with the values pushed before as its parameters");
    else if (t === "[") add(t, "an index: the index's value, minus the dimension's lower bound, times the element size, is added to the address");
    else if (t === "]" || t === ",") add("[ … ]", "the numbers inside are each dimension's lower bound and its stride (bytes per element)");
    else if (t === ";") add(t, "the end of an expression: the compiler's operator stack is back at its bottom");
    else if (t === ">") add(t, "one step out along the static links, to the frame of the enclosing block that declares the name");
    else if (m[5]) add(t, "a number of an index: a lower bound or a stride");
    else if (m[6] && operatorWords[m[6].toUpperCase()]) add(t, operatorWords[m[6].toUpperCase()]);
    else if (m[6]) add(t, "the value of the variable " + t + " is pushed");
    else if (m[7]) add(t, operatorWords[t]);
  }
  return items;
}

function explainTraceLine(lines, n) {
  const text = lines[n - 1];
  if (text === undefined) return null;
  const section = traceSection(lines, n);
  let m;
  if (n === 1 && text.startsWith("Компилятор")) return {title: "The compiler's greeting: the first line of every run.", items: [], anchor: "banner"};
  if ((m = /^Открываем файл :(.*)$/.exec(text))) return {title: "The compiler opens the source file " + m[1] + ".", items: [], anchor: "banner"};
  if ((m = /^ok:(\d+)$/.exec(text)))
    return {title: "The first scan of the source met the first routine nested in a block: its block starts at " +
                   "token " + m[1] + " (counted from 0: the routine's name). The line after gives its nesting level; " +
                   "later routines beside it get no line.", items: [], anchor: "blocks"};
  if (section === "scan" && /^\d+$/.test(text) && n > 1 && lines[n - 2].startsWith("ok:"))
    return {title: "The nesting level of that routine (the main program is level 0). Its frame reaches the frames " +
                   "of the blocks around it through static links, one per level.", items: [], anchor: "blocks"};
  if (text.startsWith("---------- "))
    return {title: "The constant pool: every number, character and string of the program, each stored once " +
                   "after the program's head, as TEXT|ADDRESS|SIZE|TYPE.", items: [], anchor: "constants"};
  if (section === "constants" && (m = /^(.*)\|(-?\d+)\|(\d+)\|(\d+)$/.exec(text)))
    return {title: "The constant " + m[1] + " at run-time address " + m[2] + " (decimal), " + m[3] + " byte" +
                   (m[3] === "1" ? "" : "s") + ", type code " + m[4] + " (" + (typeCodes[m[4]] || "?") + ").",
            items: [], anchor: "constants"};
  if (text === "программа")
    return {title: "The code follows: from here on each declaration and statement is compiled as it is read, " +
                   "in one pass, and its trace written with it.", items: [], anchor: "program"};
  if ((m = /^(\S+) \| (.+) \| bp-(\d+) \| (\d+)$/.exec(text)))
    return {title: "The variable " + m[1] + " of type " + m[2] + ": it lives at BP-" + m[3] + " in its routine's frame " +
                   "(" + m[3] + " bytes below the frame base) and takes " + m[4] + " bytes.", items: [], anchor: "declarations"};
  if ((m = /^(-?\d+) \.\. (-?\d+) \* (\d+) of (.+)$/.exec(text)))
    return {title: "A dimension of the array above: indices " + m[1] + " to " + m[2] + ", each step " + m[3] +
                   " bytes (the stride), elements of type " + m[4] + ".", items: [], anchor: "declarations"};
  if (text.startsWith("if "))
    return {title: "IF: the condition, in postfix order (operands, then their operator). Only bit 0 of its value is tested.",
            items: expressionItems(text.slice(3)), anchor: "if"};
  if ((m = /^then (\d+)$/.exec(text)))
    return {title: "THEN: the test of the condition is written with a jump over the branch, whose target is not known " +
                   "yet: a placeholder. The branch's code starts at " + m[1] + ".", items: [], anchor: "if"};
  if ((m = /^endthen (\d+)$/.exec(text)))
    return {title: "The end of the THEN branch: a jump over a possible ELSE (a placeholder again), and the condition's " +
                   "jump is patched to " + m[1] + ", the code after the branch.", items: [], anchor: "if"};
  if ((m = /^else (\d+)$/.exec(text))) return {title: "ELSE: its branch's code starts at " + m[1] + ".", items: [], anchor: "if"};
  if ((m = /^endelse (\d+)$/.exec(text)))
    return {title: "The end of the ELSE branch: the THEN branch's jump over it is patched to " + m[1] + ".", items: [], anchor: "if"};
  if (text === "endif") return {title: "The IF statement is complete.", items: [], anchor: "if"};
  if ((m = /^while (\d+)$/.exec(text)))
    return {title: "WHILE: the loop starts at " + m[1] + ", where its condition is evaluated each time round.", items: [], anchor: "while"};
  if (text === "do")
    return {title: "DO: the condition's test with a jump out of the loop, a placeholder until the loop's end is known.",
            items: [], anchor: "while"};
  if ((m = /^endwhile (\d+)$/.exec(text)))
    return {title: "The end of the loop: a jump back to its start (its operand at " + m[1] + "), and the jump out of " +
                   "the loop is patched to the code after it.", items: [], anchor: "while"};
  if ((m = /^calling (\S+) at (\d+) from (\d+)$/.exec(text)))
    return {title: "A call fixed up at the end of the pass: the call whose operand is at " + m[3] + " is patched to reach " +
                   m[1] + " at " + m[2] + ". Calls are written first and their targets filled in last.", items: [], anchor: "fixups"};
  if ((m = /^(\d+) :(.*)$/.exec(text))) {
    const rest = m[2];
    const what = rest.startsWith("Push -") ? "an assignment" : "a procedure call";
    return {title: "A statement that starts with a name, " + what + ", its code at run-time address " + m[1] +
                   " (decimal, as the listing shows it).", items: expressionItems(rest),
            anchor: rest.includes(">") ? "static-link" : rest.includes("[") ? "indices" : "statements"};
  }
  if (/Ошибка|ожидал|неверн|обшибка/.test(text))
    return {title: "The compiler stopped here; this is its own message (the list under the editor says it in English).",
            items: [], anchor: "stop"};
  const items = expressionItems(text);
  if (items.length)
    return {title: section === "program" ? "Part of an expression or a call, in postfix order (operands, then their operator)."
                                         : "A line of the compiler's trace.",
            items, anchor: "statements"};
  return {title: "A line of the compiler's trace.", items: []};
}

function showTraceNote(n) {
  const note = document.getElementById("trace-note");
  const lines = (state.compiled && state.compiled.trace || "").split("\n");
  const explained = explainTraceLine(lines, n);
  note.replaceChildren();
  if (!explained) return;
  const title = document.createElement("div");
  title.textContent = "Line " + n + ": " + explained.title;
  note.appendChild(title);
  if (explained.items.length) {
    const list = document.createElement("ul");
    for (const [code, meaning] of explained.items) {
      const item = document.createElement("li");
      const c = document.createElement("code");
      c.textContent = code;
      item.appendChild(c);
      item.appendChild(document.createTextNode(" " + meaning));
      list.appendChild(item);
    }
    note.appendChild(list);
  }
  if (explained.anchor) {
    const more = document.createElement("div");
    more.className = "more";
    more.textContent = "More in docs/trace.md#" + explained.anchor;
    note.appendChild(more);
  }
}

document.getElementById("trace").addEventListener("mouseover", event => {
  const row = event.target.closest("[data-line]");
  if (row) showTraceNote(Number(row.dataset.line));
});
