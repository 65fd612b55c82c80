// Warnings of compiler mode.
#include "support/warnings.h"

// Collects warnings in the order they are reported, placed by token or by source byte, and drops
// them while disabled.
void warnAt(WarningList& warnings, std::size_t token, std::string message) {
  if (warnings.enabled) warnings.list.push_back(Warning{token, std::move(message)});
}

void warnAtOffset(WarningList& warnings, std::uint64_t offset, std::string message) {
  // Token 0 is a filler here but also a real index, so readers must check offset against
  // noSourceOffset first.
  if (warnings.enabled) warnings.list.push_back(Warning{0, std::move(message), offset});
}
