// compiler_adapter: the one place where the language server calls the compiler. It compiles
// a document's text in compiler mode, in process, and gives back its diagnostics, the
// program's bytes and what the code map says of its routines and statements, with places
// as byte offsets in the document's own (UTF-8) text. Nothing is written to disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

struct CompilerNote {
  int line = 0;  // from 1
  int column = 0;
  std::string text;
};

struct CompilerDiagnostic {
  int line = 0;          // from 1; 0 when the stop has no place in the text
  int column = 0;        // characters from 1
  std::string severity;  // "error" or "warning"
  std::string english;   // the English text
  std::string own;       // the compiler's own text, when it has one beside the English
  std::vector<CompilerNote> notes;
};

struct MapVariable {
  std::string name;  // upper case
  int offset = 0;    // from BP
  int size = 0;
};

struct MapRoutine {
  int id = 0;            // 0 for the main program
  std::size_t from = 0;  // byte offset of its PROCEDURE or FUNCTION keyword in the text
  int level = 0;
  int entry = 0, exit = -1;  // code addresses of the entry and exit code; exit -1 until written
  int end = -1;              // the address after its code; -1 while unfinished
  int frameSize = 0;
  std::vector<MapVariable> parameters;
  std::vector<MapVariable> variables;
};

struct MapStatement {
  std::string kind;      // assignment, call, if, while, inline, compound
  std::size_t from = 0;  // byte offsets of its first token and of its last token's start
  std::size_t last = 0;
  int start = 0, end = -1;  // code addresses; end -1 while unfinished
  int depth = 0;            // 0 in a statement part, 1 inside an IF, WHILE or BEGIN there, ...
};

struct Compiled {
  bool compiled = false;  // the program compiled to its end
  std::vector<CompilerDiagnostic> diagnostics;
  std::string program;  // the program's bytes as far as they were written
  std::vector<MapRoutine> routines;
  std::vector<MapStatement> statements;  // in the order they start
  std::string failure;                   // the compiler's report of a failure that is not the text's fault
};

// Compiles a document's UTF-8 text.
Compiled compileDocument(std::string_view text);

// The base address of the program's bytes at run time.
constexpr int loadAddress = 0x100;

}  // namespace lsp
