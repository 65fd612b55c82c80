// Statements: a block's statement part framed by its entry and exit code, IF, WHILE,
// INLINE, assignments and procedure calls.
#pragma once

#include "expressions/compilation.h"

#include <cstdint>

#include "scanner/tokens.h"

// The statement part of the block being compiled (c.back.block): entry code with `frameSize` bytes of locals,
// BEGIN ... END, and exit code whose ret removes `returnPop` bytes.
void compileBlockBody(Compilation& c, std::uint16_t frameSize, std::uint16_t returnPop);

// One statement, or a BEGIN ... END sequence.
void compileStatement(Compilation& c);

// identifier [index list] ":" "=" expression, with the identifier already consumed.
void compileAssignment(Compilation& c, NameEntry& entry, const Token& token, bool sequenceMode);
// identifier [ "(" arguments ")" ], with the identifier already consumed.
void compileProcedureCall(Compilation& c, NameEntry& entry, const Token& token, bool sequenceMode);
