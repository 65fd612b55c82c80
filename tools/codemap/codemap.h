// codemap: the compiler's code map (docs/map.md, the JSON of `pas2com --map`) read into plain
// records: where each region, routine, statement and call of a program lies, the source places
// they come from, and the variables of each frame. comrun and the explorer read maps with it
// and place code in the source by its one rule (sourceLineAt).
//
// A map may come from outside (a file named on comrun's command line, a request to the
// explorer), so the reader trusts nothing in it: the text and its nesting are bounded, every
// number is checked against the range it must lie in before it is used, array bounds are
// multiplied with overflow checks, and nothing recurses over the document's structure.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace codemap {

// Every code address of a program lies in [firstAddress, endAddress]: the run-time addresses
// of a .COM image, which starts at 0x100 of its segment.
constexpr int firstAddress = 0x100;
constexpr int endAddress = 0x10000;
// The end that a stopped compilation leaves on what it did not finish.
constexpr int unfinished = endAddress;

// What the reader accepts; a map beyond these is refused, not cut.
struct Limits {
  std::size_t textBytes = 64u << 20;  // the JSON text
  int depth = 2000;                   // arrays and objects within each other
  std::size_t items = 4'000'000;      // regions, routines, statements, variables and calls together
  int dimensions = 8;                 // indices of one array
};

// The bytes of one value of a scalar type or STRING (256: the length byte and 255
// characters); 0 for a name that is neither.
int typeSize(std::string_view type);

// The deepest nesting of arrays and objects in a JSON text (1 for "[1, 2]"), counted without
// parsing it; malformed text gets a number all the same.
int jsonNesting(std::string_view text);

// Why a map was refused: what is wrong and where ("statements[3].start: ...").
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Place {
  int line = 0;  // 1-based; 0 when unknown
  int column = 0;
};

struct Region {
  std::string kind;  // "jump", "copyBytes", "constant", "code"
  int start = 0;     // run-time addresses, half-open
  int end = 0;
  std::string type;  // constants: "INTEGER", "REAL", "CHAR", "STRING", ...
  std::string text;  // constants: the source text
  int routine = -1;  // code: the routine id
};

// A variable or parameter of a frame.
struct Variable {
  std::string name;
  std::string type;                         // "INTEGER", "REAL", "CHAR", "STRING", "BOOLEAN", "BYTE", "ARRAY"
  int offset = 0;                           // from BP: -2 for bp-2, 6 for the last parameter
  int size = 0;                             // bytes
  std::string element;                      // arrays: the element type
  std::vector<std::pair<int, int>> bounds;  // arrays: [low, high] per index, outer first
};

struct Routine {
  int id = 0;
  std::string name;  // empty for the main program
  std::string kind;  // "program", "procedure", "function"
  int level = 0;
  int parent = -1;          // -1 for the main program
  int start = 0, end = 0;   // code range; an unfinished routine's end is `unfinished`
  int entry = 0, exit = 0;  // entry code (push bp) and exit code (mov sp,bp); exit `unfinished` until written
  int frameSize = 0;
  Place from, to;
  Place begin;  // the BEGIN of its statement part, where the entry code belongs
  std::vector<Variable> parameters;
  std::vector<Variable> variables;
};

struct Statement {
  std::string kind;  // "assignment", "call", "if", "while", "inline", "compound"
  int routine = 0;
  Place from, to;
  int start = 0, end = 0;  // code range; an unfinished statement's end is `unfinished`
  int traceFirst = 0;      // 1-based trace lines written while it was compiled
  int traceLast = 0;       // 0 when it wrote none, or did not finish
  int parent = -1;         // index in Map::statements of the enclosing statement
  int depth = 0;           // 0 for a statement of a statement part
};

struct Call {
  int site = 0;     // address of the call's 2-byte operand
  int target = -1;  // routine id
  std::string name;
};

struct Map {
  std::string source;
  int size = 0;  // the program's bytes
  std::vector<Region> regions;
  std::vector<Routine> routines;
  std::vector<Statement> statements;  // nested statements flattened, each after its parent
  std::vector<Call> calls;
  bool stopped = false;  // the compilation stopped at an error
  Place stopPlace;
  std::string stopMessage;
  // The look-ups by address, made by index(): for address 0x100 + i, the innermost statement
  // and the innermost routine (indices into statements and routines, -1 for none), and for
  // each routine the address of its first statement's code (endAddress when it has none).
  std::vector<int> statementOfAddress;
  std::vector<int> routineOfAddress;
  std::vector<int> firstStatementOf;
};

// Reads the map's JSON text and indexes it; throws Error when it is not a code map within
// `limits`.
Map read(std::string_view json, const Limits& limits = Limits());

// Empty when `map` describes a program of `programSize` bytes that compiled to its end: the
// sizes agree and every range, and every variable within its frame, lies inside the program;
// otherwise what does not fit. A map that passes can be used to read the program's frames.
std::string mismatch(const Map& map, std::size_t programSize);

// Makes the look-ups by address of a map filled in by hand (read does it itself).
void index(Map& map);

// The deepest statement whose code holds `address`, as an index into map.statements; -1 if none.
int statementAt(const Map& map, int address);

// The innermost routine whose code holds `address`, or nullptr.
const Routine* routineAt(const Map& map, int address);

// The routine whose entry code starts at `address`, or nullptr.
const Routine* routineEnteredAt(const Map& map, int address);

// The routine of id `id`, or nullptr.
const Routine* routineById(const Map& map, int id);

// The main program's routine, or nullptr.
const Routine* mainProgram(const Map& map);

// The source line of the code at `address`: for statement code its innermost statement's
// first line; for a routine's entry code the BEGIN of its statement part (its heading when
// the map lacks it; none for the main program); for its exit code its last line. 0 for code
// between statements and for bytes outside every routine.
int sourceLineAt(const Map& map, int address);

// A routine's display name: its own, or "main program".
std::string routineName(const Routine& routine);

// Where an address lies: " in PUTNUM, line 12", " in main program, line 3", " in PUTNUM"
// (no line, as between statements), or "" outside every routine.
std::string placeText(const Map& map, int address);

}  // namespace codemap
