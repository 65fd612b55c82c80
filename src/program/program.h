// The program: the head of every output program, the constants, the main program's
// block and the call patching at the end. generateCode is the whole code generation
// after a successful scan.
#pragma once

#include "expressions/compilation.h"

// False when a constant does not convert: its line is written, code generation ends
// there, and the listings still follow.
bool generateCode(Compilation& c);
