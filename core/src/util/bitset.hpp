#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace velka {

/// A growable set of message ids, one bit per id. The member count and an
/// order-independent signature are kept on insertion, so two sets can be
/// compared for equal contents without scanning their words.
struct BitSet {
  std::vector<std::uint64_t> words;  ///< bit i of word w is id w*64+i; never shrinks
  std::uint64_t signature = 0;       ///< XOR of `mix` over all members
  std::uint32_t count = 0;           ///< number of members

  /// Adds `id`; true when it was not a member before.
  bool insert(std::uint32_t id);
  bool contains(std::uint32_t id) const {
    const std::size_t w = id >> 6;
    return w < words.size() && ((words[w] >> (id & 63)) & 1u);
  }

  /// Replaces `out` by the members of `other` that this set lacks (and that
  /// `filter` holds, when given), ascending.
  void missing_from(const BitSet& other, const BitSet* filter, std::vector<std::uint32_t>& out) const;

  /// One word of a difference of sets: its index and its bits.
  struct WordBits {
    std::uint32_t index = 0;
    std::uint64_t bits = 0;
  };
  /// Replaces `out` by the words of `other` minus this set that are not empty,
  /// highest first, down to the word holding `floor`. Sets that mostly agree
  /// differ in a few words, which callers can then sift class by class.
  void missing_words(const BitSet& other, std::uint32_t floor, std::vector<WordBits>& out) const;
  /// `missing_words` both ways in one pass over the two sets: `lacks` gets
  /// what this set lacks of `other`, `other_lacks` what `other` lacks of this.
  void missing_words_both(const BitSet& other, std::uint32_t floor, std::vector<WordBits>& lacks,
                          std::vector<WordBits>& other_lacks) const;

  /// The members in ascending order.
  class Iterator {
   public:
    using value_type = std::uint32_t;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const std::vector<std::uint64_t>* words, std::size_t w) : words_(words), w_(w) { settle(); }
    std::uint32_t operator*() const { return static_cast<std::uint32_t>(w_ * 64 + std::countr_zero(bits_)); }
    Iterator& operator++() {
      bits_ &= bits_ - 1;
      if (bits_ == 0) {
        ++w_;
        settle();
      }
      return *this;
    }
    Iterator operator++(int) {
      auto old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return w_ == o.w_ && bits_ == o.bits_; }

   private:
    void settle() {
      while (w_ < words_->size() && (*words_)[w_] == 0) ++w_;
      bits_ = w_ < words_->size() ? (*words_)[w_] : 0;
    }
    const std::vector<std::uint64_t>* words_ = nullptr;
    std::size_t w_ = 0;
    std::uint64_t bits_ = 0;
  };
  struct Range {
    const BitSet* set;
    Iterator begin() const { return {&set->words, 0}; }
    Iterator end() const { return {&set->words, set->words.size()}; }
  };
  Range iter() const { return {this}; }

  bool operator==(const BitSet& o) const { return count == o.count && signature == o.signature && words == o.words; }
};

/// SplitMix64 finaliser of an id plus the golden-ratio increment: the term each
/// member contributes to a set's signature.
constexpr std::uint64_t mix_id(std::uint32_t id) {
  std::uint64_t z = static_cast<std::uint64_t>(id) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/// Merges the ascending list `add` into the ascending list `list`, keeping one
/// copy of shared ids; returns how many ids `list` gained.
std::size_t merge_sorted(std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& add);

}  // namespace velka
