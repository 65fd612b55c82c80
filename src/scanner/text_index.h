// Text index: an open-addressing hash index from texts to 1-based ids, for tables
// whose texts live elsewhere (the caller tells how to get the text of an id).
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

struct TextIndex {
  std::vector<std::uint32_t> slots;   // 0 empty, otherwise an id; the size is a power of two
  std::uint32_t count = 0;            // ids entered
};

inline std::uint64_t hashText(std::string_view text) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, text.data() + i, 8);
    h = (h ^ chunk) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + i, text.size() - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// The id whose text equals `text`, or 0.
template <class TextOf>
std::uint32_t indexFind(const TextIndex& index, std::string_view text, TextOf textOf) {
  if (index.slots.empty()) return 0;
  std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = hashText(text) & mask;; i = (i + 1) & mask) {
    std::uint32_t id = index.slots[i];
    if (id == 0) return 0;
    if (textOf(id) == text) return id;
  }
}

// Enters an id whose text is not in the index yet.
template <class TextOf>
void indexInsert(TextIndex& index, std::uint32_t id, TextOf textOf) {
  if ((index.count + 1) * 2 > index.slots.size()) {
    std::vector<std::uint32_t> old = std::move(index.slots);
    index.slots.assign(old.empty() ? 16 : old.size() * 2, 0);
    index.count = 0;
    for (std::uint32_t existing : old)
      if (existing) indexInsert(index, existing, textOf);
  }
  std::size_t mask = index.slots.size() - 1;
  std::size_t i = hashText(textOf(id)) & mask;
  while (index.slots[i] != 0) i = (i + 1) & mask;
  index.slots[i] = id;
  ++index.count;
}
