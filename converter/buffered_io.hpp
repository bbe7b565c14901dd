// Buffered reading and writing over a host's plain reads and writes.
//
// The buffering is the same on every host; a host layer only supplies the
// call that moves bytes in or out (`fetch`, `write_out`), so the rules that
// make a run cheap (one system call per buffer, whole buffers written, a
// stream read once) are written once.
#pragma once

#include "byte_order.hpp"
#include "console.hpp"
#include "record_files.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace t2w {

inline constexpr std::size_t io_buffer_size = std::size_t{64} * 1024;

// What a source file is read in.
inline constexpr std::size_t source_buffer_size = std::size_t{64} * 1024;

// The page of the hosts' page caches.  A write to a file that starts or
// ends inside a page makes the kernel take that page twice, once for each of
// the writes it is split between, which costs a fifth of the system time of
// a large run.
inline constexpr std::size_t page_size = 4096;

// A writer whose buffer is filled to the byte: every `write_out` but the one
// from `flush` is exactly `capacity` bytes, whatever the size of the pieces
// written.  A block from `write_block` is passed on in place.  A writer made
// with a `unit` (a file's, with `page_size`) keeps the end of a block past
// its last whole unit in the buffer, to go out at the head of what follows,
// so that every write but the last ends on a whole unit from the start: a
// file gets whole pages.
class buffered_writer : public byte_writer {
public:
    void write(std::span<const byte> bytes) final;
    void write_block(std::span<const byte> bytes) final;
    [[nodiscard]] std::size_t block_size() const final { return capacity_; }
    std::span<byte> reserve(std::size_t size) final;
    void commit_reserved(std::size_t size) final;
    void flush() final;

protected:
    // `capacity` is a whole number of `unit`s.
    explicit buffered_writer(std::size_t capacity, std::size_t unit = 1);

    // Writes all of `bytes` where they go, or throws `failure`.
    virtual void write_out(std::span<const byte> bytes) = 0;
    // Writes all of `head` (the buffered bytes, less than the capacity) and
    // then all of `body`, which together end on a whole unit, or throws
    // `failure`.  By default the head is made up to its next unit from the
    // body and goes out first, then the rest of the body in place: two
    // writes of whole units.  A host that gathers pieces into one write
    // does it in one.
    virtual void write_out_gathered(std::span<const byte> head, std::span<const byte> body);

private:
    void write_full_buffer();
    // `size` down to a whole number of units.
    [[nodiscard]] std::size_t whole_units(std::size_t size) const;

    std::size_t capacity_;
    std::size_t unit_;
    // `capacity_` plus room for one reserve past it, left uninitialised: a
    // writer that only takes whole blocks never touches it, so its pages
    // take no memory.
    std::unique_ptr<byte[]> buffer_;
    std::size_t used_ = 0;  // always below capacity_ between calls
};

// A source read through a buffer.  A file on disk is read at any offset;
// a stream (a pipe, a terminal) only forward, from its start to its end, and
// its start stays buffered until the buffer is full, so that the first
// record can be read again once its length unit has been.
class buffered_source : public record_source {
public:
    [[nodiscard]] bool size_known() const final { return !streamed_; }
    void seek(std::uint64_t offset) final;
    [[nodiscard]] std::size_t read(std::span<byte> out) final;
    // None from a stream, whose start stays for the first record.
    [[nodiscard]] std::span<const byte> buffered_bytes() final;
    void skip_buffered(std::size_t size) final { position_ += size; }

protected:
    // Failures name the source as `name`.
    buffered_source(std::string name, bool streamed);

    // Reads into `out` from file offset `offset` (for a stream always the
    // end of what was fetched before): how many bytes it got, 0 at the end
    // of the file; throws `failure` when the read fails.
    virtual std::size_t fetch(std::uint64_t offset, std::span<byte> out) = 0;

    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] bool streamed() const { return streamed_; }

private:
    bool refill();
    bool refill_stream();

    std::string name_;
    bool streamed_;
    std::vector<byte> buffer_;
    std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
    std::size_t buffer_used_ = 0;
    std::size_t position_ = 0;  // within buffer_
};

}  // namespace t2w
