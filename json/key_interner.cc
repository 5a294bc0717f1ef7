/*
 * Keeps one stored copy of each distinct name in the arena, so equal names come back as the same
 * pointer. A lookup may first try a caller's guess, then walks a linear-probing table; only a miss
 * computes the key hash and stores the name. Growing moves the entries, not the units they point
 * at, so pointers already handed out stay valid.
 */
#include "json/key_interner.h"

#include <cstring>
#include <new>

#include "json/arena.h"
#include "json/json_node.h"
#include "json/member_table.h"

namespace fotoloom {
namespace {

constexpr std::size_t kFirstSlots = 64;

// A quick hash of every unit, four at a time.
std::uint64_t probeHash(std::u16string_view name) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = name.size() * kMultiplier;
  std::size_t i = 0;
  for (; i + 4 <= name.size(); i += 4) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + i, sizeof word);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  if (i < name.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + i, (name.size() - i) * sizeof(char16_t));
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  return h;
}

// Takes the upper half because a multiplication carries differences only upward, so the low
// product bits miss changes in a word's high units.
std::size_t slotOf(std::uint64_t probe, std::size_t mask) {
  return static_cast<std::size_t>(probe >> 32) & mask;
}

// Four units at a time; names are short, a call to memcmp costs more.
bool sameUnits(const char16_t *a, const char16_t *b, std::size_t length) {
  std::size_t k = 0;
  for (; k + 4 <= length; k += 4) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + k, sizeof x);
    std::memcpy(&y, b + k, sizeof y);
    if (x != y)
      return false;
  }
  for (; k < length; ++k)
    if (a[k] != b[k])
      return false;
  return true;
}

} // namespace

char16_t *KeyInterner::intern(std::u16string_view name,
                              const char16_t *readableEnd) {
  if (slots_.empty())
    slots_.resize(kFirstSlots);
  const std::uint64_t probe = probeHash(name);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = slotOf(probe, mask);
  // Ends at a match or a free slot; one always exists, as the table is at most half full.
  for (;; slot = (slot + 1) & mask) {
    const Entry &entry = slots_[slot];
    if (entry.text == nullptr)
      break;
    if (entry.probe == probe && entry.length == name.size() &&
        sameUnits(entry.text, name.data(), name.size()))
      return entry.text;
  }
  const std::uint32_t hash = readableEnd != nullptr
                                 ? keyHashInBuffer(name, readableEnd)
                                 : keyHash(name);
  BlockOrigin origin;
  char16_t *copy = storeKey(arena_, name, hash, origin, sizeof(Stamp));
  if (copy == nullptr)
    return nullptr;
  new (&stampOf(copy)) Stamp();
  slots_[slot] = {copy, probe, static_cast<std::uint32_t>(name.size())};
  // With 64 slots the 33rd name makes 66 > 64 and doubles the table to 128, keeping the size a
  // power of two for the mask.
  if (++used_ * 2 > slots_.size())
    grow();
  return copy;
}

char16_t *KeyInterner::intern(std::u16string_view name,
                              const char16_t *readableEnd, char16_t *&guess) {
  if (guess != nullptr && keyHeader(guess).length == name.size() &&
      sameUnits(guess, name.data(), name.size()))
    return guess;
  // On failure the guess becomes null, which the next call accepts as no guess.
  guess = intern(name, readableEnd);
  return guess;
}

KeyInterner::Stamp &KeyInterner::stampOf(char16_t *key) {
  // In memory the stamp comes first, then the KeyHeader, then the units, matching the prefix that
  // intern asks of storeKey.
  return *reinterpret_cast<Stamp *>(reinterpret_cast<unsigned char *>(key) -
                                    sizeof(KeyHeader) - sizeof(Stamp));
}

void KeyInterner::grow() {
  std::vector<Entry> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  // Entries are distinct, so each needs only a free slot, found from its saved probe without
  // rehashing.
  for (const Entry &entry : old) {
    if (entry.text == nullptr)
      continue;
    std::size_t slot = slotOf(entry.probe, mask);
    while (slots_[slot].text != nullptr)
      slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

} // namespace fotoloom
