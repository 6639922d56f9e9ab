// 32-bit two's-complement arithmetic of the rasterizers' fixed-point
// stepping: sums, differences, products and shifts wrap as the registers
// did. Only the software rasterizers' own sources include this header.
#pragma once

#include <cstdint>

namespace qzwrap {

inline int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t sub32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t mul32(int32_t a, int64_t k) { return (int32_t)(uint32_t)((uint64_t)(int64_t)a * (uint64_t)k); }
inline int32_t shl16(int32_t x) { return (int32_t)((uint32_t)x << 16); }

}  // namespace qzwrap
