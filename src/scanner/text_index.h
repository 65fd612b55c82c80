// Text index: an open-addressing hash index from texts to 1-based ids, for tables
// whose texts live elsewhere (the caller tells how to get the text of an id). Each slot
// keeps part of its text's hash, so a probe compares texts only when the hashes agree.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

struct TextIndex {
  std::vector<std::uint64_t> slots;  // 0 empty, otherwise hash bits above, the id below
  std::uint32_t count = 0;           // ids entered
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

namespace text_index_detail {
constexpr std::uint64_t idMask = 0xFFFFFFFFull;
inline std::uint64_t tagOf(std::uint64_t hash) { return hash & ~idMask; }

// Puts a slot value into the first free slot of its probe sequence.
inline void place(std::vector<std::uint64_t>& slots, std::uint64_t hash, std::uint64_t value) {
  std::size_t mask = slots.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;
  while (slots[i] != 0) i = (i + 1) & mask;
  slots[i] = value;
}
}  // namespace text_index_detail

// The id whose text equals `text`, or 0.
template <class TextOf>
std::uint32_t indexFind(const TextIndex& index, std::string_view text, TextOf textOf) {
  using namespace text_index_detail;
  if (index.slots.empty()) return 0;
  std::uint64_t hash = hashText(text);
  std::uint64_t tag = tagOf(hash);
  std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
    std::uint64_t slot = index.slots[i];
    if (slot == 0) return 0;
    auto id = static_cast<std::uint32_t>(slot & idMask);
    if (tagOf(slot) == tag && textOf(id) == text) return id;
  }
}

// Enters an id whose text is not in the index yet.
template <class TextOf>
void indexInsert(TextIndex& index, std::uint32_t id, TextOf textOf) {
  using namespace text_index_detail;
  if ((index.count + 1) * 2 > index.slots.size()) {
    std::vector<std::uint64_t> old = std::move(index.slots);
    index.slots.assign(old.empty() ? 16 : old.size() * 2, 0);
    for (std::uint64_t slot : old) {
      if (slot == 0) continue;
      // The tag holds the hash's upper half, which also chose the slot.
      place(index.slots, tagOf(slot), slot);
    }
  }
  std::uint64_t hash = hashText(textOf(id));
  place(index.slots, hash, tagOf(hash) | id);
  ++index.count;
}
