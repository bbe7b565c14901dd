// The writer of the temporary file: the run's blocks written where the run
// built them, never copied, on the run's own thread as they come.
//
// The writes are of exactly half the writer's capacity (a whole number of
// pages) at offsets that are multiples of it, but for the last: a write
// gathers the end of one block and the start of the next.  On Linux a
// write that starts at such an offset fills the page cache in large
// folios, and one that starts just off it in many small ones, each with its
// own share of the file system's work: the same bytes cost a quarter more.
// So a block is held until every byte of it is written: the end of the last
// block given waits for the next while the run builds it in a second.
//
// A failed write drops the blocks still held; it is thrown by the call that
// makes it and by every one after it, so that nothing is written after a
// failed write.
#pragma once

#include "host/file_handle.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

namespace t2w::host {

// The blocks given to a writer and not yet wholly written, in order, and
// the grid of whole writes that they go out on.
class held_blocks {
public:
    // The most blocks held at once: two held by a writer that writes on a
    // thread of its own, and the one just given.
    static constexpr std::size_t room = 3;
    using pieces = std::array<std::span<const byte>, room>;

    // Whole writes of `unit` bytes; blocks are held past `most_held` only
    // until the next write.
    held_blocks(std::size_t unit, std::size_t most_held) : unit_{unit}, most_held_{most_held} {}

    void add(std::span<const byte> block);
    // The next write, into `out`: a whole one, or what is held when
    // `draining` (everything is to be written) or when more than
    // `most_held` blocks are held; none when neither can be made.  Returns
    // how many pieces it takes.
    std::size_t next_write(pieces& out, bool draining) const;
    // Takes the write of the first `count` of `written` off the front.
    void taken_off(const pieces& written, std::size_t count);
    // Forgets every block held, after a failed write.
    void drop();
    // `bytes` went to the file other than as blocks: the grid moves on.
    void skip(std::size_t bytes) { offset_ += bytes; }

    [[nodiscard]] std::size_t count() const { return count_; }
    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    [[nodiscard]] std::size_t most_held() const { return most_held_; }
    [[nodiscard]] std::size_t unit() const { return unit_; }

private:
    std::size_t unit_;
    std::size_t most_held_;
    pieces held_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
    // What of the first block is written already.
    std::size_t first_written_ = 0;
    std::size_t bytes_ = 0;  // not yet written
    // What has gone to the file, which places the grid of whole writes.
    std::uint64_t offset_ = 0;
};

class block_writer final : public byte_writer {
public:
    // Writes to `file`, naming it `name` in failures, in writes of half
    // `capacity` (a whole number of pages, twice over).
    block_writer(native_file file, std::string name, std::size_t capacity);

    // As for `file_writer`.
    void start_write_back_every(std::uint64_t step) { file_.start_write_back_every(step); }

    // Blocks a little larger than a write (by up to a record of 4 KiB), so
    // that what the whole writes leave always lies in the last block given,
    // the only one held: that one and the one being built take about the
    // capacity in all.
    [[nodiscard]] std::size_t blocks_held() const override { return 1; }
    [[nodiscard]] std::size_t block_size() const override { return block_size_; }
    void write_block(std::span<const byte> bytes) override;
    // Writes what is held, the end that makes no whole write included.
    void release_blocks() noexcept override;
    // Pieces other than blocks go out at once, after everything held, so
    // that the blocks after them follow them in the file; the writes after
    // them end on the grid again.
    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;

private:
    // Makes the writes that can be made.
    void write_ready(bool draining) noexcept;
    // Writes everything held; throws the failure of a write, if there was
    // one.
    void write_all();

    file_writer file_;
    held_blocks held_;
    std::size_t block_size_;
    std::exception_ptr failure_;
};

// The writer of the temporary file at `file`, writing back every
// `write_back_step` bytes: a `block_writer`.  A build that times other
// ways of making the writes (bench/run.sh --designs) gives its own.
std::unique_ptr<byte_writer> make_target_writer(native_file file, std::string name,
                                                std::size_t capacity,
                                                std::uint64_t write_back_step);

}  // namespace t2w::host
