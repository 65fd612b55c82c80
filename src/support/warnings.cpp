// Warnings of compiler mode.
#include "support/warnings.h"

void warnAt(WarningList& warnings, std::size_t token, std::string message) {
  if (warnings.enabled) warnings.list.push_back(Warning{token, std::move(message)});
}
