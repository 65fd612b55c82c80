// Tokens and name tables: the fixed tables of the language and the operations on
// the token list, the identifier tables and the constant pool.
#include "scanner/tokens.h"

#include "support/cp866.h"

namespace {
// Holds the tables of token kinds and types, and the operations on the token list and the name
// tables. Positions in a name table count from 1, and 0 means none. Look-ups go through a hash
// index over the entries' texts. appendToken copies a constant's type and size into its pool
// entry, so the literal must be interned before its token is appended.
constexpr auto kind1 = cp866(u8"1.Идентификатор");
constexpr auto kind2 = cp866(u8"2. Ключевые слова");
constexpr auto kind3 = cp866(u8"3. Константа");
constexpr auto kind4 = cp866(u8"4. Разделители");
constexpr auto kind7 = cp866(u8"3.3 Символ");
constexpr auto kind8 = cp866(u8"3.4 Строка");
constexpr auto kind9 = cp866(u8"3.5 Логическая");
constexpr auto kind10 = cp866(u8"3.6 Массив");
}  // namespace

const std::string_view tokenKindNames[5] = {"", kind1, kind2, kind3, kind4};

// languageType uses the TypeCode directly as the row number, so the order must follow the enum;
// row 0 also serves codes out of range and gives size 0.
const LanguageType languageTypes[8] = {
    {"", "", 0, TypeCode{}},          {"3.1 Integer", "INTEGER", 2, typeInteger}, {"3.2 Real", "REAL", 4, typeReal},
    {kind7, "CHAR", 1, typeInteger},  {kind8, "STRING", 256, TypeCode{}},         {kind9, "BOOLEAN", 1, typeInteger},
    {kind10, "ARRAY", 0, TypeCode{}}, {"3.7 Byte", "BYTE", 1, typeInteger},
};

TypeCode typeNamedBy(std::int16_t keyword) {
  switch (keyword) {
    case keywordInteger:
    case keywordWord:
      return typeInteger;
    case keywordByte:
      return typeByte;
    case keywordReal:
      return typeReal;
    case keywordBoolean:
      return typeBoolean;
    case keywordChar:
      return typeChar;
    case keywordString:
      return typeString;
    default:
      return TypeCode{};
  }
}

void appendToken(TokenStore& tokens, TokenKind kind, std::int16_t value, std::int32_t ref) {
  tokens.list.push_back(Token{kind, value, ref});
  if (TokenPositions& p = tokens.positions; p.kept) {
    auto high = static_cast<std::uint32_t>(p.next >> 32);
    // The pair is stored before the low half, so low.size() is this token's own index. At offset
    // 4,294,967,301 high becomes 1 and the low half is 5.
    if (high != p.high) [[unlikely]] {
      p.highs.emplace_back(p.low.size(), high);
      p.high = high;
    }
    p.low.push_back(static_cast<std::uint32_t>(p.next));
  }
  if (kind == TokenKind::constant) {
    // The 65,536th literal's index is 0 (indices are 16 bits), which names no entry: there
    // is nothing to type, and the program cannot get that far (its constants alone pass the
    // size limit long before).
    if (NameEntry* entry = entryAt(tokens.constants, ref)) {
      entry->kind = value;
      entry->size = languageType(value).size;
    }
  }
}

namespace {
// Brings the index up to date with the entries appended since it was last consulted.
void catchUpIndex(NameTable& table) {
  auto textOf = [&table](std::uint32_t id) -> std::string_view { return table.entries[id - 1]->text; };
  while (table.indexed < table.entries.size()) indexInsert(table.index, ++table.indexed, textOf);
}

std::uint32_t findPosition(std::string_view text, NameTable& table) {
  // Without this, an entry added by appendName would not be found, and intern would append its
  // text a second time.
  catchUpIndex(table);
  return indexFind(table.index, text,
                   [&table](std::uint32_t id) -> std::string_view { return table.entries[id - 1]->text; });
}
}  // namespace

std::uint16_t intern(std::string_view text, NameTable& table) {
  std::uint32_t position = findPosition(text, table);
  if (position) return static_cast<std::uint16_t>(position);
  return appendName(text, table);
}

std::uint16_t find(std::string_view text, NameTable& table) {
  return static_cast<std::uint16_t>(findPosition(text, table));
}

std::uint16_t appendName(std::string_view text, NameTable& table) {
  table.entries.push_back(std::make_unique<NameEntry>(NameEntry{std::string(text)}));
  // The size after the append is the new entry's 1-based position.
  return static_cast<std::uint16_t>(table.entries.size());
}

NameEntry* entryAt(const NameTable& table, std::int32_t index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index <= 0 || static_cast<std::size_t>(index) > table.entries.size()) return nullptr;
  return table.entries[static_cast<std::size_t>(index) - 1].get();
}

std::string_view textAt(const NameTable& table, std::int32_t index) {
  NameEntry* entry = entryAt(table, index);
  return entry ? std::string_view(entry->text) : std::string_view();
}

std::uint16_t internConstant(TokenStore& tokens, std::string_view text, bool quoted) {
  NameTable& pool = tokens.constants;
  // Number entries are put in pool.index directly, without advancing pool.indexed. intern and find
  // must therefore not be used on this pool: catching up would enter every entry, quoted ones
  // included, in the index for numbers.
  TextIndex& index = quoted ? tokens.quotedConstants : pool.index;
  auto textOf = [&pool](std::uint32_t id) -> std::string_view { return pool.entries[id - 1]->text; };
  if (std::uint32_t position = indexFind(index, text, textOf)) return static_cast<std::uint16_t>(position);
  std::uint16_t position = appendName(text, pool);
  // Uses the full size instead of `position`, which is cut to 16 bits, so the index keeps the
  // entry's true id.
  indexInsert(index, static_cast<std::uint32_t>(pool.entries.size()), textOf);
  return position;
}

std::uint64_t tokenOffset(const TokenStore& tokens, std::size_t index) {
  const TokenPositions& p = tokens.positions;
  // Covers both an index past the end and a run that keeps no offsets.
  if (index >= p.low.size()) return 0;
  std::uint64_t high = 0;
  // Looks from the back for the last change at or before the token. With the single pair (100, 1),
  // token 99 finds none and keeps high 0, while token 100 gets 1.
  for (auto it = p.highs.rbegin(); it != p.highs.rend(); ++it)
    if (it->first <= index) {
      high = it->second;
      break;
    }
  return (high << 32) | p.low[index];
}
