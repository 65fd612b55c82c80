// cp866: the text a run reads, from the UTF-8 of a request to the CP866 bytes of the DOS
// keyboard. (The other way, CP866 to UTF-8, is comemu's cp866ToUtf8; the values of
// variables are comemu's frame_values, shared with comrun's --frame.)
#pragma once

#include <string>

namespace explorer {

// UTF-8 text as CP866 bytes; a character outside CP866, or a sequence of bytes that is not
// UTF-8, becomes '?'.
std::string utf8ToCp866(const std::string& text);

}  // namespace explorer
