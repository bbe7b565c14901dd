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
    static constexpr std::string_view prefix = "Converting user = ";
    std::array<byte, prefix.size() + target::user_name.size + 2> line{};
    std::ranges::copy(prefix, line.begin());
    auto* end = std::ranges::copy(name, line.begin() + prefix.size()).out;
    *end++ = '\r';
    *end++ = '\n';
    console.print(std::span<const byte>{line.data(), static_cast<std::size_t>(end - line.data())});
}

std::string source_name()
{
    return std::string{source_file_name};
}

}  // namespace

std::uint32_t read_record_length(record_source& source)
{
    std::array<byte, source::first_record_size> first_record{};
    if (source.read(first_record) < first_record.size()) {
        throw failure{exit_code::data_error, source_name(),
                      "shorter than " + std::to_string(source::first_record_size) +
                          " bytes, so it holds no record length"};
    }
    const auto length = source::record_length_for_unit(first_record[source::unit_offset]);
    if (!length) {
        throw failure{exit_code::data_error, source_name(),
                      "record length unit at offset 161 is 0"};
    }
    source.seek(0);
    return *length;
}

std::int32_t convert_users(record_source& source, byte_writer& target, text_console& console)
{
    const auto length = read_record_length(source);
    const auto records = source.size() / length;
    if (records > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw failure{exit_code::data_error, source_name(),
                      "holds more users than a user number can count"};
    }
    const auto count = static_cast<std::int32_t>(records);
    print_user_count(console, count);

    // Records longer than the buffer are read in part; no field lies beyond
    // byte 209, and the seek below skips the rest.
    const auto read_size = std::min<std::size_t>(length, source::buffer_size);
    std::array<byte, source::buffer_size> source_buffer{};
    target::record_buffer target_buffer{};
    for (std::int32_t number = 1; number <= count; ++number) {
        std::ranges::fill(source_buffer, byte{0});
        if (source.read(std::span{source_buffer}.first(read_size)) < read_size) {
            throw failure{exit_code::io_error, source_name(),
                          "ended early: the file shrank while it was read"};
        }
        source.seek(static_cast<std::uint64_t>(number) * length);

        translate_record(source_buffer, number, target_buffer);
        print_converting(console, target::stored_name(target_buffer));
        target.write(target_buffer);
    }
    return count;
}

}  // namespace t2w
