// The table of kernels and the one choice among them. codec/CMakeLists.txt decides which
// instruction sets this build holds and defines MIRVANE_ESCAPE_X86 (SSSE3 and AVX2) and
// MIRVANE_ESCAPE_AVX512 for them; the processor decides, once, which of those it runs.
#include "codec/escape/Kernels.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace mirvane::detail {
namespace {

// A table of kernels and whether the processor runs them.
struct Entry {
  EscapeKernels kernels;
  bool (*supported)();
};

constexpr Entry kEntries[] = {
    {{"scalar", CodecSimd::kScalar, scalar::EscapeCp936, scalar::EscapeCp936Breaks,
      scalar::EscapeUtf8, scalar::EscapeUtf8Breaks, scalar::EscapeSingleByte, scalar::Unescape,
      scalar::UnescapeChecked, scalar::LettersDigitsPercent},
     [] { return true; }},
#ifdef MIRVANE_ESCAPE_X86
    // Any x86 processor with SSSE3 has SSE2, which LettersDigitsPercent takes.
    {{"ssse3", CodecSimd::kSsse3, ssse3::EscapeCp936, ssse3::EscapeCp936Breaks, ssse3::EscapeUtf8,
      ssse3::EscapeUtf8Breaks, ssse3::EscapeSingleByte, scalar::Unescape, scalar::UnescapeChecked,
      ssse3::LettersDigitsPercent},
     [] { return __builtin_cpu_supports("ssse3") != 0; }},
    // The escaper of this level is the SSSE3 one: only the unescaper and the check have AVX2
    // loops.
    {{"avx2", CodecSimd::kAvx2, ssse3::EscapeCp936, ssse3::EscapeCp936Breaks, ssse3::EscapeUtf8,
      ssse3::EscapeUtf8Breaks, ssse3::EscapeSingleByte, avx2::Unescape, avx2::UnescapeChecked,
      avx2::LettersDigitsPercent},
     [] {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("popcnt");
     }},
#endif
#ifdef MIRVANE_ESCAPE_AVX512
    {{"avx512", CodecSimd::kAvx512, avx512::EscapeCp936, avx512::EscapeCp936Breaks,
      avx512::EscapeUtf8, avx512::EscapeUtf8Breaks, avx512::EscapeSingleByte, avx512::Unescape,
      avx512::UnescapeChecked, avx2::LettersDigitsPercent},
     [] {
       return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
              __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2") &&
              __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
              __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
              __builtin_cpu_supports("avx512vbmi2");
     }},
#endif
};
constexpr std::size_t kEntryCount = std::size(kEntries);

// The kernels of this build that the processor runs, from the scalar ones to the widest:
// asked of the processor once, on first use (thread-safe, as every function-local static).
struct Available {
  std::array<const EscapeKernels*, kEntryCount> kernels{};
  std::size_t count = 0;
};
const Available& AvailableKernels() {
  static const Available available = [] {
    Available found;
    for (const Entry& entry : kEntries) {
      if (entry.supported()) found.kernels[found.count++] = &entry.kernels;
    }
    return found;
  }();
  return available;
}

// The widest available kernels whose level is at most limit.
const EscapeKernels& WidestUpTo(CodecSimd limit) {
  const Available& available = AvailableKernels();
  const EscapeKernels* widest = available.kernels[0];
  for (std::size_t i = 0; i < available.count; ++i) {
    if (available.kernels[i]->level <= limit) widest = available.kernels[i];
  }
  return *widest;
}

// The kernels that the codec calls: the widest available, chosen on first use; tests may
// set others.
std::atomic<const EscapeKernels*>& Active() {
  static std::atomic<const EscapeKernels*> active{&WidestUpTo(CodecSimd::kAvx512)};
  return active;
}

// The limit that LimitCodecSimd set last.
std::atomic<CodecSimd> simdLimit{CodecSimd::kAvx512};

}  // namespace

std::span<const EscapeKernels* const> AvailableEscapeKernels() {
  const Available& available = AvailableKernels();
  return {available.kernels.data(), available.count};
}

const EscapeKernels& ActiveEscapeKernels() { return *Active().load(std::memory_order_relaxed); }

const EscapeKernels& UseEscapeKernels(const EscapeKernels& kernels) {
  return *Active().exchange(&kernels);
}

CodecSimd LimitCodecSimd(CodecSimd level) {
  Active().store(&WidestUpTo(level));
  return simdLimit.exchange(level);
}

}  // namespace mirvane::detail
