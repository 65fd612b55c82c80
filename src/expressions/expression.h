// Expressions: the operator-precedence engine, the operand code and the operator
// code. Values are computed on the run-time stack, one word each in 16-bit mode and
// one doubleword in 32-bit (wide) mode; the sides of a comparison with a REAL side take
// widths of their own (expressions/expression_plan.h).
#pragma once

#include "expressions/compilation.h"

#include <cstdint>
#include <string_view>

#include "scanner/tokens.h"

// Compiles one expression up to its terminator, which stays the current token.
void compileExpression(Compilation& c, bool wide);

// A whole expression on a fresh work stack with a bottom entry: a condition, or a
// procedure call's argument.
void compileStandaloneExpression(Compilation& c, bool wide);

// How an argument list uses the work stack. A procedure call is a statement: each of its
// arguments is a standalone expression. A function call stands inside an expression,
// whose pending operators stay on the stack below the list's "(" marker.
enum class ArgumentStack { standalone, insideExpression };

// "(" expression { "," expression } ")" against the parameter chain of `routine`, with the
// cursor on "(": each argument in its parameter's width; the cursor ends after ")".
void compileArguments(Compilation& c, NameEntry& routine, ArgumentStack stack);

// The trace piece and the code of one operator in the width `wide`.
void emitOperator(Compilation& c, std::int16_t kind, std::int16_t value, bool wide);
// The same for a work-stack entry, in its own width or the context's `wide`.
void emitWorkEntry(Compilation& c, const WorkStackEntry& entry, bool wide);

// A variable, element or row of `size` bytes is a value only when it fills 1, 2 or 4 bytes.
inline bool isValueSize(std::uint16_t size) { return size == 1 || size == 2 || size == 4; }
// Stops with "неверный тип" at the designator whose name is the token `designator`.
[[noreturn]] void stopAtDesignator(Compilation& c, std::size_t designator);

// The static link of `entry`'s routine, declared at the level of `token`, the call, and the
// trace line of `traceHead` and the routine's name.
void compileCallOf(Compilation& c, const Token& token, NameEntry& entry, std::string_view traceHead);

void compileIdentifierOperand(Compilation& c, const Token& token, bool wide);
void compileConstantOperand(Compilation& c, const Token& token, bool wide);

// Compiler mode: warns when the expression at the cursor is a lone integer constant
// (with an optional "-") that does not fit `width` bytes of `target`, whose TypeCode is
// `kind`: a word and a BYTE read back signed, a BOOLEAN takes 0 or 1.
void warnIfConstantDoesNotFit(Compilation& c, int width, std::int16_t kind, std::string_view target);

// Where a bound's trace piece goes relative to its code in an index list.
enum class IndexTrace { boundAfterCode, boundBeforeCode };

// "[" index { "," index } up to "]" (left current) after a variable at `displacement`
// from DI: pushes the variable's address and adds (index - low) * stride per index.
// Returns the node of the last index used.
const DimNode* compileIndexList(Compilation& c, const NameEntry& entry, std::uint16_t displacement, IndexTrace trace);
