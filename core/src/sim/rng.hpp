#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "util/vec2.hpp"

namespace velka {

/// The ChaCha block function: the 16 output words for the 16-word input state
/// (constants, key, counter and nonce words), with `rounds` rounds (8 or 20).
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 16>& input, int rounds);

/// The run's generator: ChaCha with 8 rounds, a 64-bit block counter (state
/// words 12-13) and a 64-bit stream (words 14-15, always 0), yielding the
/// keystream as 32-bit words. Every random choice of a run is drawn from one of
/// these, in a fixed order and through the fixed conversions below, so equal
/// inputs repeat a run bit for bit.
class Rng {
 public:
  static constexpr int kRounds = 8;
  /// Blocks computed side by side per refill: one lane of a 512-bit vector
  /// each (two 256-bit or four 128-bit ones on machines without), so the
  /// keystream costs a fraction of a block-at-a-time loop.
  static constexpr std::uint32_t kLanes = 16;
  static constexpr std::uint32_t kBufWords = 16 * kLanes;

  /// Seeded from a 64-bit value: the key is eight PCG-32 outputs, each little-endian.
  explicit Rng(std::uint64_t seed = 0);
  /// Started at block 0 of this key.
  static Rng from_key(const std::array<std::uint32_t, 8>& key);

  std::uint32_t next_u32() {
    if (used_ == kBufWords) refill();
    return buf_[used_++];
  }
  /// Two consecutive words, the first one as the low half.
  std::uint64_t next_u64() {
    const std::uint64_t lo = next_u32();
    const std::uint64_t hi = next_u32();
    return (hi << 32) | lo;
  }

  /// For `n` turns in order, one U each, until a turn's U falls below the
  /// threshold `below` (from `u_below`). Returns how many turns missed; the
  /// words of those turns and of the hit, if any, are consumed. Exactly the
  /// draws of a loop of `uniform_f32() < p`, without touching anything but
  /// the buffered words, so long lists of people of whom few act cost little.
  std::uint32_t misses_before(std::uint32_t below, std::uint32_t n);
  /// The threshold for `misses_before` at which U < p: U is k·2⁻²⁴ for a
  /// 24-bit k, and k < p·2²⁴ exactly when k < ⌈p·2²⁴⌉.
  static std::uint32_t u_below(float p);

  /// Uniform real in [0, 1) with 53 bits ("V" in the operations' descriptions).
  double uniform_f64() { return static_cast<double>(next_u64() >> 11) * 0x1.0p-53; }
  /// Uniform real in [0, 1) with 24 bits ("U").
  float uniform_f32() { return static_cast<float>(next_u32() >> 8) * 0x1.0p-24f; }
  /// Uniform f32 in [lo, hi); redrawn in the rare case rounding lands on `hi`.
  float uniform_f32(float lo, float hi);
  /// Uniform index in [0, n) without bias; n must be above 0.
  std::uint64_t index(std::uint64_t n);
  /// Uniform angle in [0, 2π), radians.
  float angle() { return uniform_f32() * kTwoPi; }

  bool operator==(const Rng&) const = default;

  static constexpr float kTwoPi = 6.28318530717958647692f;

 private:
  void refill();

  std::array<std::uint32_t, 8> key_{};
  std::uint64_t block_ = 0;  ///< counter of the next block to compute
  std::array<std::uint32_t, kBufWords> buf_{};  ///< the next blocks' words, in stream order
  std::uint32_t used_ = kBufWords;              ///< words of `buf_` already handed out
};

/// The 32-byte key that a 64-bit seed expands to: eight steps of PCG-32
/// (state advanced first, then the XSH-RR output of the new state).
std::array<std::uint32_t, 8> expand_seed(std::uint64_t seed);

/// `r` × (cos θ, sin θ), in f32.
inline Vec2 polar(float r, float theta) { return {r * std::cos(theta), r * std::sin(theta)}; }

/// Real to unsigned, saturating: NaN and negatives give 0, values above the range the maximum.
template <class U>
U saturate(double x) {
  if (!(x > 0)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<U>::max())) return std::numeric_limits<U>::max();
  return static_cast<U>(x);
}
inline std::uint32_t to_u32(double x) { return saturate<std::uint32_t>(x); }
/// Rounded half away from zero, then saturated.
inline std::uint32_t round_u32(double x) { return saturate<std::uint32_t>(std::round(x)); }

}  // namespace velka
