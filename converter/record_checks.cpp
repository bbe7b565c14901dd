#include "record_checks.hpp"

#include "record_dump.hpp"
#include "record_translation.hpp"

#include <algorithm>
#include <array>

namespace t2w::checks {

verify_counts verify_conversion(source_reader& source, users_reader& users,
                                const std::function<void(const difference&)>& found)
{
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
        const auto source_name =
            dump::text_in(bytes_of<source::user_name>(source::record_view{source_record}));
        if (source_left && users_left) {
            ++counts.compared;
            translate_record(source_record, static_cast<std::int32_t>(n), expected);
            const auto [at, unused] = std::ranges::mismatch(expected, actual);
            if (at != expected.end()) {
                ++counts.differing;
                const auto offset = static_cast<std::size_t>(at - expected.begin());
                found({.what = difference::kind::differs,
                       .record = n,
                       .name = source_name,
                       .offset = offset,
                       .field = dump::target_field_at(offset)});
            }
        } else if (source_left) {
            ++counts.missing;
            found({.what = difference::kind::missing,
                   .record = n,
                   .name = source_name,
                   .offset = 0,
                   .field = {}});
        } else {
            ++counts.extra;
            found({.what = difference::kind::extra,
                   .record = n,
                   .name = target::stored_name(actual),
                   .offset = 0,
                   .field = {}});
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
                   .finding = f});
        }
    }
    const auto at_end = findings::inspect_file_end(source.trailing_bytes(), source.record_length());
    for (const auto& f : at_end.all()) {
        any = true;
        found({.record = n, .name = std::nullopt, .finding = f});
    }
    return any;
}

}  // namespace t2w::checks
