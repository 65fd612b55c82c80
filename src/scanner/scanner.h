// Scanner: turns the whole source into the token list before any parsing starts,
// filling the constant pool and building the block tree as it goes.
#pragma once

#include "scanner/front_end.h"

// Creates the main program's block and scans the whole source into the token list.
void scan(FrontEnd& f);
