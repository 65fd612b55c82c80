// Declarations: VAR sections. Each variable gets its TypeCode, size, place in the
// block's frame and, for arrays and strings, its chain of dimension nodes.
#pragma once

#include <cstdint>

// One VAR section, with the cursor after VAR; frameSize grows by the variables' sizes.
void compileDeclarations(std::uint16_t& frameSize);
