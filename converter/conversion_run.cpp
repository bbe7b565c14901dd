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

}  // namespace

source_reader::source_reader(record_source& source, std::string name)
    : source_{source}, name_{std::move(name)}
{
    std::array<byte, source::first_record_size> first_record{};
    if (source_.read(first_record) < first_record.size()) {
        throw failure{exit_code::data_error, name_,
                      "shorter than " + std::to_string(source::first_record_size) +
                          " bytes, so it holds no record length"};
    }
    const auto length = source::record_length_for_unit(first_record[source::unit_offset]);
    if (!length) {
        throw failure{exit_code::data_error, name_, "record length unit at offset 161 is 0"};
    }
    length_ = *length;
    source_.seek(0);
    size_ = source_.size();
}

void source_reader::read_next(std::span<byte, source::buffer_size> buffer)
{
    const auto read_size = std::min<std::size_t>(length_, buffer.size());
    if (source_.read(buffer.first(read_size)) < read_size) {
        throw failure{exit_code::io_error, name_, "ended early: the file shrank while it was read"};
    }
    std::ranges::fill(buffer.subspan(read_size), byte{0});
    // A record that fit the buffer was read whole, which leaves the source
    // at the next one.
    if (length_ > buffer.size()) {
        source_.seek(next_ * length_);
    }
    ++next_;
}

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

    // Each record is built where the target's writer buffers it, and its
    // name is printed from there: the record is assembled once and never
    // copied in user space.
    static_assert(target::record_size <= byte_writer::max_reserve);
    std::array<byte, source::buffer_size> source_buffer{};
    for (std::int32_t number = 1; number <= count; ++number) {
        records.read_next(source_buffer);
        const target::record_span record{target.reserve(target::record_size).data(),
                                         target::record_size};
        translate_record(source_buffer, number, record);
        console.print_line("Converting user = ", bytes_of<target::user_name>(record), "\r\n");
        target.commit_reserved(target::record_size);
    }
    return count;
}

}  // namespace t2w
