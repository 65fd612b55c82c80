// reserved_words: read from the scanner's table, so that the outline and the completions
// know exactly the words the compiler reserves.
#include "reserved_words.h"

#include <algorithm>

#include "scanner/tokens.h"

namespace lsp {

const std::vector<std::string>& reservedWords() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    for (int k = 1; k <= keywordCount; ++k) list.emplace_back(keywordTable[k]);
    std::sort(list.begin(), list.end());
    return list;
  }();
  return words;
}

}  // namespace lsp
