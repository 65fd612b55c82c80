// Scanner: turns the whole source into the token list before any parsing starts,
// filling the constant pool and building the block tree as it goes.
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
  std::uint8_t errorCode = 1;   // 1 until the period after the final END, then 0; else the error's code
  std::string errorText;        // the text shown after the code
  ShortText lastText;           // text of the last token scanned
  bool afterColonOrOf = false;  // lastText was ":" or "OF" when fresh input was taken
  bool stopped = false;         // an error stopped the scan
};
extern ScanState scanState;

void resetScanner();
void scan();
