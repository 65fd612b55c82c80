// Listings written after a successful compilation: the token dump, the token table
// and the block tree with each block's identifiers.
#pragma once

#include "scanner/front_end.h"

void listTokens(FrontEnd& f);
void listBlocks(StandardOutput& out, const BlockRecord* first);
void listIdentifiers(StandardOutput& out, const NameTable& table, int level);
