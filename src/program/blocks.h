// Procedures, functions and blocks: the items of a block (VAR sections, routine
// declarations, the statement part) and the routine headings with their parameters.
#pragma once

#include <cstdint>

void compileBlock(std::int16_t level, std::uint16_t returnPop);
