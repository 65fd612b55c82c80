// Expressions: the operator-precedence engine, the operand code and the operator
// code. Values are computed on the run-time stack, one word each in 16-bit mode and
// one doubleword in 32-bit (wide) mode.
#pragma once

#include <cstdint>

#include "scanner/tokens.h"

struct DimNode;

// Compiles one expression up to its terminator, which stays the current token.
void compileExpression(std::int16_t level, bool wide);

// The trace piece and the code of one work-stack entry.
void emitOperator(std::int16_t kind, std::int16_t value, bool wide);

void compileIdentifierOperand(const Token& token, std::int16_t level, bool wide);
void compileConstantOperand(const Token& token, bool wide);

// Where a bound's trace piece goes relative to its code in an index list.
enum class IndexTrace { boundAfterCode, boundBeforeCode };

// "[" index { "," index } up to "]" (left current) after a variable at `displacement`
// from DI: pushes the variable's address and adds (index - low) * stride per index.
// Returns the node of the last index used.
const DimNode* compileIndexList(const NameEntry& entry, std::uint16_t displacement, std::int16_t level,
                                IndexTrace trace);
