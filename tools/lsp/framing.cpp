// framing: a header is lines ending in CR LF (a bare LF is taken too) up to an empty line;
// only Content-Length is read, every other header is passed over.
#include "framing.h"

#include <charconv>

namespace lsp {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

void refuseHeader(FrameReader& r, std::string why) {
  if (!r.badHeader) r.headerError = std::move(why);
  r.badHeader = true;
}

// One whole header line, without its line end.
void headerLine(FrameReader& r, std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return refuseHeader(r, "a header line without ':'");
  if (!equalsIgnoringCase(trimmed(text.substr(0, colon)), "content-length")) return;
  std::string_view value = trimmed(text.substr(colon + 1));
  std::size_t length = 0;
  auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || status != std::errc() || end != value.data() + value.size())
    return refuseHeader(r, "a Content-Length that is not a number");
  r.haveLength = true;
  r.length = length;
}

// The empty line that ends a header: what comes next is a body, skipped bytes or a new header.
void headerEnd(FrameReader& r, std::vector<Frame>& frames) {
  bool wasEmpty = r.headerLines == 0 && !r.badHeader;
  r.headerLines = 0;
  if (wasEmpty) return;  // blank lines between messages
  if (!r.badHeader && !r.haveLength) refuseHeader(r, "a message without Content-Length");
  if (!r.badHeader && r.length > maxBodySize) {
    refuseHeader(
        r, "a message of " + std::to_string(r.length) + " bytes, over the limit of " + std::to_string(maxBodySize));
    r.state = FrameReader::State::skip;
    r.remaining = r.length;
  } else if (!r.badHeader) {
    r.state = FrameReader::State::body;
    r.remaining = r.length;
    r.body.clear();
    r.body.reserve(r.length);
  }
  if (r.badHeader) {
    frames.push_back(Frame{false, {}, r.headerError});
    if (r.haveLength) {  // its body is passed over whole
      r.state = FrameReader::State::skip;
      r.remaining = r.length;
    } else {
      r.resync = true;
    }
  }
  r.badHeader = false;
  r.haveLength = false;
  r.headerError.clear();
}

// A line read while resynchronising: the body of the refused message, with no line end of its
// own, runs into the next message's first header line; the last "Content-Length:" starts it.
void resyncLine(FrameReader& r, std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  std::size_t at = lower.rfind("content-length:");
  if (at == std::string::npos) return;
  r.resync = false;
  r.headerLines = 1;
  headerLine(r, text.substr(at));
}

}  // namespace

void feedFrames(FrameReader& r, std::string_view bytes, std::vector<Frame>& frames) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (r.state != FrameReader::State::header) {
      std::size_t take = std::min(r.remaining, bytes.size() - i);
      if (r.state == FrameReader::State::body) r.body.append(bytes.substr(i, take));
      i += take;
      r.remaining -= take;
      if (r.remaining == 0) {
        if (r.state == FrameReader::State::body) frames.push_back(Frame{true, std::move(r.body), {}});
        r.body.clear();
        r.state = FrameReader::State::header;
      }
      continue;
    }
    std::size_t newline = bytes.find('\n', i);
    std::size_t stop = newline == std::string_view::npos ? bytes.size() : newline;
    std::string_view piece = bytes.substr(i, stop - i);
    if (r.resync) {  // only the line's last maxHeaderLine bytes can hold the header
      r.line.append(piece);
      if (r.line.size() > 2 * maxHeaderLine) r.line.erase(0, r.line.size() - maxHeaderLine);
      i = stop;
      if (newline == std::string_view::npos) break;
      ++i;
      if (!r.line.empty() && r.line.back() == '\r') r.line.pop_back();
      resyncLine(r, r.line);
      r.line.clear();
      continue;
    }
    if (!r.lineTooLong && r.line.size() + piece.size() > maxHeaderLine) {
      r.lineTooLong = true;
      r.line.clear();
    }
    if (!r.lineTooLong) r.line.append(piece);
    i = stop;
    if (newline == std::string_view::npos) break;
    ++i;  // the line feed
    if (!r.line.empty() && r.line.back() == '\r') r.line.pop_back();
    if (r.lineTooLong) {
      refuseHeader(r, "a header line over " + std::to_string(maxHeaderLine) + " bytes");
      ++r.headerLines;
    } else if (r.line.empty()) {
      headerEnd(r, frames);
    } else if (++r.headerLines > maxHeaderLines) {
      refuseHeader(r, "more than " + std::to_string(maxHeaderLines) + " header lines");
    } else {
      headerLine(r, r.line);
    }
    r.line.clear();
    r.lineTooLong = false;
  }
}

std::string frameMessage(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace lsp
