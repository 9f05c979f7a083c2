/*
 * Tests BitSet through its public fields as well as its methods: words grow to hold the highest
 * inserted id, count and signature follow inserts, and iteration, missing_from and missing_words
 * read the 64-bit words directly. The set_of and members helpers turn id lists into sets and back,
 * so cases can be written as literals. merge_sorted is checked on its own as an in-place union of
 * ascending lists.
 */
#include "util/bitset.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velka {
namespace {

BitSet set_of(std::initializer_list<std::uint32_t> ids) {
  BitSet s;
  for (auto id : ids) s.insert(id);
  return s;
}

std::vector<std::uint32_t> members(const BitSet& s) {
  std::vector<std::uint32_t> out;
  for (auto id : s.iter()) out.push_back(id);
  return out;
}

TEST(BitSet, InsertGrowsWordsAndKeepsCountAndSignature) {
  BitSet s;
  EXPECT_TRUE(s.insert(200));
  // Id 200 sits in word 200 / 64 = 3, so four words are needed.
  EXPECT_EQ(s.words.size(), 4u);
  EXPECT_EQ(s.count, 1u);
  const auto sig = s.signature;
  EXPECT_EQ(sig, mix_id(200));
  // A duplicate insert reports false and must not fold the id into the signature a second time.
  EXPECT_FALSE(s.insert(200));
  EXPECT_EQ(s.count, 1u);
  EXPECT_EQ(s.signature, sig);
  EXPECT_TRUE(s.contains(200));
  EXPECT_FALSE(s.contains(199));
  EXPECT_FALSE(s.contains(100000));  // beyond the words: not a member, no growth
  EXPECT_EQ(s.words.size(), 4u);
}

TEST(BitSet, SignatureIgnoresInsertionOrderAndTellsSetsApart) {
  EXPECT_EQ(set_of({3, 7}).signature, set_of({7, 3}).signature);
  EXPECT_EQ(set_of({}).signature, 0u);
  EXPECT_NE(set_of({3, 7}).signature, set_of({3, 8}).signature);
  // The sets are equal by contents, so insertion order across three words does not matter.
  EXPECT_EQ(set_of({64, 1, 1000}), set_of({1000, 64, 1}));
}

TEST(BitSet, IteratesAscendingAcrossWords) {
  EXPECT_EQ(members(set_of({130, 0, 63, 64, 5000})), (std::vector<std::uint32_t>{0, 63, 64, 130, 5000}));
  EXPECT_TRUE(members(BitSet{}).empty());
  BitSet gap;
  gap.words.resize(10);  // zero words on both sides of the only member
  gap.insert(300);
  EXPECT_EQ(members(gap), (std::vector<std::uint32_t>{300}));
}

TEST(BitSet, MissingFromWithAndWithoutFilter) {
  const BitSet self = set_of({70});
  const BitSet other = set_of({1, 70, 130});
  std::vector<std::uint32_t> out{99};  // replaced, not appended to
  // Only ids of other that self lacks come back: 70 is known, so 1 and 130 remain.
  self.missing_from(other, nullptr, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 130}));
  const BitSet filter = set_of({1});  // one word: words of `other` beyond it give nothing
  self.missing_from(other, &filter, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1}));
  BitSet longer_self = set_of({1, 70, 130, 900});
  longer_self.missing_from(other, nullptr, out);
  EXPECT_TRUE(out.empty());
}

TEST(BitSet, MissingWordsNewestFirstDownToTheFloorsWord) {
  using Words = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
  const auto flat = [](const std::vector<BitSet::WordBits>& v) {
    Words out;
    for (const BitSet::WordBits& w : v) out.emplace_back(w.index, w.bits);
    return out;
  };
  // Id 5 is bit 5 of word 0, ids 64 and 65 are bits 0 and 1 of word 1, and id 200 is bit 8 of word
  // 3; word 2 is empty and never listed.
  const BitSet other = set_of({5, 64, 65, 200});
  struct Case {
    std::uint32_t floor;
    Words want;
  } cases[] = {
      {0, {{3, std::uint64_t{1} << 8}, {1, 0b11}, {0, std::uint64_t{1} << 5}}},
      {70, {{3, std::uint64_t{1} << 8}, {1, 0b11}}},  // the word holding the floor is taken whole
      {256, {}},                                      // floor above every word
  };
  std::vector<BitSet::WordBits> out{{9, 9}};  // replaced, not appended to
  // Floor 70 maps to word 1, which is returned with bits for 64 and 65 even though both lie below
  // the floor.
  for (const auto& c : cases) {
    BitSet().missing_words(other, c.floor, out);
    EXPECT_EQ(flat(out), c.want) << "floor " << c.floor;
  }
  // Known bits are taken out, and a word left empty is not listed.
  set_of({64, 65, 200}).missing_words(other, 0, out);
  EXPECT_EQ(flat(out), (Words{{0, std::uint64_t{1} << 5}}));
}

TEST(MergeSorted, UnitesAscendingListsAndCountsTheGain) {
  struct Case {
    std::vector<std::uint32_t> list, add, want;
    std::size_t gained;
  } cases[] = {
      {{1, 4, 9}, {2, 4, 10}, {1, 2, 4, 9, 10}, 2},
      {{}, {3, 5}, {3, 5}, 2},
      {{3, 5}, {}, {3, 5}, 0},
      {{3, 5}, {3, 5}, {3, 5}, 0},
      {{10}, {1, 2}, {1, 2, 10}, 2},
  };
  for (auto& c : cases) {
    // In the first case only 2 and 10 are new, so the gain is 2, and the shared 4 is kept once.
    EXPECT_EQ(merge_sorted(c.list, c.add), c.gained);
    EXPECT_EQ(c.list, c.want);
  }
}

}  // namespace
}  // namespace velka
