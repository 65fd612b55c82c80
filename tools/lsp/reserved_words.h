// reserved_words: the language's reserved words, as the scanner's keyword table has them.
#pragma once

#include <string>
#include <vector>

namespace lsp {

// Upper case, sorted.
const std::vector<std::string>& reservedWords();

}  // namespace lsp
