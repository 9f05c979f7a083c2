#include "util/bitset.hpp"

#include <algorithm>

namespace velka {

bool BitSet::insert(std::uint32_t id) {
  const std::size_t w = id >> 6;
  if (w >= words.size()) words.resize(w + 1, 0);
  const std::uint64_t m = std::uint64_t{1} << (id & 63);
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
    if (w < words.size()) b &= ~words[w];
    if (filter) b &= w < filter->words.size() ? filter->words[w] : 0;
    while (b) {
      out.push_back(static_cast<std::uint32_t>(w * 64 + std::countr_zero(b)));
      b &= b - 1;
    }
  }
}

void BitSet::newest_missing(const BitSet& other, const BitSet& filter, std::uint32_t floor, std::size_t limit,
                            std::vector<std::uint32_t>& out) const {
  const std::size_t top = std::min(other.words.size(), filter.words.size());
  const std::size_t fw = floor >> 6;
  if (top <= fw) return;
  for (std::size_t w = top; w-- > fw;) {
    std::uint64_t b = other.words[w] & filter.words[w];
    if (w < words.size()) b &= ~words[w];
    while (b) {
      if (out.size() >= limit) return;
      const int bit = 63 - std::countl_zero(b);
      out.push_back(static_cast<std::uint32_t>(w * 64 + bit));
      b &= ~(std::uint64_t{1} << bit);
    }
  }
}

std::size_t merge_sorted(std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& add) {
  if (add.empty()) return 0;
  std::vector<std::uint32_t> merged;
  merged.reserve(list.size() + add.size());
  std::set_union(list.begin(), list.end(), add.begin(), add.end(), std::back_inserter(merged));
  const std::size_t old = list.size();
  list = std::move(merged);
  return list.size() > old ? list.size() - old : 0;
}

}  // namespace velka
