// The conversion run: counting the users of an open source and converting
// them, record by record, into an open target.
//
// Opening the files, and what happens to the target once all records are
// written, belong to the program around this; the run only sees streams.
#pragma once

#include "console.hpp"
#include "record_files.hpp"
#include "source_record.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

namespace t2w {

inline constexpr std::string_view source_file_name = "user.bbs";
inline constexpr std::string_view target_file_name = "Users";

inline constexpr std::string_view banner =
    "Really stupid and dumb Tolvar to Wendrith user converter\r\n";
inline constexpr std::string_view source_not_accessible = "user.bbs not accessable\r\n";

class failure;
class finding_log;

// The refusal of a file `judge_source` found plainly not a source
// (`judged.what` is not `none`), in the words every front end gives: a data
// error naming user.bbs, with how to convert it all the same where --force
// would, and for a Wendrith Users the rename (both ways round when
// `users_reads_as_source`: the Users beside it reads as a Tolvar file).
failure source_refusal(const not_a_source& judged, bool users_reads_as_source = false);

// What a run did, for the program to judge and report.
struct run_report {
    std::int32_t users = 0;
    std::uint32_t record_length = 0;
    // The bytes after the last whole record, which are not converted; with
    // no user at all, the whole source.
    std::uint64_t trailing_bytes = 0;
    std::uint64_t bytes_written = 0;
};

// A run taken a few users at a time, for a caller that has other work
// between them (a web page that must keep repainting); `convert_users`
// takes it in one go.  The objects passed in outlive the run.
class user_conversion {
public:
    // Reads the record length of `source` (positioned at its start) and
    // prints the user count.  Throws as `convert_users` does.
    user_conversion(record_source& source, byte_writer& target, text_console& console,
                    finding_log* noted = nullptr);
    user_conversion(const user_conversion&) = delete;
    user_conversion& operator=(const user_conversion&) = delete;
    // Waits until the target holds none of the run's blocks.
    ~user_conversion();

    [[nodiscard]] std::int32_t users() const { return count_; }
    [[nodiscard]] std::int32_t converted() const { return converted_; }
    // Converts up to `most` more users, reading no record past the last of
    // them; false once every user is converted.
    bool convert_some(std::int32_t most);
    [[nodiscard]] run_report report() const;

private:
    // Where a record was read: in place in the source's buffer (its own
    // length), or into one of `source_buffers_` (the buffer's size, zeros
    // past the record).
    struct record_read {
        const byte* start = nullptr;
        std::size_t length = 0;
        bool in_place = false;
    };

    // Reads record `number` where it lies when the source holds it so, or
    // else into its buffer.
    record_read read_record(std::int32_t number);
    // Passes the full block on and goes on in the next.
    void pass_on_block();

    source_reader records_;
    byte_writer& target_;
    text_console& console_;
    finding_log* noted_;
    std::int32_t count_ = 0;
    std::int32_t converted_ = 0;
    // A record is translated where it lies in the source's buffer when it
    // can be.  One that is copied is read one ahead of its translation
    // (within the users of one call), into the other of the two buffers: a
    // record copied just before it is translated makes the translation's
    // loads wait for the copy's stores, which costs more than the copy.  A
    // record in place is not read ahead: the next read may fill the
    // source's buffer anew.  A read that fails ahead is thrown when its
    // record's turn comes, after the records before it.
    std::array<std::array<byte, source::buffer_size>, 2> source_buffers_{};
    record_read ahead_;
    std::exception_ptr read_failure_;
    // The records not yet passed on are built here (see convert_some), in
    // one of as many blocks as the target may hold and one more.
    std::vector<byte> blocks_;
    std::span<byte> block_;
    std::size_t slot_ = 0;
};

// Counts the users of `source` (positioned at its start), prints the count
// and converts every user into `target`, printing one line per user.  When
// `noted` is given, every record is also inspected for what will not
// come through cleanly.  Throws `failure` with `exit_code::data_error` when
// the source has no usable record length, and passes on the failures of the
// streams.
run_report convert_users(record_source& source, byte_writer& target, text_console& console,
                         finding_log* noted = nullptr);

}  // namespace t2w
