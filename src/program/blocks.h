// Procedures, functions and blocks: the items of a block (VAR sections, routine
// declarations, the statement part) and the routine headings with their parameters.
#pragma once

#include "expressions/compilation.h"

#include <cstdint>

// The block being compiled (c.back.block), with the cursor at its first item; `returnPop` is the
// bytes its ret instruction removes.
void compileBlock(Compilation& c, std::uint16_t returnPop);
