// The BCPU units' view of shared memory: a bus address as a pointer, and a packed complex sample
// (I in the low half-word, Q in the high one) as its two signed parts.
#pragma once

#include <cstdint>

namespace sim::bb {

template <typename T>
T* At(std::uint32_t address) { return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address)); }

inline std::int32_t I(std::uint32_t s) { return static_cast<std::int16_t>(s & 0xFFFFu); }
inline std::int32_t Q(std::uint32_t s) { return static_cast<std::int16_t>(s >> 16); }

}  // namespace sim::bb
