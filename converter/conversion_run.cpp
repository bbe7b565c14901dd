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

namespace t2w {
namespace {

void print_user_count(text_console& console, std::int32_t count)
{
    static constexpr std::string_view prefix = "Num Users = ";
    std::array<char, prefix.size() + std::numeric_limits<std::int32_t>::digits10 + 4> line{};
    std::copy(prefix.begin(), prefix.end(), line.begin());
    auto* end =
        std::to_chars(line.data() + prefix.size(), line.data() + line.size() - 2, count).ptr;
    *end++ = '\r';
    *end++ = '\n';
    console.print(std::string_view{line.data(), static_cast<std::size_t>(end - line.data())});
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

    // Each record is built where the target's writer buffers it, and its
    // name is printed from there: the record is assembled once and never
    // copied in user space.
    static_assert(target::record_size <= byte_writer::max_reserve);
    std::array<byte, source::buffer_size> source_buffer{};
    for (std::int32_t number = 1; number <= count; ++number) {
        records.read_next(source_buffer);
        if (noted != nullptr) {
            noted->add(number, findings::inspect_record(source_buffer, records.record_length()));
        }
        const target::record_span record{target.reserve(target::record_size).data(),
                                         target::record_size};
        translate_record(source_buffer, number, record);
        console.print_with_name("Converting user = ", bytes_of<target::user_name>(record), "\r\n");
        target.commit_reserved(target::record_size);
    }
    return {.users = count,
            .record_length = records.record_length(),
            .trailing_bytes = records.trailing_bytes(),
            .bytes_written = static_cast<std::uint64_t>(count) * target::record_size};
}

}  // namespace t2w
