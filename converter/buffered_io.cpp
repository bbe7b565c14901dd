#include "buffered_io.hpp"

#include "failure.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace t2w {

buffered_writer::buffered_writer(std::size_t capacity, std::size_t unit)
    : capacity_{capacity}, unit_{unit}, buffer_{new byte[capacity + max_reserve]}
{
}

static_assert(io_buffer_size % page_size == 0);

void buffered_writer::write(std::span<const byte> bytes)
{
    while (!bytes.empty()) {
        const auto take = std::min(bytes.size(), capacity_ - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), take);
        used_ += take;
        bytes = bytes.subspan(take);
        if (used_ == capacity_) {
            write_full_buffer();
        }
    }
}

void buffered_writer::write_block(std::span<const byte> bytes)
{
    // A block smaller than a unit is copied as any piece is.
    if (bytes.size() < unit_) {
        write(bytes);
        return;
    }
    const auto sent = whole_units(used_ + bytes.size()) - used_;
    // Should the write fail, the buffered bytes are dropped with the block,
    // so a failure is reported once.
    const auto head = std::exchange(used_, 0);
    write_out_gathered({buffer_.get(), head}, bytes.first(sent));
    const auto kept = bytes.subspan(sent);
    std::memcpy(buffer_.get(), kept.data(), kept.size());
    used_ = kept.size();
}

std::size_t buffered_writer::whole_units(std::size_t size) const
{
    return size - size % unit_;
}

void buffered_writer::write_out_gathered(std::span<const byte> head, std::span<const byte> body)
{
    if (head.empty()) {
        write_out(body);
        return;
    }
    // The head is the start of the buffer, which has room past it up to the
    // next unit.
    const auto filled = std::min(body.size(), whole_units(head.size() + unit_ - 1) - head.size());
    std::memcpy(buffer_.get() + head.size(), body.data(), filled);
    write_out({buffer_.get(), head.size() + filled});
    if (filled < body.size()) {
        write_out(body.subspan(filled));
    }
}

std::span<byte> buffered_writer::reserve(std::size_t size)
{
    return {buffer_.get() + used_, size};
}

void buffered_writer::commit_reserved(std::size_t size)
{
    used_ += size;
    if (used_ >= capacity_) {
        write_full_buffer();
    }
}

void buffered_writer::write_full_buffer()
{
    // What spilled past the capacity starts the next buffer.  Should the
    // write fail, it is dropped with the rest, so a failure is reported
    // once.
    const auto spilled = std::exchange(used_, 0) - capacity_;
    write_out({buffer_.get(), capacity_});
    std::memmove(buffer_.get(), buffer_.get() + capacity_, spilled);
    used_ = spilled;
}

void buffered_writer::flush()
{
    // What could not be written is dropped, so a failure is reported once.
    const auto pending = std::exchange(used_, 0);
    write_out({buffer_.get(), pending});
}

buffered_source::buffered_source(std::string name, bool streamed)
    : name_{std::move(name)}, streamed_{streamed}, buffer_(source_buffer_size)
{
}

void buffered_source::seek(std::uint64_t offset)
{
    if (streamed_) {
        // A stream only goes forward, except within what it still holds.
        if (offset < buffer_start_) {
            throw failure{exit_code::io_error, name_, "cannot go back in a stream"};
        }
        while (offset - buffer_start_ > buffer_used_) {
            position_ = buffer_used_;
            if (!refill()) {
                break;
            }
        }
        position_ =
            static_cast<std::size_t>(std::min<std::uint64_t>(offset - buffer_start_, buffer_used_));
        return;
    }
    // A jump inside what is buffered costs nothing; any other starts a new
    // buffer at the offset, read on demand.
    if (offset >= buffer_start_ && offset - buffer_start_ <= buffer_used_) {
        position_ = static_cast<std::size_t>(offset - buffer_start_);
        return;
    }
    buffer_start_ = offset;
    buffer_used_ = 0;
    position_ = 0;
}

bool buffered_source::refill()
{
    if (streamed_) {
        return refill_stream();
    }
    buffer_start_ += buffer_used_;
    buffer_used_ = 0;
    position_ = 0;
    buffer_used_ = fetch(buffer_start_, buffer_);
    return buffer_used_ > 0;
}

// A read takes what the writer has sent so far: a record is handled as soon
// as it has arrived.
bool buffered_source::refill_stream()
{
    if (buffer_used_ == buffer_.size()) {
        buffer_start_ += buffer_used_;
        buffer_used_ = 0;
        position_ = 0;
    }
    const auto got = fetch(buffer_start_ + buffer_used_, std::span{buffer_}.subspan(buffer_used_));
    buffer_used_ += got;
    return got > 0;
}

std::span<const byte> buffered_source::buffered_bytes()
{
    if (streamed_ || (position_ == buffer_used_ && !refill())) {
        return {};
    }
    return std::span{buffer_}.subspan(position_, buffer_used_ - position_);
}

std::size_t buffered_source::read(std::span<byte> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        if (position_ == buffer_used_ && !refill()) {
            break;
        }
        const auto take = std::min(out.size() - done, buffer_used_ - position_);
        std::memcpy(out.data() + done, buffer_.data() + position_, take);
        position_ += take;
        done += take;
    }
    return done;
}

}  // namespace t2w
