// The code map, recorded as the code is written.
#include "codegen/code_map.h"

namespace {
// A block number past the table's end counts as unmapped, because mapRoutine grows routineOf only
// as far as the blocks it has recorded.
std::int32_t routineIndex(const CodeMap& codeMap, const BlockRecord* block) {
  return block->number < codeMap.routineOf.size() ? codeMap.routineOf[block->number] : -1;
}
}  // namespace

// The result points into the routines vector, so it must be used before the next mapRoutine, whose
// push_back may move the elements.
MappedRoutine* mappedRoutine(CodeMap& codeMap, const BlockRecord* block) {
  if (!codeMap.wanted) return nullptr;
  std::int32_t found = routineIndex(codeMap, block);
  return found < 0 ? nullptr : &codeMap.routines[static_cast<std::size_t>(found)];
}

void mapConstant(CodeMap& codeMap, std::uint16_t start, std::uint16_t end, const NameEntry& entry) {
  if (!codeMap.wanted) return;
  codeMap.constants.push_back(MappedConstant{start, end, entry.kind, entry.text});
}

void mapRoutine(CodeMap& codeMap, const BlockRecord* block, RoutineKind kind, std::string_view name,
                std::size_t fromToken) {
  if (!codeMap.wanted) return;
  MappedRoutine routine;
  routine.name = name;
  routine.kind = kind;
  routine.level = block->level;
  // A declaring routine has to be recorded before the routines inside it; otherwise the parent
  // stays noMapEntry.
  if (block->parent) {
    std::int32_t parent = routineIndex(codeMap, block->parent);
    if (parent >= 0) routine.parent = static_cast<std::size_t>(parent);
  }
  routine.fromToken = fromToken;
  // Numbers skipped on the way get -1: with two entries and block number 5, entries 2 to 4 become
  // -1 and entry 5 is set next. The routine's index is the vector's size, so it is taken before
  // the push_back.
  if (codeMap.routineOf.size() <= block->number) codeMap.routineOf.resize(block->number + 1, -1);
  codeMap.routineOf[block->number] = static_cast<std::int32_t>(codeMap.routines.size());
  codeMap.routines.push_back(std::move(routine));
}

void mapRoutineEnd(CodeMap& codeMap, const BlockRecord* block, std::size_t toToken) {
  if (MappedRoutine* routine = mappedRoutine(codeMap, block)) routine->toToken = toToken;
}

void mapVariable(CodeMap& codeMap, const BlockRecord* block, const NameEntry& entry, bool isParameter) {
  MappedRoutine* routine = mappedRoutine(codeMap, block);
  if (!routine) return;
  MappedVariable variable;
  variable.name = entry.text;
  variable.kind = entry.kind;
  // The sign is turned round for the map: an entry address of 4 becomes offset -4 from BP.
  variable.offset = -entry.address;
  variable.size = static_cast<std::uint16_t>(entry.size);
  if (entry.kind == typeArray) {
    // The array's own indexes; for an array of STRING the string's character index follows them.
    for (const DimNode* node = entry.descriptor; node; node = node->next) {
      variable.bounds.emplace_back(node->low, node->high);
      // An element that is itself an array continues the index list; the first other element kind
      // ends it.
      if (node->elemKind != typeArray) {
        variable.element = node->elemKind;
        break;
      }
    }
  }
  (isParameter ? routine->parameters : routine->variables).push_back(std::move(variable));
}

void mapCall(CodeMap& codeMap, std::uint16_t site, const BlockRecord* target) {
  if (!codeMap.wanted) return;
  codeMap.calls.push_back(MappedCall{.site = site, .target = target});
}

// Each index returned here other than noMapEntry must be closed by mapStatementEnd, innermost
// first. An empty kind opens nothing, so a mapStatementKind that follows it names the enclosing
// statement.
std::size_t mapStatementStart(CodeMap& codeMap, std::string_view kind, const BlockRecord* block, const MapPoint& at) {
  if (!codeMap.wanted || kind.empty()) return noMapEntry;
  MappedStatement statement;
  statement.kind = kind;
  std::int32_t routine = routineIndex(codeMap, block);
  if (routine >= 0) statement.routine = static_cast<std::size_t>(routine);
  // Read before this statement's own index is pushed, so the back is still the enclosing
  // statement.
  if (!codeMap.openStatements.empty()) statement.parent = codeMap.openStatements.back();
  statement.fromToken = at.token;
  statement.start = at.address;
  statement.firstLine = outputLineNumber(*at.trace);
  statement.firstByte = outputBytes(*at.trace);
  codeMap.openStatements.push_back(codeMap.statements.size());
  codeMap.statements.push_back(statement);
  return codeMap.openStatements.back();
}

void mapStatementKind(CodeMap& codeMap, std::string_view kind) {
  if (!codeMap.wanted || codeMap.openStatements.empty()) return;
  codeMap.statements[codeMap.openStatements.back()].kind = kind;
}

// The pop at the end takes the innermost open statement without comparing it with `index`, so
// statements have to close in the reverse order of their starts.
void mapStatementEnd(CodeMap& codeMap, std::size_t index, const std::vector<Token>& tokenList, const MapPoint& at) {
  if (index == noMapEntry) return;
  MappedStatement& statement = codeMap.statements[index];
  // The last token the statement consumed, without the ";" that separates it from the next.
  std::size_t last = at.token > statement.fromToken ? at.token - 1 : statement.fromToken;
  // With fromToken 10 and at.token 14 the last token is 13, or 12 if token 13 is a semicolon. A
  // statement never shrinks below its first token.
  if (last > statement.fromToken && last < tokenList.size() && tokenList[last].kind == TokenKind::delimiter &&
      tokenList[last].value == delimSemicolon)
    --last;
  statement.toToken = last;
  statement.end = at.address;
  statement.lastLine = lastLineNumber(*at.trace);
  statement.traced = outputBytes(*at.trace) > statement.firstByte;
  codeMap.openStatements.pop_back();
}

// Has to run while the block records still exist, since numbers and names are read through the
// call targets. A call whose target has no mapped routine still gets its name.
void finishCodeMap(CodeMap& codeMap) {
  for (MappedCall& call : codeMap.calls) {
    if (call.target) {
      std::int32_t found = routineIndex(codeMap, call.target);
      if (found >= 0) call.routine = static_cast<std::size_t>(found);
      call.name = call.target->name;
    }
    call.target = nullptr;
  }
  // Cleared only now, as the loop above looks up its routines here.
  codeMap.routineOf.clear();
  codeMap.openStatements.clear();
}
