// In-memory stand-ins for the source file and the output channels, so the
// conversion run can be driven without a file system.
#pragma once

#include "console.hpp"
#include "conversion_run.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace t2w::testing {

// Reads come from a vector the object owns; each read moves the position on, and seek sets it
// outright.
class memory_source : public record_source {
public:
    explicit memory_source(std::vector<byte> contents) : contents_{std::move(contents)} {}

    std::uint64_t size() override { return contents_.size(); }
    void seek(std::uint64_t offset) override { position_ = offset; }
    std::size_t read(std::span<byte> out) override
    {
        // seek takes any offset unchecked, so this test must precede the subtraction, which would
        // wrap around past the end. With 10 bytes and position 8, a 4-byte span gets 2 bytes and
        // the next read returns 0.
        if (position_ >= contents_.size()) {
            return 0;
        }
        const auto take = std::min<std::uint64_t>(out.size(), contents_.size() - position_);
        std::memcpy(out.data(), contents_.data() + position_, static_cast<std::size_t>(take));
        position_ += take;
        return static_cast<std::size_t>(take);
    }

private:
    std::vector<byte> contents_;
    std::uint64_t position_ = 0;
};

class memory_writer : public byte_writer {
public:
    void write(std::span<const byte> bytes) override
    {
        contents.insert(contents.end(), bytes.begin(), bytes.end());
    }
    void flush() override {}

    // Public so that a test can inspect the bytes directly; successive writes are appended.
    std::vector<byte> contents;
};

}  // namespace t2w::testing
