#include "record_checks.hpp"

#include "record_dump.hpp"
#include "record_translation.hpp"

#include <algorithm>
#include <array>

namespace t2w::checks {

// Pairs records by number alone and never searches for a match. With 5 records in the source and 3
// in the Users file, 3 are compared and records 4 and 5 are missing; the other way round, they are
// extra.
verify_counts verify_conversion(source_reader& source, users_reader& users,
                                const std::function<void(const difference&)>& found)
{
    // The next read overwrites these buffers, and the spans given to `found` point into them.
    std::array<byte, source::buffer_size> source_record{};
    target::record_buffer expected{};
    target::record_buffer actual{};
    verify_counts counts;
    bool source_left = true;
    bool users_left = true;
    for (std::uint64_t n = 1;; ++n) {
        // A stream that has ended is not read again: its trailing bytes are
        // known only from the read that found its end.
        source_left = source_left && source.next(source_record);
        users_left = users_left && users.next(actual);
        if (!source_left && !users_left) {
            break;
        }
        // Taken before it is known whether the source still has a record; the branch for an extra
        // record ignores it and takes the name from the Users record.
        const auto source_name =
            dump::text_in(bytes_of<source::user_name>(source::record_view{source_record}));
        if (source_left && users_left) {
            ++counts.compared;
            translate_record(source_record, static_cast<std::int32_t>(n), expected);
            // Both buffers have one type and so one length, which this form of mismatch relies on.
            // Equal records give the end of `expected`; a first difference in the fifth byte gives
            // offset 4.
            const auto [at, unused] =
                std::mismatch(expected.begin(), expected.end(), actual.begin());
            if (at != expected.end()) {
                ++counts.differing;
                const auto offset = static_cast<std::size_t>(at - expected.begin());
                found({.what = difference::kind::differs,
                       .record = n,
                       .name = source_name,
                       .offset = offset,
                       .field = dump::target_field_at(offset),
                       .expected = expected,
                       .found = actual});
            }
        } else if (source_left) {
            ++counts.missing;
            found({.what = difference::kind::missing,
                   .record = n,
                   .name = source_name,
                   .offset = 0,
                   .field = {},
                   .expected = {},
                   .found = {}});
        } else {
            ++counts.extra;
            found({.what = difference::kind::extra,
                   .record = n,
                   .name = target::stored_name(actual),
                   .offset = 0,
                   .field = {},
                   .expected = {},
                   .found = {}});
        }
    }
    counts.trailing = users.trailing_bytes();
    return counts;
}

bool lint_source(source_reader& source, const std::function<void(const lint_finding&)>& found)
{
    std::array<byte, source::buffer_size> record{};
    bool any = false;
    std::uint64_t n = 1;
    for (; source.next(record); ++n) {
        const source::record_view view{record};
        const auto found_here = findings::inspect_record(view, source.record_length());
        for (const auto& f : found_here.all()) {
            any = true;
            found({.record = n,
                   .name = dump::text_in(bytes_of<source::user_name>(view)),
                   .finding = f,
                   .file = {}});
        }
    }
    const auto at_end = findings::inspect_file_end(source.trailing_bytes(), source.record_length());
    for (const auto& f : at_end.all()) {
        any = true;
        found({.record = n, .name = std::nullopt, .finding = f, .file = {}});
    }
    return any;
}

namespace {

// The fold over the comma operator appends the parts from left to right. A part must be something
// a string_view can be made from, so numbers go through std::to_string first.
template <class... Parts> std::string joined(const Parts&... parts)
{
    std::string out;
    (out.append(std::string_view{parts}), ...);
    return out;
}

std::string record_label(std::uint64_t n, std::span<const byte> name, const dump::code_page* cp)
{
    return "record " + std::to_string(n) + ", " +
           dump::escape_for_terminal(name, text_form::unambiguous, cp);
}

}  // namespace

std::string difference_line(const difference& d, std::string_view source_shown,
                            std::string_view users_shown, const dump::code_page* charset)
{
    const auto label = record_label(d.record, d.name, charset);
    switch (d.what) {
    case difference::kind::differs: {
        // Nothing comes back for a field whose values must stay hidden; the line then gives the
        // offset and the field alone.
        const auto values = dump::target_values_at(d.offset, d.expected, d.found, charset);
        return joined(label, ": first difference at offset ", std::to_string(d.offset), ", in ",
                      d.field,
                      values ? ": " + values->expected + " expected, " + values->found + " found"
                             : std::string{" (its values are not shown)"});
    }
    case difference::kind::missing:
        return joined(label, ": missing from ", users_shown);
    case difference::kind::extra:
        break;
    }
    return joined(label, ": in ", users_shown, " but not in ", source_shown);
}

std::optional<std::string> trailing_line(const verify_counts& counts, std::string_view users_shown)
{
    if (counts.trailing == 0) {
        return std::nullopt;
    }
    return joined(users_shown, ": ", trailing_bytes_reason(counts.trailing, target::record_size));
}

// Needs both readers at their end. With one of three records wrong it begins "3 records compared:
// 1 differing, 0 missing". A partial record at the end of the source is mentioned but does not
// make the verdict "is not", as same() looks at the Users file's trailing bytes alone.
std::string verify_summary(const verify_counts& counts, const source_reader& source,
                           std::string_view source_shown, std::string_view users_shown)
{
    return joined(std::to_string(counts.compared), counts.compared == 1 ? " record" : " records",
                  " compared: ", std::to_string(counts.differing), " differing, ",
                  std::to_string(counts.missing), " missing, ", std::to_string(counts.extra),
                  " extra, ", std::to_string(counts.trailing), " trailing bytes; ", users_shown,
                  counts.same() ? " is " : " is not ", "the conversion of ", source_shown,
                  dump::left_out_of_source(source.trailing_bytes(), source.record_length()));
}

std::string lint_line(const lint_finding& f, const dump::code_page* charset)
{
    if (!f.file.empty()) {
        return joined(f.file, ": ", findings::describe(f.finding));
    }
    return (f.name ? record_label(f.record, *f.name, charset)
                   : "record " + std::to_string(f.record)) +
           ": " + findings::describe(f.finding);
}

namespace {

std::span<const byte> bytes_of_text(std::string_view text)
{
    return {reinterpret_cast<const byte*>(text.data()), text.size()};
}

}  // namespace

// The charset serves the name alone, the description being the program's own text. The kind's key
// goes in unescaped, so it must hold no quote or backslash.
std::string lint_json(const lint_finding& f, const dump::code_page* charset)
{
    auto object = "{\"record\":" + std::to_string(f.record);
    if (f.name) {
        object += ",\"name\":" + dump::json_string(*f.name, charset);
    }
    return object + ",\"finding\":\"" + std::string{findings::kind_key(f.finding.kind)} +
           "\",\"description\":" + dump::json_string(bytes_of_text(findings::describe(f.finding))) +
           "}";
}

bool verify_report(source_reader& source, users_reader& users, std::string_view source_shown,
                   std::string_view users_shown, const dump::code_page* charset,
                   const std::function<void(const std::string&)>& put)
{
    // The line is built inside the callback, while the spans in `d` are still valid.
    const auto counts = verify_conversion(source, users, [&](const difference& d) {
        put(difference_line(d, source_shown, users_shown, charset) + "\n");
    });
    if (const auto trailing = trailing_line(counts, users_shown)) {
        put(*trailing + "\n");
    }
    put(verify_summary(counts, source, source_shown, users_shown) + "\n");
    return counts.same();
}

std::string lint_output_line(const lint_finding& f, lint_form form, const dump::code_page* charset)
{
    return (form == lint_form::json ? lint_json(f, charset) : lint_line(f, charset)) + "\n";
}

std::vector<std::string> lint_closing_lines(const findings::tally& counted, lint_form form)
{
    std::vector<std::string> lines;
    // JSON Lines output ends with its last object, so that form gets an empty list.
    if (form == lint_form::plain) {
        for (const auto& line : findings::tally_lines(counted)) {
            lines.push_back(line + "\n");
        }
    }
    return lines;
}

}  // namespace t2w::checks
