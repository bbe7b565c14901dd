#include "conversion_run.hpp"

#include "failure.hpp"
#include "record_findings.hpp"
#include "record_translation.hpp"
#include "run_summary.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace t2w {
namespace {

inline constexpr std::size_t most_block_size = std::size_t{1} << 20;

void print_user_count(text_console& console, std::int32_t count)
{
    static constexpr std::string_view prefix = "Num Users = ";
    std::array<char, prefix.size() + std::numeric_limits<std::int32_t>::digits10 + 4> line{};
    std::ranges::copy(prefix, line.begin());
    auto* end =
        std::to_chars(line.data() + prefix.size(), line.data() + line.size() - 2, count).ptr;
    *end++ = '\r';
    *end++ = '\n';
    console.print(std::string_view{line.data(), static_cast<std::size_t>(end - line.data())});
}

// Writes what was built before a failure; a second failure while doing so
// is not the one to report.
void pass_on_quietly(byte_writer& target, std::span<const byte> built)
{
    try {
        target.write_block(built);
    } catch (...) {
        // The first failure is the one the caller reports.
        return;
    }
}

}  // namespace

run_report convert_users(record_source& source, byte_writer& target, text_console& console,
                         finding_log* noted)
{
    source_reader records{source, std::string{source_file_name}};
    if (records.record_count() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw failure{exit_code::data_error, std::string{source_file_name},
                      "holds more users than a user number can count"};
    }
    const auto count = static_cast<std::int32_t>(records.record_count());
    print_user_count(console, count);

    // The records are built in a block that holds the template's bytes in
    // every slot from the start: each record writes only the fields that
    // differ from user to user over the record before it in its slot, and
    // the block goes to the target as it is.  The name is printed from the
    // record.  A block holds as many records as fit the target's pieces: at
    // least one, and at most about 1 MiB, so that memory stays small.
    const auto records_per_block = std::clamp<std::size_t>(
        target.block_size() / target::record_size, 1, most_block_size / target::record_size);
    std::vector<byte> block(records_per_block * target::record_size);
    for (std::size_t slot = 0; slot < records_per_block; ++slot) {
        std::ranges::copy(target::record_template,
                          block.begin() + static_cast<std::ptrdiff_t>(slot * target::record_size));
    }
    std::array<byte, source::buffer_size> source_buffer{};
    std::size_t slot = 0;
    const name_line converting_line{"Converting user = ", "\r\n"};
    for (std::int32_t number = 1; number <= count; ++number) {
        try {
            records.read_next(source_buffer);
        } catch (...) {
            // The records built so far are passed on, as they would have
            // been one by one; the read's failure is the one reported.
            pass_on_quietly(target, std::span{block}.first(slot * target::record_size));
            throw;
        }
        if (noted != nullptr) {
            noted->add(number, findings::inspect_record(source_buffer, records.record_length()));
        }
        const target::record_span record{block.data() + slot * target::record_size,
                                         target::record_size};
        translate_over_template(source_buffer, number, record);
        console.print_with_name(converting_line, bytes_of<target::user_name>(record));
        if (++slot == records_per_block) {
            target.write_block(block);
            slot = 0;
        }
    }
    target.write_block(std::span{block}.first(slot * target::record_size));
    return {.users = count,
            .record_length = records.record_length(),
            .trailing_bytes = records.trailing_bytes(),
            .bytes_written = static_cast<std::uint64_t>(count) * target::record_size};
}

}  // namespace t2w
