// The conversion run: counting the users of an open source and converting
// them, record by record, into an open target.
//
// Opening the files, and what happens to the target once all records are
// written, belong to the program around this; the run only sees streams.
#pragma once

#include "byte_order.hpp"
#include "console.hpp"
#include "source_record.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace t2w {

inline constexpr std::string_view source_file_name = "user.bbs";
inline constexpr std::string_view target_file_name = "Users";

inline constexpr std::string_view banner =
    "Really stupid and dumb Tolvar to Wendrith user converter\r\n";
inline constexpr std::string_view source_not_accessible = "user.bbs not accessable\r\n";

// The source file, read sequentially with an occasional jump.  Failures
// throw `failure`.
class record_source {
public:
    record_source() = default;
    record_source(const record_source&) = delete;
    record_source& operator=(const record_source&) = delete;
    virtual ~record_source() = default;

    [[nodiscard]] virtual std::uint64_t size() = 0;
    virtual void seek(std::uint64_t offset) = 0;
    // Fills `out` from the current position; fewer bytes only at end of file.
    [[nodiscard]] virtual std::size_t read(std::span<byte> out) = 0;
};

// The records of a source file, read in file order.  Failures name the
// file as `name`.
class source_reader {
public:
    // Reads the record length from the first 162 bytes of `source`
    // (positioned at its start) and puts the source back at its start.
    // Throws `failure` with `exit_code::data_error` when the source is too
    // short to hold the length unit or the unit is 0.
    source_reader(record_source& source, std::string name);

    [[nodiscard]] std::uint32_t record_length() const { return length_; }
    // Whole records in the source; the bytes of a final partial record are
    // `trailing_bytes`.
    [[nodiscard]] std::uint64_t record_count() const { return size_ / length_; }
    [[nodiscard]] std::uint64_t trailing_bytes() const { return size_ % length_; }

    // Reads the next record into `buffer`: its first bytes, up to 240, with
    // the rest zero.  Records longer than the buffer are read in part (no
    // field lies beyond byte 209) and the rest is skipped.  Throws `failure`
    // with `exit_code::io_error` when the source ends before the record does.
    void read_next(std::span<byte, source::buffer_size> buffer);

private:
    record_source& source_;
    std::string name_;
    std::uint32_t length_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t next_ = 1;
};

// Counts the users of `source` (positioned at its start), prints the count
// and converts every user into `target`, printing one line per user.
// Returns the number of records written.  Throws `failure` with
// `exit_code::data_error` when the source has no usable record length, and
// passes on the failures of the streams.
std::int32_t convert_users(record_source& source, byte_writer& target, text_console& console);

}  // namespace t2w
