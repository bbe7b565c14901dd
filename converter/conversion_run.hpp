// The conversion run: counting the users of an open source and converting
// them, record by record, into an open target.
//
// Opening the files, and what happens to the target once all records are
// written, belong to the program around this; the run only sees streams.
#pragma once

#include "byte_order.hpp"
#include "console.hpp"

#include <cstdint>
#include <span>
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

// Reads the record length from the first 162 bytes of `source` (positioned
// at its start) and puts the source back at its start.  Throws `failure`
// with `exit_code::data_error` when the source is too short to hold the
// length unit or the unit is 0.
std::uint32_t read_record_length(record_source& source);

// Counts the users of `source` (positioned at its start), prints the count
// and converts every user into `target`, printing one line per user.
// Returns the number of records written.  Throws `failure` with
// `exit_code::data_error` when the source has no usable record length, and
// passes on the failures of the streams.
std::int32_t convert_users(record_source& source, byte_writer& target, text_console& console);

}  // namespace t2w
