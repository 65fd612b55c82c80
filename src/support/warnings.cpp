// Warnings of compiler mode.
#include "support/warnings.h"

WarningList warnings;

void warnAt(std::size_t token, std::string message) {
  if (warnings.enabled) warnings.list.push_back(Warning{token, std::move(message)});
}
