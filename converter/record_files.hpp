// The two user files as sequences of records: `user.bbs` (the source) and
// `Users` (the target), read from any stream of bytes.
#pragma once

#include "byte_order.hpp"
#include "record_findings.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace t2w {

// A file read sequentially with an occasional jump.  Failures throw
// `failure`.
class record_source {
public:
    record_source() = default;
    record_source(const record_source&) = delete;
    record_source& operator=(const record_source&) = delete;
    virtual ~record_source() = default;

    // The size, when the file has one: a pipe has none until it ends, and
    // is then read in one pass to its end.
    [[nodiscard]] virtual bool size_known() const { return true; }
    [[nodiscard]] virtual std::uint64_t size() = 0;
    virtual void seek(std::uint64_t offset) = 0;
    // Fills `out` from the current position; fewer bytes only at end of file.
    [[nodiscard]] virtual std::size_t read(std::span<byte> out) = 0;
    // The bytes from the current position that the source holds in memory,
    // read first when it holds none, so that a reader takes records where
    // they lie; the position stays.  None at the end of the file, and none
    // from a source that keeps no buffer of its own.  They stay valid until
    // the next call that reads or moves.
    [[nodiscard]] virtual std::span<const byte> buffered_bytes() { return {}; }
    // Moves the position on by `size` of the bytes `buffered_bytes` gave.
    virtual void skip_buffered(std::size_t /*size*/) {}
};

// The reason given when a file ends before the size it had when it was
// opened: it shrank while it was read.
std::string shrank_while_read();
// The reason given for the bytes of a final partial record.
std::string trailing_bytes_reason(std::uint64_t trailing, std::uint64_t record_length);

// Which kinds of user file a file could be, judged from its size and its
// unit byte alone: a source when the unit byte gives a record length that
// divides the size into whole records, a Users file when the size is whole
// Wendrith records.  For a hint when a file is given as the wrong kind.
struct file_kinds {
    bool source = false;
    bool users = false;
};

// Looks at `file` from its start; says nothing of a file without a size (a
// stream, read once).  Leaves the file at no particular position.
file_kinds possible_kinds(record_source& file);

// What makes a file plainly not a Tolvar user file, whatever its name.
struct not_a_source {
    enum class kind : std::uint8_t {
        none,          // it may be one
        users_file,    // a Wendrith Users file: whole 1266-byte records, the
                       // first with the fixed fields as a conversion writes them
        short_records  // a record length unit of 1 to 8: a record shorter than
                       // 162 bytes cannot hold its own unit byte at offset 161,
                       // nor the fields a conversion reads
    };
    kind what = kind::none;
    // Why, without the file's name: "is a Wendrith Users file ...".
    std::string reason;
    // The same as users-dump --lint reports it.
    findings::finding finding{};
};

// The smallest record length unit of a Tolvar record.
inline constexpr unsigned smallest_source_unit = 9;
static_assert(std::size_t{smallest_source_unit - 1} * source::unit_multiplier <
                  source::first_record_size &&
              std::size_t{smallest_source_unit} * source::unit_multiplier >=
                  source::first_record_size);

// Looks at `file` from its start and puts it back there; says nothing of a
// file without a size, nor of one too short to hold a unit byte or with a
// unit of 0, which `source_reader` refuses.
not_a_source judge_source(record_source& file);

// The records of a source file, read in file order.  Failures name the
// file as `name`.
class source_reader {
public:
    // Reads the record length from the first 162 bytes of `source`
    // (positioned at its start) and puts the source back at its start.
    // Throws `failure` with `exit_code::data_error` when the source is too
    // short to hold the length unit or the unit is 0.
    source_reader(record_source& source, std::string name);
    source_reader(const source_reader&) = delete;
    source_reader& operator=(const source_reader&) = delete;
    // Leaves the source just past the last record read.
    ~source_reader();

    [[nodiscard]] std::uint32_t record_length() const { return length_; }
    // Whole records in a source of known size; the bytes of a final partial
    // record are `trailing_bytes`.  For a source without a size the
    // trailing bytes are known once `next` has returned false.
    [[nodiscard]] std::uint64_t record_count() const { return size_ / length_; }
    [[nodiscard]] std::uint64_t trailing_bytes() const
    {
        return sized_ ? size_ % length_ : trailing_;
    }

    // Reads the next record into `buffer`: its first bytes, up to 240, with
    // the rest zero.  Records longer than the buffer are read in part (no
    // field lies beyond byte 209) and the rest is skipped.  Throws `failure`
    // with `exit_code::io_error` when the source ends before the record does.
    void read_next(std::span<byte, source::buffer_size> buffer);
    // The next record where it lies in the source's buffer: the buffer's
    // worth of bytes from its start (those past a shorter record are the
    // next one's), when the source holds it so and the record is at least
    // `source::shortest_record` long; none otherwise, and the record is then
    // to be read with `read_next`.  The bytes stay valid until the next
    // read.  (A plain span: an optional one comes back through memory, in
    // pieces that a load of the whole must wait for.)
    std::span<const byte> next_in_place()
    {
        // The usual case, a record that lies whole in what the source held
        // when last asked, is taken here, in the caller's loop, without a
        // call.
        if (held_.size() >= translated_in_place_) {
            return {take_held(), source::buffer_size};
        }
        return next_in_place_refilled();
    }
    // Reads the next whole record as `read_next` does, or returns false
    // after the last one; works on a source of either kind.
    bool next(std::span<byte, source::buffer_size> buffer);

private:
    // The start of the next record, taken, when the source holds it with
    // `source::buffer_size` bytes from its start, and its whole length.
    const byte* take_in_place();
    // `next_in_place` once what the source held runs short.
    std::span<const byte> next_in_place_refilled();
    // How many bytes from a record's start must be held to take it in
    // place: its whole length, and a buffer's worth.
    [[nodiscard]] std::size_t in_place_size() const
    {
        return length_ > source::buffer_size ? length_ : source::buffer_size;
    }
    // Takes the next record from what is held, which holds `in_place_size`
    // bytes.
    const byte* take_held()
    {
        const auto* record = held_.data();
        held_ = held_.subspan(length_);
        taken_ += length_;
        ++records_read_;
        return record;
    }

    record_source& source_;
    std::string name_;
    std::uint32_t length_ = 0;
    // How many bytes must be held to hand out the next record in place: its
    // `in_place_size`, or more than any buffer holds for records shorter
    // than `source::shortest_record`, which are never handed out in place.
    std::size_t translated_in_place_ = ~std::size_t{0};
    bool sized_ = true;
    std::uint64_t size_ = 0;
    std::uint64_t trailing_ = 0;
    std::uint64_t records_read_ = 0;
    // What the source held when last asked, less the records taken from it
    // since, whose `taken_` bytes the source's position has not moved past
    // yet: while records are read through this reader, the source is read
    // through it alone.
    std::span<const byte> held_;
    std::size_t taken_ = 0;
};

// The records of a target file, read in file order.  Failures name the file
// as `name`.
class users_reader {
public:
    users_reader(record_source& users, std::string name);

    // As for `source_reader`.
    [[nodiscard]] static constexpr std::uint32_t record_length() { return target::record_size; }
    [[nodiscard]] std::uint64_t record_count() const { return size_ / target::record_size; }
    [[nodiscard]] std::uint64_t trailing_bytes() const
    {
        return sized_ ? size_ % target::record_size : trailing_;
    }

    // Reads the next whole record.  Throws `failure` with
    // `exit_code::io_error` when the file ends before the record does.
    void read_next(target::record_span record);
    // Reads the next whole record, or returns false after the last one.
    bool next(target::record_span record);

private:
    record_source& users_;
    std::string name_;
    bool sized_ = true;
    std::uint64_t size_ = 0;
    std::uint64_t trailing_ = 0;
    std::uint64_t records_read_ = 0;
};

}  // namespace t2w
