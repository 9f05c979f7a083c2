// GCC instruments each basic block with a call to __sanitizer_cov_trace_pc
// (it has no guard-based coverage, and the code needs GCC), while libFuzzer
// reads coverage from a table of 8-bit counters. This maps the one onto the
// other: each block's return address picks a counter. Two blocks may share a
// counter, which only blurs the coverage, never breaks the search.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 18;
alignas(64) std::uint8_t counters[kCounters];

struct Register {
  Register() { __sanitizer_cov_8bit_counters_init(counters, counters + kCounters); }
} register_counters;

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 18)) & (kCounters - 1)];
}

// GCC also reports comparisons of floating-point values, which libFuzzer has no
// use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
