// outline: the scanner skips { } and (* *) comments and quoted literals ('' inside stands
// for a quote); words are letters, digits and '_' after a letter or '_', in any case.
#include "outline.h"

#include <algorithm>
#include <unordered_map>

#include "reserved_words.h"
#include "text.h"

namespace lsp {

namespace {

// Reads a Pascal text into an Outline in two stages. tokensOf cuts the text into tokens, then
// Builder walks them once with the cursor i, filling routines, declarations and uses; malformed
// source is passed over, never reported. outlineOf then indexes the declarations by name and
// resolves each use, which needs the finished index. The lookup functions search the result by
// offset and rely on tokens and uses being in text order. Routines refer to each other by index,
// because the vectors grow while they are built.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isReserved(const std::string& upper) {
  const auto& words = reservedWords();
  // The binary search needs the sorted order that reservedWords gives, and a word already in upper
  // case.
  return std::binary_search(words.begin(), words.end(), upper);
}

std::vector<OutlineToken> tokensOf(std::string_view text) {
  std::vector<OutlineToken> tokens;
  std::size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '{') {
      std::size_t close = text.find('}', i + 1);
      // An unclosed comment swallows the rest of the text.
      i = close == std::string_view::npos ? n : close + 1;
    } else if (c == '(' && i + 1 < n && text[i + 1] == '*') {
      std::size_t close = text.find("*)", i + 2);
      i = close == std::string_view::npos ? n : close + 2;
    } else if (c == '\'') {
      std::size_t at = i + 1;
      // A literal stops at the line's end, so a missing quote spoils only its own line.
      while (at < n && text[at] != '\n') {
        if (text[at] == '\'' && !(at + 1 < n && text[at + 1] == '\'')) break;
        // A doubled quote is stepped over as a pair: in 'it''s' the two middle quotes do not close
        // the literal.
        at += text[at] == '\'' ? 2 : 1;
      }
      std::size_t end = at < n && text[at] == '\'' ? at + 1 : at;
      tokens.push_back({TokenKind::literal, i, end, {}});
      i = end;
    } else if (isLetter(c)) {
      std::size_t at = i;
      while (at < n && (isLetter(text[at]) || isDigit(text[at]))) ++at;
      std::string upper = upperCase(text.substr(i, at - i));
      TokenKind kind = isReserved(upper) ? TokenKind::keyword : TokenKind::identifier;
      tokens.push_back({kind, i, at, std::move(upper)});
      i = at;
    } else if (isDigit(c)) {
      std::size_t at = i;
      while (at < n && (isDigit(text[at]) || isLetter(text[at]) || text[at] == '.')) {
        // A dot belongs to the number only before a digit: 3.14 is one token, while 1..10 gives 1,
        // two dot delimiters and 10.
        if (text[at] == '.' && !(at + 1 < n && isDigit(text[at + 1]))) break;
        ++at;
      }
      tokens.push_back({TokenKind::number, i, at, {}});
      i = at;
    } else if (static_cast<unsigned char>(c) <= ' ') {
      ++i;
    } else {  // a delimiter, or a character the language does not have, taken whole
      std::size_t n = characterBytes(text, i);
      // Delimiters carry their own text in upper; isDelimiter compares its first byte. Literals
      // and numbers leave it empty.
      tokens.push_back({TokenKind::delimiter, i, i + n, std::string(text.substr(i, n))});
      i += n;
    }
  }
  return tokens;
}

struct Builder {
  std::string_view text;
  Outline out;
  std::size_t i = 0;  // the next token

  // Null past the last token, so the tests below may look ahead without a bounds check.
  const OutlineToken* at(std::size_t k) const { return k < out.tokens.size() ? &out.tokens[k] : nullptr; }
  bool isWord(std::size_t k, std::string_view word) const {
    const OutlineToken* t = at(k);
    return t && t->kind == TokenKind::keyword && t->upper == word;
  }
  bool isDelimiter(std::size_t k, char d) const {
    const OutlineToken* t = at(k);
    return t && t->kind == TokenKind::delimiter && t->upper[0] == d;
  }
  bool isIdentifier(std::size_t k) const {
    const OutlineToken* t = at(k);
    return t && t->kind == TokenKind::identifier;
  }

  // Adds the name to the scope of routine `owner` and returns its index. The type and the routine
  // link are filled in by the callers afterwards.
  int declare(int owner, DeclarationKind kind, const OutlineToken& name) {
    Declaration d;
    d.name = name.upper;
    d.spelled = std::string(text.substr(name.offset, name.end - name.offset));
    d.kind = kind;
    d.scope = owner;
    d.offset = name.offset;
    d.end = name.end;
    out.declarations.push_back(std::move(d));
    int index = static_cast<int>(out.declarations.size()) - 1;
    out.routines[static_cast<std::size_t>(owner)].names.push_back(index);
    return index;
  }

  int scope = 0;  // the routine being read

  void use(std::size_t k) { out.uses.push_back(Use{out.tokens[k].offset, out.tokens[k].end, scope, -1}); }

  // NAME ':' type, the type running to the next ';' (or ')' in a parameter list). The
  // identifiers inside the type (array bounds are numbers, but a mistaken name may stand
  // there) count as uses.
  void typedName(int owner, DeclarationKind kind, bool inParameters) {
    // The caller has checked that a name and a ':' stand at i, which is why two tokens are
    // skipped.
    int d = declare(owner, kind, out.tokens[i]);
    i += 2;
    std::size_t typeStart = i;
    // The keywords end the type as well, so a declaration whose ';' is not typed yet does not
    // swallow the routine or block after it.
    while (at(i) && !isDelimiter(i, ';') && !(inParameters && isDelimiter(i, ')')) && !isWord(i, "BEGIN") &&
           !isWord(i, "PROCEDURE") && !isWord(i, "FUNCTION") && !isWord(i, "VAR")) {
      if (isIdentifier(i)) use(i);
      ++i;
    }
    if (i > typeStart) {
      std::size_t from = out.tokens[typeStart].offset, to = out.tokens[i - 1].end;
      // Upper case and folded blanks make two spellings of one type equal, such as "array  [1..5]
      // of char" and "ARRAY [1..5] OF CHAR".
      out.declarations[static_cast<std::size_t>(d)].type = foldedBlanks(upperCase(text.substr(from, to - from)));
    }
  }

  // PROCEDURE | FUNCTION NAME ['(' NAME ':' type {';' NAME ':' type} ')'] ';'
  int heading(int parent) {
    bool function = isWord(i, "FUNCTION");
    Routine r;
    r.kind = function ? DeclarationKind::function : DeclarationKind::procedure;
    r.parent = parent;
    // The main program is level 0, its routines 1, those nested in them 2.
    r.level = out.routines[static_cast<std::size_t>(parent)].level + 1;
    r.start = out.tokens[i].offset;
    ++i;
    out.routines.push_back(std::move(r));
    int index = static_cast<int>(out.routines.size()) - 1;
    out.routines[static_cast<std::size_t>(parent)].children.push_back(index);
    Routine* self = &out.routines[static_cast<std::size_t>(index)];
    // Set before the parameters are read, so identifiers in their types count as uses inside this
    // routine.
    scope = index;
    if (isIdentifier(i)) {
      self->name = std::string(text.substr(out.tokens[i].offset, out.tokens[i].end - out.tokens[i].offset));
      // The routine's name belongs to the parent's scope, while its parameters go into its own.
      int d = declare(parent, self->kind, out.tokens[i]);
      out.declarations[static_cast<std::size_t>(d)].routine = index;
      out.routines[static_cast<std::size_t>(index)].declaration = d;
      ++i;
    }
    if (isDelimiter(i, '(')) {
      ++i;
      // BEGIN and VAR end an unclosed parameter list, which leaves the body to be read as usual.
      while (at(i) && !isDelimiter(i, ')') && !isWord(i, "BEGIN") && !isWord(i, "VAR")) {
        if (isIdentifier(i) && isDelimiter(i + 1, ':')) typedName(index, DeclarationKind::parameter, true);
        else ++i;
      }
      if (isDelimiter(i, ')')) ++i;
    }
    while (at(i) && !isDelimiter(i, ';') && !isWord(i, "BEGIN") && !isWord(i, "VAR")) ++i;
    if (isDelimiter(i, ';')) ++i;
    self = &out.routines[static_cast<std::size_t>(index)];
    self->headingEnd = i > 0 ? out.tokens[i - 1].end : 0;
    return index;
  }

  // The statement part from its BEGIN to the matching END; BEGIN, CASE and RECORD open.
  void statementPart(int routine) {
    out.routines[static_cast<std::size_t>(routine)].begin = out.tokens[i].offset;
    int depth = 0;
    for (; at(i); ++i) {
      const OutlineToken& t = out.tokens[i];
      if (t.kind == TokenKind::identifier) use(i);
      if (t.kind != TokenKind::keyword) continue;
      if (t.upper == "BEGIN" || t.upper == "CASE" || t.upper == "RECORD") ++depth;
      // For BEGIN CASE END END the depth goes 1, 2, 1, 0, and the last END closes the part. The
      // cursor stays on it for the two lines below.
      if (t.upper == "END" && --depth == 0) break;
    }
    // Without a matching END the routine runs to the end of the text.
    out.routines[static_cast<std::size_t>(routine)].end = at(i) ? out.tokens[i].end : text.size();
    if (at(i)) ++i;
  }

  void build() {
    out.tokens = tokensOf(text);
    out.routines.push_back(Routine{});
    out.routines[0].end = text.size();
    // The last entry is the routine being read; a heading pushes one and its statement part pops
    // it. Nesting therefore costs no recursion.
    std::vector<int> open{0};  // the routines whose declarations are being read
    bool inVar = false;
    while (at(i) && !open.empty()) {
      int current = open.back();
      scope = current;
      if (isWord(i, "VAR")) {
        inVar = true;
        ++i;
      } else if (isWord(i, "PROCEDURE") || isWord(i, "FUNCTION")) {
        inVar = false;
        open.push_back(heading(current));
      } else if (isWord(i, "BEGIN")) {
        inVar = false;
        statementPart(current);
        open.pop_back();
        // The ';' after a nested routine's END is consumed here. Once the main program's part is
        // read the stack is empty and the loop ends.
        if (current != 0 && isDelimiter(i, ';')) ++i;
      } else if (inVar && isIdentifier(i) && isDelimiter(i + 1, ':')) {
        typedName(current, DeclarationKind::variable, false);
      } else {
        if (isIdentifier(i)) use(i);
        ++i;
      }
    }
    // Routines whose statement part never came stay open and reach to the end of the text.
    for (int r : open) out.routines[static_cast<std::size_t>(r)].end = text.size();
    // statementPart has moved the main program's end to its END; it is put back so that routine 0
    // spans the whole text.
    out.routines[0].end = text.size();
    // declarationAt finds a use by binary search, which needs this order.
    std::sort(out.uses.begin(), out.uses.end(), [](const Use& a, const Use& b) { return a.offset < b.offset; });
  }
};

}  // namespace

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

std::string foldedBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    bool blank = static_cast<unsigned char>(c) <= ' ';
    // A blank is dropped at the start or after another blank, so a run leaves one space.
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

int resolveName(const Outline& outline, std::string_view name, int scope, std::size_t offset) {
  auto found = outline.byName.find(std::string(name));
  if (found == outline.byName.end()) return -1;
  // Goes outwards from `scope` through the parents; the main program's parent of -1 ends the walk.
  for (int s = scope; s >= 0; s = outline.routines[static_cast<std::size_t>(s)].parent)
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) {
      const Declaration& d = outline.declarations[static_cast<std::size_t>(*it)];
      // The list is walked backwards, so of two declarations of a name in one scope the nearest
      // one before `offset` wins.
      if (d.scope == s && d.offset <= offset) return *it;
    }
  return -1;
}

int routineAt(const Outline& outline, std::size_t offset) {
  if (outline.routines.empty()) return -1;  // the outline of a text that was not read
  int found = 0;
  // Each round goes one level down, to the child whose text holds the offset, and stops when none
  // does.
  for (bool deeper = true; deeper;) {
    deeper = false;
    for (int child : outline.routines[static_cast<std::size_t>(found)].children) {
      const Routine& r = outline.routines[static_cast<std::size_t>(child)];
      if (r.start <= offset && offset < r.end) {
        found = child;
        deeper = true;
        break;
      }
    }
  }
  return found;
}

int tokenAt(const Outline& outline, std::size_t offset) {
  auto next = std::upper_bound(outline.tokens.begin(), outline.tokens.end(), offset,
                               [](std::size_t o, const OutlineToken& t) { return o < t.offset; });
  if (next == outline.tokens.begin()) return -1;
  --next;
  // The end counts as inside, so a cursor just after a word finds it. Where another token starts
  // at that very place, upper_bound has already chosen that one.
  return offset <= next->end ? static_cast<int>(next - outline.tokens.begin()) : -1;
}

int declarationAt(const Outline& outline, std::size_t offset) {
  auto use = std::upper_bound(outline.uses.begin(), outline.uses.end(), offset,
                              [](std::size_t o, const Use& u) { return o < u.offset; });
  // A use that resolved to nothing gives its -1 here.
  if (use != outline.uses.begin() && offset <= std::prev(use)->end) return std::prev(use)->declaration;
  for (std::size_t d = 0; d < outline.declarations.size(); ++d)
    if (outline.declarations[d].offset <= offset && offset <= outline.declarations[d].end) return static_cast<int>(d);
  return -1;
}

Outline outlineOf(std::string_view text) {
  Builder b{text, {}, 0};
  b.build();
  Outline& out = b.out;
  for (std::size_t d = 0; d < out.declarations.size(); ++d)
    out.byName[out.declarations[d].name].push_back(static_cast<int>(d));
  // Each use is resolved in the routine it stands in, innermost scope first.
  for (Use& u : out.uses)
    u.declaration = resolveName(out, upperCase(text.substr(u.offset, u.end - u.offset)), u.scope, u.offset);
  // b.out is a member, so without the move the whole outline would be copied.
  return std::move(b.out);
}

}  // namespace lsp
