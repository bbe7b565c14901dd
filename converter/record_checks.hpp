// The two checks of users-dump that read whole files: whether a Users is
// exactly the conversion of a user.bbs, and what in a user.bbs will not
// convert cleanly.  Each report line is handed to the caller as it is
// made, so a check of any size runs in the same memory.
#pragma once

#include "byte_order.hpp"
#include "record_dump.hpp"
#include "record_files.hpp"
#include "record_findings.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace t2w {

// "record 3, Name", with the name escaped (through `charset` when given).
std::string record_label(std::uint64_t record_number, std::span<const byte> name,
                         const dump::code_page* charset);

// A line of a report, with its line feed.
using report_line = std::function<void(const std::string& line)>;

// Reads both files once, side by side, and reports each record of `users`
// that is not the conversion of the record of `sources` at its place, each
// record missing or extra, the bytes of a final partial record of `users`,
// and a last line that sums it up.  The files are named in the lines as
// `source_shown` and `users_shown`.  Returns whether they match.
bool verify_conversion(source_reader& sources, users_reader& users, std::string_view source_shown,
                       std::string_view users_shown, const dump::code_page* charset,
                       const report_line& line);

// One finding as users-dump --lint reports it.  `name` is empty for the
// finding at the end of the file, which belongs to no whole record.
using lint_finding =
    std::function<void(std::uint64_t record_number, std::optional<std::span<const byte>> name,
                       const findings::finding& found)>;

// Inspects every record of `records` and the end of the file, in file
// order.  Returns whether anything was found.
bool lint_source(source_reader& records, const lint_finding& each);

// The line of a finding in plain text: "record 6, Ned Nine: ...", without
// the line feed.
std::string lint_line(std::uint64_t record_number, std::optional<std::span<const byte>> name,
                      const findings::finding& found, const dump::code_page* charset);

}  // namespace t2w
