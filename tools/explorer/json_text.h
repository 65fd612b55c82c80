// json_text: JSON written as text, for the answers that are large (the compile answer and its
// events): building them as json values and dumping those took longer than the compilation.
#pragma once

#include <string>
#include <string_view>

namespace explorer {

// A JSON string: quotes, backslashes and control characters escaped, and a byte that is not
// part of valid UTF-8 replaced by U+FFFD, so that no text can make the answer invalid.
void appendString(std::string& out, std::string_view text);
// ,"name": before a member (no comma right after the '{' or '[' that opens an object or array)
void appendKey(std::string& out, const char* name);
void appendNumber(std::string& out, const char* name, long value);
void appendFlag(std::string& out, const char* name, bool value);
void appendText(std::string& out, const char* name, std::string_view text);

}  // namespace explorer
