// The two checks of users-dump over record sources: whether a Users file is
// exactly the conversion of a source (--verify), and what in a source will
// not convert cleanly (--lint).  Each reads its files once, in file order,
// and hands every result to the caller as it is found, so that a front end
// prints it at once and holds no more than one record of each file.
#pragma once

#include "record_dump.hpp"
#include "record_files.hpp"
#include "record_findings.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace t2w::checks {

// One way the Users file is not the conversion of the source.
struct difference {
    enum class kind : std::uint8_t {
        differs,  // both files hold the record, and it is not the one expected
        missing,  // the source holds a record that the Users file lacks
        extra,    // the Users file holds a record that the source lacks
    };

    kind what = kind::differs;
    // The record's number, from 1.
    std::uint64_t record = 0;
    // The record's name as stored: the source's, or for an extra record the
    // Users file's.  Valid only during the call that receives it.
    std::span<const byte> name;
    // For `differs`: the first offset in the Users record that differs from
    // the expected one, and the field there.
    std::size_t offset = 0;
    std::string_view field;
    // For `differs`: the record expected and the one found, valid only
    // during the call that receives them.
    std::span<const byte> expected;
    std::span<const byte> found;
};

struct verify_counts {
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::uint64_t missing = 0;
    std::uint64_t extra = 0;
    // The bytes of a final partial record of the Users file.
    std::uint64_t trailing = 0;

    // Whether the Users file is exactly the conversion of the source.
    [[nodiscard]] bool same() const
    {
        return differing == 0 && missing == 0 && extra == 0 && trailing == 0;
    }
};

// Reads both files once, side by side, translates each source record and
// compares it whole with the record of the same number in the Users file;
// calls `found` for each difference in record order.  A final partial
// record of the Users file is counted, not reported.  Failures of either
// file throw `failure`.
verify_counts verify_conversion(source_reader& source, users_reader& users,
                                const std::function<void(const difference&)>& found);

// One finding of the lint, with the record it is in.
struct lint_finding {
    // The record's number, from 1; for the finding at the end of the file,
    // the number the next record would have.
    std::uint64_t record = 0;
    // The record's stored name; none for the finding at the end of the
    // file.  Valid only during the call that receives it.
    std::optional<std::span<const byte>> name;
    findings::finding finding;
    // For a finding on the whole file, the file as shown, which the plain
    // line then starts with in place of the record.
    std::string_view file;
};

// Inspects every record of the source and then its end; calls `found` for
// each finding, in record order and within a record in the order of the
// kinds.  Returns whether anything was found.  Failures throw `failure`.
bool lint_source(source_reader& source, const std::function<void(const lint_finding&)>& found);

// The lines users-dump prints for the checks, without their line feeds,
// so that every front end says the same; names are escaped, through
// `charset` when given, and the files are named as `source_shown` and
// `users_shown`.
std::string difference_line(const difference& d, std::string_view source_shown,
                            std::string_view users_shown, const dump::code_page* charset);
// The line for a final partial record of the Users file, or nothing.
std::optional<std::string> trailing_line(const verify_counts& counts, std::string_view users_shown);
// The last line of --verify, which sums it up, with what of `source` was
// left out (a final partial record), once both files have been read.
std::string verify_summary(const verify_counts& counts, const source_reader& source,
                           std::string_view source_shown, std::string_view users_shown);
// "record 6, Ned Nine: privilege class 9 has no row of its own; ...".
std::string lint_line(const lint_finding& f, const dump::code_page* charset);
// The same finding as one JSON object, without a line feed:
// {"record":6,"name":"Ned Nine","finding":"class_without_row",
// "description":"privilege class 9 ..."}; no name for the finding at the
// end of the file.
std::string lint_json(const lint_finding& f, const dump::code_page* charset);

// users-dump --verify's lines, each with its line feed, handed to `put` as
// they come: one per difference, the line for a final partial record of
// the Users file, and the summary.  Returns whether the files match.
// Failures of either file throw `failure`.
bool verify_report(source_reader& source, users_reader& users, std::string_view source_shown,
                   std::string_view users_shown, const dump::code_page* charset,
                   const std::function<void(const std::string&)>& put);

// users-dump --lint's output, in its plain form (a line per finding, then
// the count by kind) or as JSON Lines (an object per finding).
enum class lint_form { plain, json };
// The line of one finding, with its line feed.
std::string lint_output_line(const lint_finding& f, lint_form form, const dump::code_page* charset);
// The lines after the last finding, each with its line feed: the count by
// kind in the plain form, nothing in JSON.
std::vector<std::string> lint_closing_lines(const findings::tally& counted, lint_form form);

}  // namespace t2w::checks
