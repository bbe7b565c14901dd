#include "record_checks.hpp"

#include "record_translation.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <algorithm>
#include <array>

namespace t2w {
namespace {

template <class... Parts> std::string joined(const Parts&... parts)
{
    std::string out;
    (out.append(std::string_view{parts}), ...);
    return out;
}

}  // namespace

std::string record_label(std::uint64_t record_number, std::span<const byte> name,
                         const dump::code_page* charset)
{
    return "record " + std::to_string(record_number) + ", " +
           dump::escape_for_terminal(name, charset);
}

bool verify_conversion(source_reader& sources, users_reader& users, std::string_view source_shown,
                       std::string_view users_shown, const dump::code_page* charset,
                       const report_line& line)
{
    std::array<byte, source::buffer_size> source_record{};
    target::record_buffer expected{};
    target::record_buffer actual{};
    std::uint64_t compared = 0;
    std::uint64_t differing = 0;
    std::uint64_t missing = 0;
    std::uint64_t extra = 0;
    bool source_left = true;
    bool users_left = true;
    for (std::uint64_t n = 1;; ++n) {
        // A stream that has ended is not read again: its trailing bytes are
        // known only from the read that found its end.
        source_left = source_left && sources.next(source_record);
        users_left = users_left && users.next(actual);
        if (!source_left && !users_left) {
            break;
        }
        const auto source_name_bytes =
            dump::text_in(bytes_of<source::user_name>(source::record_view{source_record}));
        if (source_left && users_left) {
            ++compared;
            translate_record(source_record, static_cast<std::int32_t>(n), expected);
            const auto [at, unused] =
                std::mismatch(expected.begin(), expected.end(), actual.begin());
            if (at != expected.end()) {
                ++differing;
                const auto offset = static_cast<std::size_t>(at - expected.begin());
                line(joined(record_label(n, source_name_bytes, charset),
                            ": first difference at offset ", std::to_string(offset), ", in ",
                            dump::target_field_at(offset), "\n"));
            }
        } else if (source_left) {
            ++missing;
            line(joined(record_label(n, source_name_bytes, charset), ": missing from ", users_shown,
                        "\n"));
        } else {
            ++extra;
            line(joined(record_label(n, target::stored_name(actual), charset), ": in ", users_shown,
                        " but not in ", source_shown, "\n"));
        }
    }
    const auto trailing = users.trailing_bytes();
    if (trailing != 0) {
        line(joined(users_shown, ": ", trailing_bytes_reason(trailing, target::record_size), "\n"));
    }
    const bool same = differing == 0 && missing == 0 && extra == 0 && trailing == 0;
    line(joined(std::to_string(compared), compared == 1 ? " record" : " records", " compared: ",
                std::to_string(differing), " differing, ", std::to_string(missing), " missing, ",
                std::to_string(extra), " extra, ", std::to_string(trailing), " trailing bytes; ",
                users_shown, same ? " is " : " is not ", "the conversion of ", source_shown, "\n"));
    return same;
}

bool lint_source(source_reader& records, const lint_finding& each)
{
    std::array<byte, source::buffer_size> record{};
    bool found = false;
    std::uint64_t n = 1;
    for (; records.next(record); ++n) {
        const source::record_view view{record};
        const auto found_here = findings::inspect_record(view, records.record_length());
        for (const auto& f : found_here.all()) {
            found = true;
            each(n, dump::text_in(bytes_of<source::user_name>(view)), f);
        }
    }
    const auto at_end =
        findings::inspect_file_end(records.trailing_bytes(), records.record_length());
    for (const auto& f : at_end.all()) {
        found = true;
        each(n, std::nullopt, f);
    }
    return found;
}

std::string lint_line(std::uint64_t record_number, std::optional<std::span<const byte>> name,
                      const findings::finding& found, const dump::code_page* charset)
{
    return (name ? record_label(record_number, *name, charset)
                 : "record " + std::to_string(record_number)) +
           ": " + findings::describe(found);
}

}  // namespace t2w
