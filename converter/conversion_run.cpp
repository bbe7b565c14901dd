#include "conversion_run.hpp"

#include "failure.hpp"
#include "record_translation.hpp"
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
    std::ranges::copy(prefix, line.begin());
    auto* end =
        std::to_chars(line.data() + prefix.size(), line.data() + line.size() - 2, count).ptr;
    *end++ = '\r';
    *end++ = '\n';
    console.print(std::string_view{line.data(), static_cast<std::size_t>(end - line.data())});
}

void print_converting(text_console& console, std::span<const byte> name)
{
    console.print_with_name("Converting user = ", name, "\r\n");
}

}  // namespace

std::int32_t convert_users(record_source& source, byte_writer& target, text_console& console)
{
    source_reader records{source, std::string{source_file_name}};
    if (records.record_count() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw failure{exit_code::data_error, std::string{source_file_name},
                      "holds more users than a user number can count"};
    }
    const auto count = static_cast<std::int32_t>(records.record_count());
    print_user_count(console, count);

    std::array<byte, source::buffer_size> source_buffer{};
    target::record_buffer target_buffer{};
    for (std::int32_t number = 1; number <= count; ++number) {
        records.read_next(source_buffer);
        translate_record(source_buffer, number, target_buffer);
        print_converting(console, target::stored_name(target_buffer));
        target.write(target_buffer);
    }
    return count;
}

}  // namespace t2w
