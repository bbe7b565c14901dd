// The library's memory streams as the tests take them: a source that holds
// its own copy of the bytes, so that a test can hand it a temporary.
#pragma once

#include "memory_streams.hpp"

#include <utility>
#include <vector>

namespace t2w::testing {

namespace detail {
struct held_bytes {
    std::vector<byte> held;
};
}  // namespace detail

// The bytes are held before the view over them is made (bases are built in
// the order they are named).
class memory_source : private detail::held_bytes, public t2w::memory_source {
public:
    explicit memory_source(std::vector<byte> contents)
        : detail::held_bytes{std::move(contents)}, t2w::memory_source{held}
    {
    }
};

using t2w::memory_writer;

}  // namespace t2w::testing
