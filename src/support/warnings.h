// Warnings of compiler mode: the silent traps of the language, noted where the code that
// falls into them is compiled. Each is kept with the token it is about; the driver writes
// them with their places. Nothing is kept unless compiler mode asked for warnings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct Warning {
  std::size_t token;    // 0-based index of the token in tokenList
  std::string message;  // English, UTF-8
};

struct WarningList {
  bool enabled = false;
  std::vector<Warning> list;  // in the order they were found
};

inline bool warningsWanted(const WarningList& warnings) { return warnings.enabled; }
void warnAt(WarningList& warnings, std::size_t token, std::string message);
