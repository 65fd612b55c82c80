// Declarations: VAR sections. Each variable gets its TypeCode, size, place in the
// block's frame and, for arrays and strings, its chain of dimension nodes.
#pragma once

#include "expressions/compilation.h"

#include <cstdint>

// One VAR section, with the cursor after VAR; frameSize grows by the variables' sizes.
void compileDeclarations(Compilation& c, std::uint16_t& frameSize);
