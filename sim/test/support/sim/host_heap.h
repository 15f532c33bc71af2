// The host heap's bytes in use, for tests that a run or a library gives back everything it took.
// AddressSanitizer's allocator counts them exactly; glibc's count takes the freed blocks it
// caches for in use, so without the sanitizers there is no count, and the tests say they
// skipped the check.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count (GCC ships no header for its allocator interface).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace sim {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHostHeapCounted = true;
inline std::size_t HostHeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr bool kHostHeapCounted = false;
inline std::size_t HostHeapInUse() { return 0; }
#endif

constexpr const char* kHostHeapNotCounted = "the host heap is counted under AddressSanitizer only";

}  // namespace sim
