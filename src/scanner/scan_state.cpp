// The scan's state.
#include "scanner/scan_state.h"

#include "scanner/tokens.h"

ScanState scanState;

void resetScanState() { scanState = ScanState{}; }

void stopScan(std::uint8_t code, std::string_view text) {
  constexpr std::size_t textCapacity = 255;
  scanState.errorCode = code;
  scanState.errorText = std::string(text.substr(0, textCapacity));
  scanState.stopped = true;
  scanState.errorOffset = tokenPositions.next;
}
