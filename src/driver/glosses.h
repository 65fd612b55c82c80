// English glosses of the compiler's stop messages and the meanings of the scan error
// codes, for the diagnostics of compiler mode. The messages themselves stay as the
// trace writes them; a gloss is a short English reading put after one.
#pragma once

#include <string_view>

// The English gloss of a stop's message, given as the CP866 bytes the compiler writes
// (the message may carry a variable tail, e.g. the token cursor's expected-token text or
// a routine name: the longest table entry that is a prefix of the message wins; the
// constant conversion failure, whose text ends the line, is matched at the end). Empty
// when there is none.
std::string_view glossFor(std::string_view message);

// What scan error code `code` means, in English ("undeclared identifier"); empty for an
// unknown code.
std::string_view scanCodeMeaning(int code);
