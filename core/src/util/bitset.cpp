/*
 * Keeps a one-bit-per-id set and works out differences between sets, and merges ascending id
 * lists. Insert is the only path that changes the words, and it updates the member count and XOR
 * signature in the same step, so the header's equality test can check those two first. The
 * difference routines treat words past the end of either set as empty, so sets of unequal length
 * compare without being padded. Results go into caller-owned vectors, which are cleared first so
 * they can be reused between calls.
 */
#include "util/bitset.hpp"

#include <algorithm>

namespace velka {

namespace {

// Room is added in steps of this many words (1024 ids). Left to itself the
// vector doubles from whatever odd size it had, and some 130 000 sets that
// all grow one message at a time end up nearly half empty.
constexpr std::size_t kGrowWords = 16;

}  // namespace

bool BitSet::insert(std::uint32_t id) {
  const std::size_t w = id >> 6;
  if (w >= words.size()) {
    // Capacity grows to the next multiple of kGrowWords above w, and only when w is past it. For
    // example, id 1100 gives w = 17, so (17/16 + 1) * 16 = 32 words are reserved.
    if (w >= words.capacity()) words.reserve((w / kGrowWords + 1) * kGrowWords);
    words.resize(w + 1, 0);
  }
  const std::uint64_t m = std::uint64_t{1} << (id & 63);
  // A repeated id returns before count and signature change. XORing its mix a second time would
  // cancel its term from the signature.
  if (words[w] & m) return false;
  words[w] |= m;
  ++count;
  signature ^= mix_id(id);
  return true;
}

void BitSet::missing_from(const BitSet& other, const BitSet* filter, std::vector<std::uint32_t>& out) const {
  out.clear();
  for (std::size_t w = 0; w < other.words.size(); ++w) {
    std::uint64_t b = other.words[w];
    // Where this set is shorter, all of other's bits in that word are missing from it.
    if (w < words.size()) b &= ~words[w];
    // A filter shorter than other admits nothing past its last word.
    if (filter) b &= w < filter->words.size() ? filter->words[w] : 0;
    while (b) {
      out.push_back(static_cast<std::uint32_t>(w * 64 + std::countr_zero(b)));
      // Clears the lowest set bit, so the loop runs once per member, in ascending order.
      b &= b - 1;
    }
  }
}

void BitSet::missing_words(const BitSet& other, std::uint32_t floor, std::vector<WordBits>& out) const {
  out.clear();
  const std::size_t fw = floor >> 6;
  // Counts down from the top word to fw inclusive, testing before decrementing so w never wraps
  // below zero. The whole of word fw is kept: floor 130 gives fw = 2, and ids 128 and 129 still
  // appear.
  for (std::size_t w = other.words.size(); w-- > fw;) {
    std::uint64_t b = other.words[w];
    if (w < words.size()) b &= ~words[w];
    if (b) out.push_back({static_cast<std::uint32_t>(w), b});
  }
}

void BitSet::missing_words_both(const BitSet& other, std::uint32_t floor, std::vector<WordBits>& lacks,
                                std::vector<WordBits>& other_lacks) const {
  lacks.clear();
  other_lacks.clear();
  const std::size_t fw = floor >> 6;
  // Runs up to the longer set's length, so that words only one side has still count toward the
  // other side's lack.
  for (std::size_t w = std::max(words.size(), other.words.size()); w-- > fw;) {
    const std::uint64_t mine = w < words.size() ? words[w] : 0;
    const std::uint64_t theirs = w < other.words.size() ? other.words[w] : 0;
    if (const std::uint64_t b = theirs & ~mine) lacks.push_back({static_cast<std::uint32_t>(w), b});
    if (const std::uint64_t b = mine & ~theirs) other_lacks.push_back({static_cast<std::uint32_t>(w), b});
  }
}

std::size_t merge_sorted(std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& add) {
  if (add.empty()) return 0;
  std::vector<std::uint32_t> merged;
  merged.reserve(list.size() + add.size());
  // With ascending inputs, ids held by both lists are emitted once, so the gain is new size minus
  // old.
  std::set_union(list.begin(), list.end(), add.begin(), add.end(), std::back_inserter(merged));
  const std::size_t old = list.size();
  list = std::move(merged);
  return list.size() > old ? list.size() - old : 0;
}

}  // namespace velka
