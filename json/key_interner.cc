#include "json/key_interner.h"

#include <cstring>

#include "json/arena.h"
#include "json/json_node.h"

namespace fotoloom {
namespace {

constexpr std::size_t kFirstSlots = 64;

std::size_t slotOf(std::uint32_t hash, std::size_t mask) {
  // The key hash's low bits alone cluster for short names; mixing spreads
  // them.
  return static_cast<std::size_t>((hash * 0x9E3779B1u) >> 7) & mask;
}

} // namespace

char16_t *KeyInterner::intern(std::u16string_view name, std::uint32_t hash) {
  if (slots_.empty())
    slots_.resize(kFirstSlots);
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = slotOf(hash, mask);
  for (;; slot = (slot + 1) & mask) {
    const Entry &entry = slots_[slot];
    if (entry.text == nullptr)
      break;
    // An empty name may come without storage: memcmp must not see it.
    if (entry.hash == hash && entry.length == name.size() &&
        (name.empty() || std::memcmp(entry.text, name.data(),
                                     name.size() * sizeof(char16_t)) == 0))
      return entry.text;
  }
  BlockOrigin origin;
  char16_t *copy = storeKey(arena_, name, hash, origin);
  if (copy == nullptr)
    return nullptr;
  slots_[slot] = {copy, static_cast<std::uint32_t>(name.size()), hash};
  if (++used_ * 2 > slots_.size())
    grow();
  return copy;
}

void KeyInterner::grow() {
  std::vector<Entry> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Entry &entry : old) {
    if (entry.text == nullptr)
      continue;
    std::size_t slot = slotOf(entry.hash, mask);
    while (slots_[slot].text != nullptr)
      slot = (slot + 1) & mask;
    slots_[slot] = entry;
  }
}

} // namespace fotoloom
