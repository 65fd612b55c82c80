// Warnings of compiler mode: the silent traps of the language, noted where the code that
// falls into them is compiled. Each is kept with the token it is about; the driver writes
// them with their places. Nothing is kept unless compiler mode asked for warnings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Warning {
  std::size_t token;                      // 0-based index of the token in the token list
  std::string message;                    // English, UTF-8
  std::uint64_t offset = noSourceOffset;  // a byte of the source instead, where no token is

  static constexpr std::uint64_t noSourceOffset = ~std::uint64_t{0};
};

// What the expression being compiled is for, as far as the warnings need to know.
enum class ExpressionUse : std::uint8_t { other, index, argument, assignment, condition };

struct ExpressionContext {
  ExpressionUse use = ExpressionUse::other;
  std::size_t first = 0;         // the expression's first token
  std::string target;            // an assignment's target or "parameter N of P"
  std::int16_t targetKind = 0;   // the target's TypeCode (8 for a function's result)
  std::uint16_t targetSize = 0;  // bytes of the target or the parameter
};

struct WarningList {
  bool enabled = false;
  std::vector<Warning> list;     // in the order they were found
  ExpressionContext context;     // of the expression being compiled, kept only when warnings are wanted
  std::size_t convertedOne = 0;  // the token of the "1" of a conversion "N / 1" just compiled, or 0
  bool resultAssigned = false;   // the statement part being compiled assigns its function's result
};

inline bool warningsWanted(const WarningList& warnings) { return warnings.enabled; }
void warnAt(WarningList& warnings, std::size_t token, std::string message);
void warnAtOffset(WarningList& warnings, std::uint64_t offset, std::string message);

// The context of an expression for as long as the scope lives; nothing when warnings are
// not wanted.
struct ExpressionScope {
  WarningList& warnings;
  ExpressionContext outer;
  ExpressionScope(WarningList& w, ExpressionContext inner) : warnings(w) {
    if (!w.enabled) return;
    outer = std::move(w.context);
    w.context = std::move(inner);
  }
  ~ExpressionScope() {
    if (warnings.enabled) warnings.context = std::move(outer);
  }
  ExpressionScope(const ExpressionScope&) = delete;
  ExpressionScope& operator=(const ExpressionScope&) = delete;
};
