// Listings written after a successful compilation: the token dump, the token table
// and the block tree with each block's identifiers.
#pragma once

struct BlockRecord;
struct NameTable;

void listTokens();
void listBlocks(const BlockRecord* first);
void listIdentifiers(const NameTable& table, int level);
