// The scan's state, shared by the scanner and the block tree: the result of the scan
// and the stop that ends it early.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A text of at most 255 characters, kept in place: the scanner's running texts.
struct ShortText {
  char bytes[255];
  std::uint16_t length = 0;
};
inline std::string_view textOf(const ShortText& t) { return {t.bytes, t.length}; }

struct ScanState {
  std::uint8_t errorCode = 1;     // 1 until the period after the final END, then 0; else the error's code
  std::string errorText;          // the text shown after the code
  ShortText lastText;             // text of the last token scanned
  bool afterColonOrOf = false;    // lastText was ":" or "OF" when fresh input was taken
  bool stopped = false;           // an error stopped the scan
  std::uint64_t errorOffset = 0;  // source offset of the token or character the stop is about
  std::uint64_t openedAt = 0;     // where the comment or quoted literal being read began
  bool insideOpening = false;     // the input is inside that comment or literal
};
struct FrontEnd;

// Ends the scan with error `code` and the text shown after it (cut to 255 characters).
void stopScan(FrontEnd& f, std::uint8_t code, std::string_view text);
