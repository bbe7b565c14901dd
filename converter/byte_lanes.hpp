// Sixteen bytes as one value, where the host has 16-byte vectors (SSE2) and
// the build does not ask for the copies eight bytes at a time
// (T2W_EIGHT_BYTE_COPY, which tests natively what the page, ARM and s390x
// run).  The vectors are the compilers' own type: the arithmetic is
// portable, and only the gathering of one bit per byte needs the
// instruction set's builtin.
#pragma once

#if defined(__SSE2__) && !defined(T2W_EIGHT_BYTE_COPY)
#define T2W_BYTE_LANES 1

#include "byte_order.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace t2w::byte_lanes {

inline constexpr std::size_t lane_count = 16;

using lanes = char __attribute__((vector_size(lane_count)));

inline lanes load(const byte* at)
{
    lanes value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void store(byte* at, lanes value)
{
    std::memcpy(at, &value, sizeof value);
}

// Bit i set when byte i of `value` equals `c`.
inline std::uint64_t equal_bits(lanes value, char c)
{
    const lanes wanted = lanes{} + c;
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(static_cast<lanes>(value == wanted)));
}

// Bit i set when byte i of `value` is a NUL or a line feed.
inline std::uint64_t ends_or_line_feeds(lanes value)
{
    const lanes marked = static_cast<lanes>(value == lanes{}) | static_cast<lanes>(value == '\n');
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(marked));
}

}  // namespace t2w::byte_lanes

#endif
