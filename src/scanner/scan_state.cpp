// The scan's state.
#include "scanner/scan_state.h"

#include "scanner/front_end.h"

// Records the stop in the shared state without unwinding, so callers must test `stopped` and
// return themselves.
void stopScan(FrontEnd& f, std::uint8_t code, std::string_view text) {
  constexpr std::size_t textCapacity = 255;
  ScanState& s = f.state;
  s.errorCode = code;
  s.errorText = std::string(text.substr(0, textCapacity));
  s.stopped = true;
  s.errorOffset = f.tokens.positions.next;
}
