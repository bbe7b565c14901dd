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

std::int32_t checked_user_count(const source_reader& records)
{
    if (records.record_count() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw failure{exit_code::data_error, std::string{source_file_name},
                      "holds more users than a user number can count"};
    }
    return static_cast<std::int32_t>(records.record_count());
}

}  // namespace

user_conversion::user_conversion(record_source& source, byte_writer& target, text_console& console,
                                 finding_log* noted)
    : records_{source, std::string{source_file_name}}, target_{target}, console_{console},
      noted_{noted}, count_{checked_user_count(records_)}
{
    print_user_count(console_, count_);
}

bool user_conversion::convert_some(std::int32_t most)
{
    // Each record is built where the target's writer buffers it, and its
    // name is printed from there: the record is assembled once and never
    // copied in user space.
    static_assert(target::record_size <= byte_writer::max_reserve);
    const auto last = count_ - converted_ > most ? converted_ + most : count_;
    for (std::int32_t number = converted_ + 1; number <= last; ++number) {
        records_.read_next(source_buffer_);
        if (noted_ != nullptr) {
            noted_->add(number, findings::inspect_record(source_buffer_, records_.record_length()));
        }
        const target::record_span record{target_.reserve(target::record_size).data(),
                                         target::record_size};
        translate_record(source_buffer_, number, record);
        console_.print_with_name("Converting user = ", bytes_of<target::user_name>(record), "\r\n");
        target_.commit_reserved(target::record_size);
        converted_ = number;
    }
    return converted_ < count_;
}

run_report user_conversion::report() const
{
    return {.users = converted_,
            .record_length = records_.record_length(),
            .trailing_bytes = records_.trailing_bytes(),
            .bytes_written = static_cast<std::uint64_t>(converted_) * target::record_size};
}

run_report convert_users(record_source& source, byte_writer& target, text_console& console,
                         finding_log* noted)
{
    user_conversion run{source, target, console, noted};
    run.convert_some(run.users());
    return run.report();
}

}  // namespace t2w
