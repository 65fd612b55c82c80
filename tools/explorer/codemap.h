// codemap: the compiler's code map (docs/map.md) read into plain records: where each region,
// routine, statement and call of a program lies, and the source places they come from.
// The explorer's names live in namespace explorer, apart from the compiler library's own
// records (its CodeMap and SourcePlace among them) that share a program with them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "frame_values.h"

namespace explorer {

struct SourcePlace {
  int line = 0;  // 1-based; 0 when unknown
  int column = 0;
};

struct MapRegion {
  std::string kind;  // "jump", "copyBytes", "constant", "code"
  int start = 0;     // run-time addresses, half-open
  int end = 0;
  std::string type;  // constants: "INTEGER", "REAL", "CHAR", "STRING", ...
  std::string text;  // constants: the source text
  int routine = -1;  // code: the routine id
};

// A variable or parameter: the record of comemu's frame_values, which formats its value.
using MapVariable = ::FrameVariable;

struct MapRoutine {
  int id = 0;
  std::string name;  // empty for the main program
  std::string kind;  // "program", "procedure", "function"
  int level = 0;
  int parent = -1;          // -1 for the main program
  int start = 0, end = 0;   // code range; an unfinished routine's end is 0x10000
  int entry = 0, exit = 0;  // entry code (push bp) and exit code (mov sp,bp); exit 0x10000 until written
  int frameSize = 0;
  SourcePlace from, to;
  SourcePlace begin;  // the BEGIN of its statement part, where the entry code belongs
  std::vector<MapVariable> parameters;
  std::vector<MapVariable> variables;
};

struct MapStatement {
  std::string kind;  // "assignment", "call", "if", "while", "inline", "compound"
  int routine = 0;
  SourcePlace from, to;
  int start = 0, end = 0;  // code range; an unfinished statement's end is 0x10000
  int traceFirst = 0;      // 1-based trace lines written while it was compiled
  int traceLast = 0;       // 0 when it wrote none, or did not finish
  int parent = -1;         // index in CodeMap::statements of the enclosing statement
  int depth = 0;           // 0 for a statement of a statement part
};

struct MapCall {
  int site = 0;     // address of the call's 2-byte operand
  int target = -1;  // routine id
  std::string name;
};

struct CodeMap {
  std::string source;
  int size = 0;
  std::vector<MapRegion> regions;
  std::vector<MapRoutine> routines;
  std::vector<MapStatement> statements;  // nested statements flattened, each after its parent
  std::vector<MapCall> calls;
  bool stopped = false;  // the compilation stopped at an error
  SourcePlace stopPlace;
  std::string stopMessage;
  // The look-ups by address, made by indexCodeMap: for address 0x100 + i, the innermost
  // statement and the routine (indices into statements and routines, -1 for none), and for
  // each routine the address of its first statement's code (0x10000 when it has none).
  std::vector<int> statementOfAddress;
  std::vector<int> routineOfAddress;
  std::vector<int> firstStatementOf;
};

// Reads the map's JSON text, or the map already parsed, and indexes it. Throws
// std::runtime_error when it is not a code map.
CodeMap readCodeMap(const std::string& json);
CodeMap readCodeMap(const nlohmann::json& json);

// Makes the look-ups by address of a map filled in by hand (readCodeMap does it itself).
// The look-ups below answer from them, so that a listing costs the same for every instruction.
void indexCodeMap(CodeMap& map);

// The deepest statement whose code holds `address`, as an index into map.statements; -1 if none.
int statementAt(const CodeMap& map, int address);

// The routine whose code holds `address`, or nullptr.
const MapRoutine* routineAt(const CodeMap& map, int address);

// The routine whose entry code starts at `address`, or nullptr.
const MapRoutine* routineEnteredAt(const CodeMap& map, int address);

// The source line of the code at `address`: for statement code its innermost statement's
// first line; for a routine's entry code the BEGIN of its statement part (its heading when
// the map lacks it); for its exit code its last line. 0 for code between statements and
// for bytes outside every routine.
int sourceLineAt(const CodeMap& map, int address);

// A routine's display name: its own, or "main program".
std::string routineName(const MapRoutine& routine);

}  // namespace explorer
