#include "sim/rng.hpp"

#include <bit>
#include <algorithm>
#include <cassert>
#include <cmath>

namespace velka {

namespace {

// "expand 32-byte k"
constexpr std::array<std::uint32_t, 4> kSigma = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

inline void quarter(std::array<std::uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds) {
  std::array<std::uint32_t, 16> x = input;
  for (int r = 0; r < rounds; r += 2) {
    quarter(x, 0, 4, 8, 12);
    quarter(x, 1, 5, 9, 13);
    quarter(x, 2, 6, 10, 14);
    quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15);
    quarter(x, 1, 6, 11, 12);
    quarter(x, 2, 7, 8, 13);
    quarter(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) x[i] += input[i];
  return x;
}

std::array<std::uint32_t, 8> expand_seed(std::uint64_t seed) {
  constexpr std::uint64_t kMul = 6364136223846793005ull;
  constexpr std::uint64_t kInc = 11634580027462260723ull;
  std::array<std::uint32_t, 8> key{};
  std::uint64_t state = seed;
  for (auto& word : key) {
    // Advancing first moves away from seeds with few bits set.
    state = state * kMul + kInc;
    const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
    const auto rot = static_cast<int>(state >> 59);
    // Written little-endian into the key bytes, read back as a little-endian word.
    word = std::rotr(xorshifted, rot);
  }
  return key;
}

Rng::Rng(std::uint64_t seed) : key_(expand_seed(seed)) {}

Rng Rng::from_key(const std::array<std::uint32_t, 8>& key) {
  Rng r;
  r.key_ = key;
  return r;
}

namespace {

using Lanes = std::uint32_t __attribute__((vector_size(64)));
static_assert(sizeof(Lanes) == 4 * Rng::kLanes);

// Vectors are passed by reference: the helpers are inlined into each of the
// refill's machine-specific copies, and no call passes a wide vector by value.
[[gnu::always_inline]] inline void rotl_lanes(Lanes& v, int n) { v = (v << n) | (v >> (32 - n)); }

[[gnu::always_inline]] inline void quarter_lanes(Lanes* x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] ^= x[a];
  rotl_lanes(x[d], 16);
  x[c] += x[d];
  x[b] ^= x[c];
  rotl_lanes(x[b], 12);
  x[a] += x[b];
  x[d] ^= x[a];
  rotl_lanes(x[d], 8);
  x[c] += x[d];
  x[b] ^= x[c];
  rotl_lanes(x[b], 7);
}

// Computes blocks `block` to `block + kLanes - 1` of the key into `buf`, lane
// k computing block `block + k`; the words are then laid out block after
// block, so the stream is exactly that of one block at a time.
[[gnu::always_inline]] inline void chacha_lanes(const std::array<std::uint32_t, 8>& key, std::uint64_t block,
                                                std::uint32_t* buf) {
  Lanes in[16];
  for (int i = 0; i < 4; ++i) in[i] = Lanes{} + kSigma[i];
  for (int i = 0; i < 8; ++i) in[4 + i] = Lanes{} + key[i];
  for (std::uint32_t k = 0; k < Rng::kLanes; ++k) {
    const std::uint64_t b = block + k;
    in[12][k] = static_cast<std::uint32_t>(b);
    in[13][k] = static_cast<std::uint32_t>(b >> 32);
  }
  in[14] = Lanes{};  // stream 0
  in[15] = Lanes{};
  Lanes x[16];
  for (int i = 0; i < 16; ++i) x[i] = in[i];
  for (int r = 0; r < Rng::kRounds; r += 2) {
    quarter_lanes(x, 0, 4, 8, 12);
    quarter_lanes(x, 1, 5, 9, 13);
    quarter_lanes(x, 2, 6, 10, 14);
    quarter_lanes(x, 3, 7, 11, 15);
    quarter_lanes(x, 0, 5, 10, 15);
    quarter_lanes(x, 1, 6, 11, 12);
    quarter_lanes(x, 2, 7, 8, 13);
    quarter_lanes(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) {
    const Lanes out = x[i] + in[i];
    for (std::uint32_t k = 0; k < Rng::kLanes; ++k) buf[k * 16 + static_cast<std::uint32_t>(i)] = out[k];
  }
}

// The same code for the widest vectors a machine may have. Which one runs is
// asked of the processor at each refill rather than settled by the loader:
// a loader-time choice runs before the sanitizers' runtimes are up.
[[gnu::target("avx512f")]] void chacha_lanes_avx512(const std::array<std::uint32_t, 8>& key, std::uint64_t block,
                                                     std::uint32_t* buf) {
  chacha_lanes(key, block, buf);
}
[[gnu::target("avx2")]] void chacha_lanes_avx2(const std::array<std::uint32_t, 8>& key, std::uint64_t block,
                                               std::uint32_t* buf) {
  chacha_lanes(key, block, buf);
}
void chacha_lanes_any(const std::array<std::uint32_t, 8>& key, std::uint64_t block, std::uint32_t* buf) {
  chacha_lanes(key, block, buf);
}

}  // namespace

void Rng::refill() {
  if (__builtin_cpu_supports("avx512f"))
    chacha_lanes_avx512(key_, block_, buf_.data());
  else if (__builtin_cpu_supports("avx2"))
    chacha_lanes_avx2(key_, block_, buf_.data());
  else
    chacha_lanes_any(key_, block_, buf_.data());
  block_ += kLanes;
  used_ = 0;
}

std::uint32_t Rng::misses_before(std::uint32_t below, std::uint32_t n) {
  std::uint32_t k = 0;
  while (k < n) {
    if (used_ == kBufWords) refill();
    const std::uint32_t avail = std::min(kBufWords - used_, n - k);
    const std::uint32_t* w = buf_.data() + used_;
    for (std::uint32_t j = 0; j < avail; ++j) {
      if ((w[j] >> 8) < below) {
        used_ += j + 1;
        return k + j;
      }
    }
    used_ += avail;
    k += avail;
  }
  return n;
}

std::uint32_t Rng::u_below(float p) {
  const double scaled = static_cast<double>(p) * 16777216.0;
  if (!(scaled > 0)) return 0;
  if (scaled >= 16777216.0) return 16777216u;
  return static_cast<std::uint32_t>(std::ceil(scaled));
}

float Rng::uniform_f32(float lo, float hi) {
  const float scale = hi - lo;
  for (;;) {
    // The top 23 bits as the mantissa of a number in [1, 2).
    const float one_two = std::bit_cast<float>((next_u32() >> 9) | 0x3F800000u);
    const float v = (one_two - 1.0f) * scale + lo;
    if (v < hi) return v;
  }
}

std::uint64_t Rng::index(std::uint64_t n) {
  assert(n > 0);
  if (n == 0) return 0;
  // Widening multiply; the rejection zone is a fast, slightly conservative
  // bound that keeps every index equally likely.
  const std::uint64_t zone = (n << std::countl_zero(n)) - 1;
  for (;;) {
    const unsigned __int128 m = static_cast<unsigned __int128>(next_u64()) * n;
    const auto lo = static_cast<std::uint64_t>(m);
    if (lo <= zone) return static_cast<std::uint64_t>(m >> 64);
  }
}

}  // namespace velka
