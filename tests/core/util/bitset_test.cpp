#include "util/bitset.hpp"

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
  EXPECT_EQ(s.words.size(), 4u);
  EXPECT_EQ(s.count, 1u);
  const auto sig = s.signature;
  EXPECT_EQ(sig, mix_id(200));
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
  self.missing_from(other, nullptr, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 130}));
  const BitSet filter = set_of({1});  // one word: words of `other` beyond it give nothing
  self.missing_from(other, &filter, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1}));
  BitSet longer_self = set_of({1, 70, 130, 900});
  longer_self.missing_from(other, nullptr, out);
  EXPECT_TRUE(out.empty());
}

TEST(BitSet, NewestMissingHonoursFloorLimitAndWhatOutHolds) {
  const BitSet empty;
  const BitSet other = set_of({5, 64, 65, 200});
  const BitSet all = set_of({5, 64, 65, 200});
  struct Case {
    std::uint32_t floor;
    std::size_t limit;
    std::vector<std::uint32_t> out_before;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {64, 3, {}, {200, 65, 64}},
      {70, 3, {}, {200, 65, 64}},  // the word holding the floor is scanned whole
      {0, 10, {}, {200, 65, 64, 5}},
      {64, 1, {}, {200}},
      {64, 3, {1, 2, 3}, {1, 2, 3}},  // ids already there count against the limit
      {64, 3, {9}, {9, 200, 65}},
      {256, 3, {}, {}},  // floor above every word
  };
  for (const auto& c : cases) {
    auto out = c.out_before;
    empty.newest_missing(other, all, c.floor, c.limit, out);
    EXPECT_EQ(out, c.want) << "floor " << c.floor << " limit " << c.limit;
  }
  // Known ids and ids outside the filter are left out.
  std::vector<std::uint32_t> out;
  set_of({200}).newest_missing(other, set_of({5, 64, 200}), 0, 10, out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{64, 5}));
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
    EXPECT_EQ(merge_sorted(c.list, c.add), c.gained);
    EXPECT_EQ(c.list, c.want);
  }
}

}  // namespace
}  // namespace velka
