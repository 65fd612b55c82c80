// Tokens and name tables: the vocabulary shared by the scanner, the code generator and
// the listings. The token list and the constant pool are filled by the scan and read
// by every later phase; identifier tables belong to the blocks of the block tree.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/text_index.h"

struct BlockRecord;

enum class TokenKind : std::uint8_t { identifier = 1, keyword = 2, constant = 3, delimiter = 4 };

// TypeCode of variables, parameters and constants; 8 and 9 mark routine names.
enum TypeCode : std::int16_t {
  typeInteger = 1,
  typeReal = 2,
  typeChar = 3,
  typeString = 4,
  typeBoolean = 5,
  typeArray = 6,
  typeByte = 7,
  kindFunction = 8,
  kindProcedure = 9,
};

// Keyword indices used by name in the compiler.
enum Keyword : std::int16_t {
  keywordBegin = 1,
  keywordEnd = 2,
  keywordVar = 3,
  keywordNot = 5,
  keywordOr = 6,
  keywordAnd = 7,
  keywordXor = 8,
  keywordArray = 9,
  keywordIf = 10,
  keywordThen = 11,
  keywordElse = 12,
  keywordCase = 13,
  keywordOf = 14,
  keywordFor = 15,
  keywordTo = 16,
  keywordDo = 17,
  keywordDownto = 19,
  keywordDiv = 20,
  keywordMod = 21,
  keywordFunction = 22,
  keywordProcedure = 23,
  keywordGoto = 24,
  keywordRepeat = 29,
  keywordRecord = 31,
  keywordString = 32,
  keywordWhile = 34,
  keywordWith = 35,
  keywordByte = 36,
  keywordWord = 37,
  keywordReal = 38,
  keywordInteger = 39,
  keywordBoolean = 40,
  keywordChar = 41,
  keywordNeg = 42,
  keywordInline = 43,
};

// Delimiter indices, the positions of the characters in the delimiter table.
enum Delimiter : std::int16_t {
  delimOpen = 1,
  delimClose = 2,
  delimPeriod = 3,
  delimComma = 4,
  delimSemicolon = 5,
  delimColon = 6,
  delimSlash = 7,
  delimEquals = 8,
  delimPlus = 9,
  delimMinus = 10,
  delimBracketOpen = 11,
  delimBracketClose = 12,
  delimStar = 13,
  delimLess = 14,
  delimGreater = 15,
};

struct Token {
  TokenKind kind;      // identifier, keyword, constant or delimiter
  std::int16_t value;  // keyword/delimiter index, constant TypeCode, or the level of the declaring block
  std::int32_t ref;    // keyword/delimiter index, constant pool index, or identifier table index (1-based)
};

// A node of an array's dimensions, a string's one dimension, or a routine's parameter
// chain. Nodes live until the end of the run.
struct DimNode {
  std::uint16_t stride = 0;   // bytes one step of this index moves; a parameter's size in a parameter chain
  std::int16_t low = 0;       // low bound
  std::int16_t high = 0;      // high bound
  std::uint8_t elemKind = 0;  // TypeCode of what one step selects
  DimNode* next = nullptr;    // the inner dimension, or the next parameter
  DimNode* prev = nullptr;    // the outer dimension, or the previous parameter
};

struct NameEntry {
  std::string text;               // identifier in upper case, or the literal text of a constant
  std::int16_t kind = 0;          // TypeCode, 8 function, 9 procedure
  std::int16_t address = 0;       // variable: distance below the frame base; constant: run-time address
  std::int16_t size = 0;          // bytes; for a routine the bytes of its parameters (+2 for a function)
  DimNode* descriptor = nullptr;  // array/string dimensions, or a routine's parameter chain
  BlockRecord* block = nullptr;   // a routine's block
};

// Entries addressed by 1-based position; a hash index over the texts keeps look-up
// constant. Entries appended by appendName join the index when it is next consulted.
struct NameTable {
  std::vector<std::unique_ptr<NameEntry>> entries;  // appended only; an entry never moves
  TextIndex index;                                  // text -> 1-based position
  std::uint32_t indexed = 0;                        // entries entered in the index so far
};

constexpr int keywordCount = 43;
constexpr int delimiterCount = 15;
inline constexpr std::string_view keywordTable[keywordCount + 1] = {
    // index 1..43
    "",         "BEGIN",     "END",  "VAR",  "TYPE",  "NOT",  "OR",      "AND",     "XOR",    "ARRAY",  "IF",
    "THEN",     "ELSE",      "CASE", "OF",   "FOR",   "TO",   "DO",      "CONST",   "DOWNTO", "DIV",    "MOD",
    "FUNCTION", "PROCEDURE", "GOTO", "IN",   "LABEL", "NIL",  "SET",     "REPEAT",  "UNTIL",  "RECORD", "STRING",
    "USES",     "WHILE",     "WITH", "BYTE", "WORD",  "REAL", "INTEGER", "BOOLEAN", "CHAR",   "NEG",    "INLINE",
};
inline constexpr char delimiterTable[delimiterCount + 1] = {
    // index 1..15
    '\0', '(', ')', '.', ',', ';', ':', '/', '=', '+', '-', '[', ']', '*', '<', '>',
};
extern const std::string_view tokenKindNames[5];  // by TokenKind 1..4, CP866

// The language's types, one row each, by TypeCode: what declarations, parameters, the
// listings and the code map know of a type.
struct LanguageType {
  std::string_view listingName;  // in the listings, CP866 ("3.1 Integer")
  std::string_view mapName;      // in the code map ("INTEGER"); empty for none
  std::int16_t size;             // bytes of a variable or a constant (an array's come from its bounds)
  TypeCode passedAs;             // a parameter of the type is passed as this (0: it cannot be a parameter)
};
extern const LanguageType languageTypes[8];  // by TypeCode 0..7
inline const LanguageType& languageType(std::int16_t code) { return languageTypes[code >= 0 && code < 8 ? code : 0]; }
// The type a type keyword names in a declaration (WORD is an INTEGER); 0 for another keyword.
TypeCode typeNamedBy(std::int16_t keyword);

// The source offset of every token's first character, beside the token list: the low 32
// bits per token, and the tokens from which on the high bits change (a source past 4 GiB).
// Kept only when asked for (diagnostics, the code map): the default run needs none.
struct TokenPositions {
  bool kept = false;                                         // record an offset per token
  std::vector<std::uint32_t> low;                            // one per token, when kept
  std::vector<std::pair<std::size_t, std::uint32_t>> highs;  // (first token index, high bits)
  std::uint64_t next = 0;  // the offset of the token appended next, set by the scanner
  std::uint32_t high = 0;  // the high bits of the last token appended
};

// The tokens of one compilation: the list, their places, the constant pool and the
// dimension nodes of the declarations.
struct TokenStore {
  std::vector<Token> list;
  TokenPositions positions;
  NameTable constants;  // the constant pool
  // The pool's look-up keeps numbers and quoted literals apart: the number 0 and the
  // character '0' are two constants. (The pool's own index serves the numbers.)
  TextIndex quotedConstants;
  std::deque<DimNode> dimNodes;  // a node never moves
};

std::uint64_t tokenOffset(const TokenStore& tokens, std::size_t index);  // of list[index]; 0 when offsets are not kept

inline DimNode* newDimNode(TokenStore& tokens) { return &tokens.dimNodes.emplace_back(); }
void appendToken(TokenStore& tokens, TokenKind kind, std::int16_t value, std::int32_t ref);
inline std::int32_t tokenCount(const TokenStore& tokens) { return static_cast<std::int32_t>(tokens.list.size()); }

// The constant pool entry of a literal, appended when absent. Literals of the same text are
// one constant when both are numbers or both are quoted; a number and a quoted literal never are.
std::uint16_t internConstant(TokenStore& tokens, std::string_view text, bool quoted);

std::uint16_t intern(std::string_view text, NameTable& table);        // 1-based index, appended when absent
std::uint16_t find(std::string_view text, NameTable& table);          // 1-based index, 0 when absent
std::uint16_t appendName(std::string_view text, NameTable& table);    // for a text known to be absent
NameEntry* entryAt(const NameTable& table, std::int32_t index);       // none for 0, negative or past the end
std::string_view textAt(const NameTable& table, std::int32_t index);  // empty when there is no entry
