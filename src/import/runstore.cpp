// Flat stores of an import run.
#include "import/runstore.h"

#include <algorithm>
#include <cstring>

#include "core/misc.h"

namespace {

// Texts are packed into blocks that never move. Two open-addressing tables go with them: one
// numbers each distinct Message-ID and refers to its kept text, the other is a set of numbers.
// Both have a power-of-two size, store a number plus one so that 0 marks an empty slot, and double
// before passing half full. Nothing is removed, so a probe may stop at the first empty slot.
uint32_t hashOf(uint32_t n) { return uint32_t((uint64_t(n) + 1) * 0x9E3779B97F4A7C15ull >> 32); }

} // namespace

// The in-memory hash of core, eight bytes at a time: Message-IDs are long,
// and the table is never stored.
uint32_t MessageIds::hashOf(std::string_view id) { return quickHash(id.data(), id.size()); }

std::string_view TextStore::keep(std::string_view text) {
  if (text.empty())
    return std::string_view();
  if (text.size() > left_) {
    if (text.size() >= block_ / 4) {
      // A long text gets its own block, leaving the current one to fill.
      blocks_.emplace_back(new char[text.size()]);
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      return std::string_view(blocks_.back().get(), text.size());
    }
    // The tail of the old block is given up; it is shorter than this text, so less than a quarter
    // of the new block.
    blocks_.emplace_back(new char[block_]);
    free_ = blocks_.back().get();
    left_ = block_;
    block_ = std::min(block_ * 2, LAST_BLOCK);
  }
  std::memcpy(free_, text.data(), text.size());
  std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

size_t MessageIds::slotOf(std::string_view id, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  // Ends because some slot is always empty; callers make sure the table itself exists, as the mask
  // needs a size above 0.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot &s = slots_[i];
    if (s.entry == 0 || (s.hash == hash && entry(s.entry - 1).id == id))
      return i;
  }
}

uint32_t MessageIds::find(std::string_view id, uint32_t hash) const {
  if (slots_.empty())
    return NONE;
  const Slot &s = slots_[slotOf(id, hash)];
  return s.entry == 0 ? NONE : s.entry - 1;
}

void MessageIds::grow() {
  std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2, Slot{0, 0});
  slots_.swap(old);
  const size_t mask = slots_.size() - 1;
  for (const Slot &s : old) {
    if (s.entry == 0)
      continue;
    size_t i = s.hash & mask; // the ids are all different: the first empty slot
    while (slots_[i].entry != 0)
      i = (i + 1) & mask;
    slots_[i] = s;
  }
}

uint32_t MessageIds::add(std::string_view id, uint32_t hash, Filed filed) {
  // At most half full, so that probes stay short.
  if ((count_ + 1) * 2 > slots_.size())
    grow();
  // Looked up only after grow, which replaces the slots this reference points into.
  Slot &s = slots_[slotOf(id, hash)];
  if (s.entry != 0)
    return s.entry - 1;
  // With 12 block bits, entry 4096 gives 4096 >> 12 = 1, equal to the one block held, so a second
  // is added.
  if ((count_ >> BLOCK_BITS) == blocks_.size())
    blocks_.emplace_back(new Entry[size_t(1) << BLOCK_BITS]);
  blocks_.back()[count_ & ((1u << BLOCK_BITS) - 1)] = Entry{texts_.keep(id), filed};
  s = Slot{uint32_t(++count_), hash};
  return s.entry - 1;
}

size_t NumberSet::slotOf(uint32_t n) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hashOf(n) & mask;; i = (i + 1) & mask)
    if (slots_[i] == 0 || slots_[i] == n + 1)
      return i;
}

bool NumberSet::contains(uint32_t n) const { return !slots_.empty() && slots_[slotOf(n)] != 0; }

bool NumberSet::insert(uint32_t n) {
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<uint32_t> old(slots_.empty() ? 64 : slots_.size() * 2, 0);
    slots_.swap(old);
    // slotOf already probes the new, larger table here, and s - 1 gives back the number.
    for (uint32_t s : old)
      if (s != 0)
        slots_[slotOf(s - 1)] = s;
  }
  size_t slot = slotOf(n);
  if (slots_[slot] != 0)
    return false;
  slots_[slot] = n + 1;
  ++count_;
  return true;
}
