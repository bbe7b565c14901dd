// A record source over bytes in memory and a writer that keeps what it is
// given: the streams of a run without a file system, which the page runs on
// and the tests drive the library with.
#pragma once

#include "console.hpp"
#include "record_files.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace t2w {

// Reads `bytes`, which must outlive it.
class memory_source : public record_source {
public:
    explicit memory_source(std::span<const byte> bytes) : bytes_{bytes} {}

    std::uint64_t size() override { return bytes_.size(); }
    void seek(std::uint64_t offset) override { position_ = static_cast<std::size_t>(offset); }
    std::size_t read(std::span<byte> out) override
    {
        if (position_ >= bytes_.size()) {
            return 0;
        }
        const auto take = std::min(out.size(), bytes_.size() - position_);
        std::memcpy(out.data(), bytes_.data() + position_, take);
        position_ += take;
        return take;
    }

private:
    std::span<const byte> bytes_;
    std::size_t position_ = 0;
};

class memory_writer : public byte_writer {
public:
    void write(std::span<const byte> bytes) override
    {
        contents.insert(contents.end(), bytes.begin(), bytes.end());
    }
    void flush() override {}

    std::vector<byte> contents;
};

}  // namespace t2w
