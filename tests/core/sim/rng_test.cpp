#include "sim/rng.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace velka {
namespace {

using Words = std::array<std::uint32_t, 16>;

constexpr std::uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// The well-known keystream of ChaCha8 with an all-zero key and nonce, block 0:
// 3e 00 ef 2f 89 5f 40 d6 ... read as little-endian words.
constexpr Words kChaCha8ZeroKey = {0x2fef003e, 0xd6405f89, 0xe8b85b7f, 0xa1a5091f, 0xc30e842c, 0x3b7f9ace,
                                   0x88e11b18, 0x1e1a71ef, 0x72e14c98, 0x416f21b9, 0x6753449f, 0x19566d45,
                                   0xa3424a31, 0x01b086da, 0xb8fd7b38, 0x42fe0c0e};

Rng zero_key() { return Rng::from_key({}); }

TEST(ChaChaBlock, MatchesPublishedVectors) {
  // The 20-round block function test: key 00:01:..:1f, nonce 00:00:00:09:00:00:00:4a:00:00:00:00, counter 1.
  const Words rfc_in = {kSigma[0],  kSigma[1],  kSigma[2],  kSigma[3],  0x03020100, 0x07060504,
                        0x0b0a0908, 0x0f0e0d0c, 0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c,
                        0x00000001, 0x09000000, 0x4a000000, 0x00000000};
  const Words rfc_out = {0xe4e7f110, 0x15593bd1, 0x1fdd0f50, 0xc47120a3, 0xc7f4d1c7, 0x0368c033,
                         0x9aaa2204, 0x4e6cd4c3, 0x466482d2, 0x09aa9f07, 0x05d7c214, 0xa2028bd9,
                         0xd19c12b5, 0xb94e16de, 0xe883d0cb, 0x4e3c50a2};
  EXPECT_EQ(chacha_block(rfc_in, 20), rfc_out);

  const Words zero_in = {kSigma[0], kSigma[1], kSigma[2], kSigma[3]};
  EXPECT_EQ(chacha_block(zero_in, 8), kChaCha8ZeroKey);
}

TEST(Rng, StreamRunsThroughBlocksWithLowWordFirst) {
  Rng r = zero_key();
  for (std::uint32_t w : kChaCha8ZeroKey) EXPECT_EQ(r.next_u32(), w);
  // Block 1 follows: the counter sits in state word 12.
  Words in = {kSigma[0], kSigma[1], kSigma[2], kSigma[3]};
  in[12] = 1;
  const Words block1 = chacha_block(in, 8);
  EXPECT_EQ(r.next_u32(), block1[0]);

  // A 64-bit draw straddling a block boundary takes the last word of one block as its low half.
  Rng s = zero_key();
  for (int i = 0; i < 15; ++i) s.next_u32();
  EXPECT_EQ(s.next_u64(), (std::uint64_t{block1[0]} << 32) | kChaCha8ZeroKey[15]);

  EXPECT_EQ(zero_key().next_u64(), 0xd6405f892fef003eull);
}

// Several blocks are made at once; the stream must still be block 0, 1, 2, ...
// of the block function, word by word, across every refill and for any key.
TEST(Rng, StreamEqualsBlockFunctionAcrossManyBlocks) {
  const std::array<std::uint32_t, 8> key = {0x03020100, 0x07060504, 0x0b0a0908, 0x0f0e0d0c,
                                            0x13121110, 0x17161514, 0x1b1a1918, 0x1f1e1d1c};
  for (const auto& k : {std::array<std::uint32_t, 8>{}, key}) {
    Rng r = Rng::from_key(k);
    Words in = {kSigma[0], kSigma[1], kSigma[2], kSigma[3]};
    for (int i = 0; i < 8; ++i) in[4 + i] = k[i];
    for (std::uint32_t block = 0; block < 13; ++block) {
      in[12] = block;
      const Words want = chacha_block(in, 8);
      for (int w = 0; w < 16; ++w) ASSERT_EQ(r.next_u32(), want[w]) << "block " << block << " word " << w;
    }
  }
}

// The scan must take exactly the draws of the plain loop it replaces and stop
// at the same turn, at any threshold and across refills.
TEST(Rng, MissesBeforeTakesTheDrawsOfThePlainLoop) {
  struct Case {
    float p;
    std::uint32_t turns;
  };
  const Case cases[] = {{0.0f, 200}, {1e-9f, 300}, {0.003f, 5000}, {0.02f, 1000}, {0.5f, 100},
                        {0.999f, 50},  {1.0f, 10},   {-1.0f, 40},    {2.0f, 5}};
  for (const Case& c : cases) {
    Rng fast(7), plain(7);
    const std::uint32_t below = Rng::u_below(c.p);
    std::uint32_t done = 0;
    while (done < c.turns) {
      const std::uint32_t missed = fast.misses_before(below, c.turns - done);
      std::uint32_t want = 0;
      while (done + want < c.turns && !(plain.uniform_f32() < c.p)) ++want;
      ASSERT_EQ(missed, want) << "p " << c.p << " after " << done;
      done += missed + (done + missed < c.turns ? 1 : 0);
      ASSERT_EQ(fast, plain) << "p " << c.p << " after " << done;
    }
  }
  // Thresholds at the exact edges of U's 24-bit grid.
  EXPECT_EQ(Rng::u_below(0.5f), 8388608u);
  EXPECT_EQ(Rng::u_below(std::nextafter(0.5f, 1.0f)), 8388609u);
  EXPECT_EQ(Rng::u_below(std::numeric_limits<float>::quiet_NaN()), 0u);
}

TEST(Rng, SeedExpandsThroughPcg32) {
  // state ← state × 6364136223846793005 + 11634580027462260723, then XSH-RR of the new state.
  const std::array<std::uint32_t, 8> seed0 = {0xf973f2ec, 0x45cdb581, 0x7346f087, 0xad6cad06,
                                              0xe3a3d0d0, 0x67e71733, 0x72ea9bf2, 0xfe7d8ad7};
  const std::array<std::uint32_t, 8> seed1 = {0x721dd8ea, 0x4e10265d, 0xf83b9c89, 0x2e78ce42,
                                              0xda03d3ba, 0xc2d29799, 0xac560212, 0x1bfb6673};
  EXPECT_EQ(expand_seed(0), seed0);
  EXPECT_EQ(expand_seed(1), seed1);

  Rng r(1);
  EXPECT_EQ(r.next_u32(), 0x8ca40db1u);
  EXPECT_EQ(r.next_u32(), 0x67094ceau);
  EXPECT_EQ(Rng(1), Rng::from_key(seed1));
  EXPECT_NE(Rng(1), Rng(2));
}

// The conversions, checked on the first words of the zero-key stream.
TEST(Rng, UniformRealsTakeTheirBitsFromTheTop) {
  // 0xd6405f892fef003e >> 11, times 2^-53.
  EXPECT_EQ(zero_key().uniform_f64(), static_cast<double>(0xd6405f892fef003eull >> 11) * 0x1.0p-53);
  EXPECT_DOUBLE_EQ(zero_key().uniform_f64(), 0.8369197568826472);
  // 0x2fef003e >> 8, times 2^-24.
  EXPECT_EQ(zero_key().uniform_f32(), 3141376.0f / 16777216.0f);
  // The angle is that f32 times 2π in f32.
  EXPECT_EQ(zero_key().angle(), 1.1764674186706543f);
}

TEST(Rng, UniformRangeUsesTheMantissaAndRedrawsAtTheTop) {
  struct Case {
    float lo, hi;
    std::array<float, 3> want;
  };
  const Case cases[] = {
      {-4.0f, 4.0f, {-2.5020751953125f, 2.695357322692871f, 3.2725038528442383f}},
      {0.25f, 1.0f, {0.3904304504394531f, 0.8776897192001343f, 0.9317972660064697f}},
  };
  for (const auto& c : cases) {
    Rng r = zero_key();
    for (float w : c.want) EXPECT_EQ(r.uniform_f32(c.lo, c.hi), w) << c.lo << ".." << c.hi;
    EXPECT_EQ(r.next_u32(), kChaCha8ZeroKey[3]) << "one word per draw";
  }

  // Between 2^24 and the next float up, any mantissa above one half rounds to
  // the upper bound and is drawn again: the four draws use 1, 5, 2 and 1 words.
  Rng r = zero_key();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.uniform_f32(16777216.0f, 16777218.0f), 16777216.0f);
  EXPECT_EQ(r.next_u32(), kChaCha8ZeroKey[9]);
}

TEST(Rng, IndexIsTheHighHalfOfAWideProduct) {
  Rng r = zero_key();
  for (std::uint64_t want : {8u, 6u, 2u, 1u}) EXPECT_EQ(r.index(10), want);

  // With n just above 2^63 about half of the draws fall outside the zone; the
  // first of these four calls rejects one 64-bit draw.
  Rng big = zero_key();
  const std::uint64_t n = (std::uint64_t{1} << 63) + 1;
  EXPECT_EQ(big.index(n), 5823863021958344128ull);
  EXPECT_EQ(big.next_u32(), kChaCha8ZeroKey[4]);

  Rng one = zero_key();
  EXPECT_EQ(one.index(1), 0u);
}

TEST(Conversions, RoundHalfAwayFromZeroAndSaturate) {
  struct Case {
    double x;
    std::uint32_t rounded, truncated;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {2.5, 3, 2},         {10.045, 10, 10}, {0.49999, 0, 0},    {-0.5, 0, 0},
      {-2.5, 0, 0},        {nan, 0, 0},      {5e9, 4294967295u, 4294967295u},
      {4294967295.4, 4294967295u, 4294967295u}, {1.5, 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_u32(c.x), c.rounded) << c.x;
    EXPECT_EQ(to_u32(c.x), c.truncated) << c.x;
  }
}

}  // namespace
}  // namespace velka
