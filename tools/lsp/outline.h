// outline: what an editor needs to know of a document's names, read from its text alone so
// that it is there while the program does not compile: the tokens, the routines nested as
// in the source, every declaration (variable, parameter, procedure, function) with the
// routine whose scope holds it, and every use of a name resolved to its declaration as the
// compiler resolves it (the innermost routine first, a name visible from its declaration on).
// Built in one pass over the tokens with an explicit stack; its cost is linear in the text
// (a use looks at the declarations of its own name only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lsp {

enum class TokenKind { identifier, keyword, number, literal, delimiter };

struct OutlineToken {
  TokenKind kind;
  std::size_t offset;  // first byte
  std::size_t end;     // the byte after the last
  std::string upper;   // identifiers and keywords: the word in upper case
};

enum class DeclarationKind { variable, parameter, procedure, function };

struct Declaration {
  std::string name;     // in upper case, as the compiler compares names
  std::string spelled;  // as written
  DeclarationKind kind;
  int scope = 0;           // the routine whose scope holds the name (index into routines)
  int routine = -1;        // procedures and functions: the routine it declares
  std::size_t offset = 0;  // the name's token
  std::size_t end = 0;
  std::string type;  // variables and parameters: the type as written, blanks folded
};

struct Routine {
  std::string name;  // empty for the main program
  DeclarationKind kind = DeclarationKind::procedure;
  int parent = -1;  // -1 for the main program
  int level = 0;
  int declaration = -1;        // index into declarations; -1 for the main program
  std::size_t start = 0;       // the PROCEDURE or FUNCTION keyword; 0 for the main program
  std::size_t headingEnd = 0;  // after the ';' of the heading
  std::size_t begin = 0;       // the BEGIN of the statement part; 0 until seen
  std::size_t end = 0;         // after the END of the statement part, or the text's end
  std::vector<int> children;   // nested routines, in order
  std::vector<int> names;      // declarations in its scope, in order
};

struct Use {
  std::size_t offset = 0;
  std::size_t end = 0;
  int scope = 0;         // the routine it stands in
  int declaration = -1;  // -1: not declared where it stands
};

struct Outline {
  std::vector<OutlineToken> tokens;
  std::vector<Routine> routines;  // [0] is the main program
  std::vector<Declaration> declarations;
  std::vector<Use> uses;  // every identifier token that is not a declaration, in text order
  std::unordered_map<std::string, std::vector<int>> byName;  // upper-case name -> its declarations, in order
};

Outline outlineOf(std::string_view text);

// The innermost routine whose text holds `offset`; -1 in an empty outline.
int routineAt(const Outline& outline, std::size_t offset);

// The declaration named at `offset` (by a use or by the declaration itself), or -1.
int declarationAt(const Outline& outline, std::size_t offset);

// The declaration that `name` (upper case) means at `offset` inside routine `scope`, or -1.
int resolveName(const Outline& outline, std::string_view name, int scope, std::size_t offset);

// A word in upper case, as names are compared; a text with its blanks folded into single spaces.
std::string upperCase(std::string_view text);
std::string foldedBlanks(std::string_view text);

// The token that holds `offset` (or ends there), or -1.
int tokenAt(const Outline& outline, std::size_t offset);

}  // namespace lsp
