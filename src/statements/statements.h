// Statements: the statement compiler with each block's entry and exit code, IF,
// WHILE, INLINE, assignments and procedure calls.
#pragma once

#include <cstdint>

#include "scanner/tokens.h"

struct BlockRecord;

// One statement, or a BEGIN ... END sequence; for a block's statement part
// (isBlockBody) framed by the block's entry and exit code.
void compileStatement(std::uint16_t frameSize, std::int16_t level, bool isBlockBody, std::uint16_t returnPop);

// The block whose table holds the identifier: from the current block outwards until
// the level matches. None when the walk runs past the main program.
BlockRecord* declaringBlock(const Token& token);

// identifier [index list] ":" "=" expression, with the identifier already consumed.
void compileAssignment(const Token& token, std::int16_t level, bool sequenceMode);
// identifier [ "(" arguments ")" ], with the identifier already consumed.
void compileProcedureCall(const Token& token, NameEntry& entry, std::int16_t level, bool sequenceMode);
