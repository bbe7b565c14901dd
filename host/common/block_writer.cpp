/*
 * Queues the caller's blocks as spans in a small ring and sends them to the file in writes that
 * end on multiples of the unit. `write_block` adds a block, then `write_ready` repeats
 * `next_write`, the file's write and `taken_off` until no write is due. Output that bypasses the
 * ring drains it first and then moves the grid on, so the file keeps the order of the calls.
 */
#include "host/common/block_writer.hpp"

#include <algorithm>
#include <utility>

namespace t2w::host {

void held_blocks::add(std::span<const byte> block)
{
    // Nothing here checks for a full ring: fewer than `room` blocks may be held on entry. Only the
    // span is kept, so the caller's bytes must stay in place until they are written.
    held_[(first_ + count_) % held_.size()] = block;
    ++count_;
    bytes_ += block.size();
}

std::size_t held_blocks::next_write(pieces& out, bool draining) const
{
    // Less than a whole write goes too when everything is to be written,
    // or when the caller waits for a block that it would not free.
    const auto to_grid = unit_ - static_cast<std::size_t>(offset_ % unit_);
    // With a unit of 4096 and 5000 bytes gone out, `to_grid` is 4096 - 904 = 3192; on a multiple
    // it is a whole unit, never 0.
    if (bytes_ == 0 || (bytes_ < to_grid && !draining && count_ <= most_held_)) {
        return 0;
    }
    auto wanted = std::min(bytes_, to_grid);
    std::size_t count = 0;
    for (std::size_t i = 0; wanted != 0; ++i) {
        auto block = held_[(first_ + i) % held_.size()];
        // Only the front block can be partly written, so the others are taken from their start.
        if (i == 0) {
            block = block.subspan(first_written_);
        }
        const auto taken = std::min(block.size(), wanted);
        out[count++] = block.first(taken);
        wanted -= taken;
    }
    return count;
}

void held_blocks::taken_off(const pieces& written, std::size_t count)
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += written[i].size();
    }
    offset_ += bytes;
    bytes_ -= bytes;
    // If 120 bytes went out of blocks of 100 and 50, the first leaves the ring and
    // `first_written_` becomes 20. A block that is used up exactly leaves too.
    while (bytes != 0) {
        const auto left = held_[first_].size() - first_written_;
        if (bytes < left) {
            first_written_ += bytes;
            return;
        }
        bytes -= left;
        first_written_ = 0;
        first_ = (first_ + 1) % held_.size();
        --count_;
    }
}

void held_blocks::drop()
{
    held_ = {};
    count_ = 0;
    bytes_ = 0;
    first_written_ = 0;
}

// A capacity of 1 MiB gives writes of 512 KiB and blocks of 520 KiB, the extra being a 64th of a
// write.
block_writer::block_writer(native_file file, std::string name, std::size_t capacity)
    : file_{file, std::move(name), capacity}, held_{capacity / 2, 1}, block_size_{capacity / 2 +
                                                                                  capacity / 2 / 64}
{
}

void block_writer::write_ready(bool draining) noexcept
{
    held_blocks::pieces pieces{};
    while (const auto count = held_.next_write(pieces, draining)) {
        try {
            file_.write_pieces(std::span{pieces}.first(count));
        } catch (...) {
            // Kept rather than thrown, since `release_blocks` must not throw. With the ring
            // emptied, `next_write` finds nothing more to send.
            failure_ = std::current_exception();
            held_.drop();
            return;
        }
        held_.taken_off(pieces, count);
    }
}

void block_writer::write_block(std::span<const byte> bytes)
{
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    // An empty block would occupy a slot of the ring without adding a byte to write.
    if (bytes.empty()) {
        return;
    }
    held_.add(bytes);
    write_ready(false);
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void block_writer::release_blocks() noexcept
{
    write_ready(true);
}

void block_writer::write_all()
{
    release_blocks();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

void block_writer::write(std::span<const byte> bytes)
{
    write_all();
    file_.write(bytes);
    file_.flush();
    // Reached only when the bytes went out, so the grid counts nothing that failed.
    held_.skip(bytes.size());
}

std::span<byte> block_writer::reserve(std::size_t size)
{
    write_all();
    return file_.reserve(size);
}

void block_writer::commit_reserved(std::size_t size)
{
    write_all();
    file_.commit_reserved(size);
    file_.flush();
    held_.skip(size);
}

void block_writer::flush()
{
    write_all();
    file_.flush();
}

#ifndef T2W_HAND_OFF
std::unique_ptr<byte_writer> make_target_writer(native_file file, std::string name,
                                                std::size_t capacity, std::uint64_t write_back_step)
{
    auto writer = std::make_unique<block_writer>(file, std::move(name), capacity);
    writer->start_write_back_every(write_back_step);
    return writer;
}
#endif

}  // namespace t2w::host
