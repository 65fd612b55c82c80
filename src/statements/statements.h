// Statements: a block's statement part framed by its entry and exit code, IF, WHILE,
// INLINE, assignments and procedure calls.
#pragma once

#include <cstdint>

#include "scanner/tokens.h"

// The statement part of output.currentBlock: entry code with `frameSize` bytes of locals,
// BEGIN ... END, and exit code whose ret removes `returnPop` bytes.
void compileBlockBody(std::uint16_t frameSize, std::uint16_t returnPop);

// One statement, or a BEGIN ... END sequence.
void compileStatement();

// identifier [index list] ":" "=" expression, with the identifier already consumed.
void compileAssignment(NameEntry& entry, const Token& token, bool sequenceMode);
// identifier [ "(" arguments ")" ], with the identifier already consumed.
void compileProcedureCall(NameEntry& entry, const Token& token, bool sequenceMode);
