// The code map: which tokens of the source became which bytes of the program. When a
// map is wanted, the compiler records here, as it writes the code, every constant,
// routine, statement and call with its token range and its addresses; driver/code_map_json.h
// turns the record into the JSON document. When no map is wanted every hook returns at
// once, so the single pass costs the same as without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scanner/block_tree.h"
#include "scanner/tokens.h"
#include "support/output.h"

constexpr std::size_t noMapEntry = static_cast<std::size_t>(-1);

struct MappedConstant {
  std::uint16_t start = 0;  // run-time addresses, half-open
  std::uint16_t end = 0;
  std::int16_t kind = 0;  // TypeCode
  std::string text;       // the literal's text, CP866
};

struct MappedVariable {
  std::string name;                         // CP866, upper case
  std::int16_t kind = 0;                    // TypeCode
  std::int32_t offset = 0;                  // from BP
  std::int32_t size = 0;                    // bytes
  std::int16_t element = 0;                 // arrays: the element's TypeCode
  std::vector<std::pair<int, int>> bounds;  // arrays: low and high of each index, outer first
};

enum class RoutineKind { program, procedure, function };

struct MappedRoutine {
  std::string name;  // CP866; empty for the main program
  RoutineKind kind = RoutineKind::program;
  int level = 0;
  std::size_t parent = noMapEntry;     // index of the declaring routine
  std::size_t fromToken = 0;           // PROCEDURE or FUNCTION (the first token for the main program)
  std::size_t toToken = noMapEntry;    // END of the statement part ("." for the main program); until known
  std::size_t bodyToken = noMapEntry;  // BEGIN of the statement part, once reached
  std::uint16_t entry = 0;             // run-time address of push bp; 0 until the body is compiled
  std::uint16_t exit = 0;              // run-time address of mov sp,bp; 0 until written
  std::uint16_t end = 0;               // run-time address after ret; 0 until written
  std::uint16_t frameSize = 0;         // bytes of local variables
  std::vector<MappedVariable> parameters;
  std::vector<MappedVariable> variables;
};

struct MappedStatement {
  std::string_view kind;  // "assignment", "call", "if", "while", "inline", "compound"
  std::size_t routine = 0;
  std::size_t parent = noMapEntry;  // the enclosing statement
  std::size_t fromToken = 0;
  std::size_t toToken = noMapEntry;  // until the statement is complete
  std::uint16_t start = 0;           // run-time addresses, half-open
  std::uint16_t end = 0;
  std::uint64_t firstLine = 0;  // trace lines written while it was compiled
  std::uint64_t lastLine = 0;
  std::uint64_t firstByte = 0;  // of standard output, to tell whether it wrote any
  bool traced = false;          // it wrote some of the trace
};

struct MappedCall {
  std::uint16_t site = 0;               // run-time address of the call's 2-byte operand
  const BlockRecord* target = nullptr;  // while the compilation lives; null in a finished map
  std::size_t routine = noMapEntry;     // the target's index in the routines, once finished
  std::string name{};                   // the target's name (CP866), once finished
};

struct CodeMap {
  bool wanted = false;
  std::vector<MappedConstant> constants;
  std::vector<MappedRoutine> routines;      // in the order their headings come
  std::vector<std::int32_t> routineOf;      // index in `routines` by block number; -1 for a block without one
  std::vector<MappedStatement> statements;  // in the order they start
  std::vector<std::size_t> openStatements;  // innermost last
  std::vector<MappedCall> calls;            // in the order they are written
};

// Resolves every call's target to its routine and drops what points into the compilation,
// so that the map outlives it.
void finishCodeMap(CodeMap& map);

// The hooks; each does nothing unless map.wanted.
void mapConstant(CodeMap& map, std::uint16_t start, std::uint16_t end, const NameEntry& entry);
void mapRoutine(CodeMap& map, const BlockRecord* block, RoutineKind kind, std::string_view name, std::size_t fromToken);
void mapRoutineEnd(CodeMap& map, const BlockRecord* block, std::size_t toToken);
void mapVariable(CodeMap& map, const BlockRecord* block, const NameEntry& entry, bool isParameter);
void mapCall(CodeMap& map, std::uint16_t site, const BlockRecord* target);
MappedRoutine* mappedRoutine(CodeMap& map, const BlockRecord* block);  // null unless wanted and mapped

// Where a statement starts or ends: its token, its run-time address and the trace written so far.
struct MapPoint {
  std::size_t token = 0;
  std::uint16_t address = 0;
  StandardOutput* trace = nullptr;
};

// A statement of `block` that starts at `at`; its index, or noMapEntry (also for an
// empty kind: nothing that the map counts as a statement). mapStatementKind names it once
// it is known; mapStatementEnd closes it at `at`, the token after its last.
std::size_t mapStatementStart(CodeMap& map, std::string_view kind, const BlockRecord* block, const MapPoint& at);
void mapStatementKind(CodeMap& map, std::string_view kind);  // of the innermost open statement
void mapStatementEnd(CodeMap& map, std::size_t statement, const std::vector<Token>& tokens, const MapPoint& at);
