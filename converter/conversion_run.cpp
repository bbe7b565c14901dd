#include "conversion_run.hpp"

#include "failure.hpp"
#include "record_findings.hpp"
#include "record_translation.hpp"
#include "source_record.hpp"
#include "target_record.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace t2w {
namespace {

inline constexpr std::size_t most_block_size = std::size_t{1} << 20;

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

// A block holds as many records as fit the target's pieces: at least one,
// and at most about 1 MiB, so that memory stays small.  There are as many
// blocks as the target may hold while the next is built, and one more.
// Every slot starts as the template.
std::vector<byte> template_blocks(const byte_writer& target)
{
    const auto records = std::clamp<std::size_t>(target.block_size() / target::record_size, 1,
                                                 most_block_size / target::record_size) *
                         (target.blocks_held() + 1);
    std::vector<byte> blocks(records * target::record_size);
    for (std::size_t slot = 0; slot < records; ++slot) {
        std::copy(target::record_template.begin(), target::record_template.end(),
                  blocks.begin() + static_cast<std::ptrdiff_t>(slot * target::record_size));
    }
    return blocks;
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

failure source_refusal(const not_a_source& judged, bool users_reads_as_source)
{
    if (judged.what == not_a_source::kind::users_file) {
        // Its byte 161 is 0, so --force would stop on it too; the remedy is
        // the rename, and the other way round as well when Users reads as
        // the Tolvar file.
        return failure{exit_code::data_error, std::string{source_file_name}, judged.reason,
                       users_reads_as_source ? failure_cause::swapped_files
                                             : failure_cause::users_as_source};
    }
    return failure{exit_code::data_error, std::string{source_file_name},
                   judged.reason + " (--force converts it all the same)"};
}

user_conversion::user_conversion(record_source& source, byte_writer& target, text_console& console,
                                 finding_log* noted)
    : records_{source, std::string{source_file_name}}, target_{target}, console_{console},
      noted_{noted}, count_{checked_user_count(records_)}, blocks_{template_blocks(target)},
      block_{std::span{blocks_}.first(blocks_.size() / (target.blocks_held() + 1))}
{
    print_user_count(console_, count_);
}

user_conversion::~user_conversion()
{
    target_.release_blocks();
}

user_conversion::record_read user_conversion::read_record(std::int32_t number)
{
    // Records whose findings are noted are inspected in a buffer of their
    // own, zeros past their end.
    if (noted_ == nullptr) {
        if (const auto in_place = records_.next_in_place(); !in_place.empty()) {
            return {in_place.data(), records_.record_length(), true};
        }
    }
    auto& buffer = source_buffers_[static_cast<std::size_t>(number) % 2];
    records_.read_next(buffer);
    return {buffer.data(), buffer.size(), false};
}

void user_conversion::pass_on_block()
{
    target_.write_block(block_);
    // The blocks take turns; the one passed on may be read until the
    // target has taken as many more as it holds.
    const auto next = static_cast<std::size_t>(block_.data() + block_.size() - blocks_.data());
    block_ = std::span{blocks_}.subspan(next == blocks_.size() ? 0 : next, block_.size());
    slot_ = 0;
}

bool user_conversion::convert_some(std::int32_t most)
{
    // The records are built in a block that holds the template's bytes in
    // every slot from the start: each record writes only the fields that
    // differ from user to user over the record before it in its slot, and
    // the block goes to the target as it is, once full or once the last
    // user is converted.  The name is printed from the record.
    static const name_line converting_line{"Converting user = ", "\r\n"};
    const auto built = [this] { return block_.first(slot_ * target::record_size); };
    const auto last = count_ - converted_ > most ? converted_ + most : count_;
    for (std::int32_t number = converted_ + 1; number <= last; ++number) {
        record_read current{};
        try {
            if (read_failure_) {
                std::rethrow_exception(std::exchange(read_failure_, nullptr));
            }
            current = ahead_.start != nullptr ? std::exchange(ahead_, {}) : read_record(number);
        } catch (...) {
            // The records built so far are passed on, as they would have
            // been one by one; the read's failure is the one reported.
            pass_on_quietly(target_, built());
            throw;
        }
        // A record copied is read one ahead; never past the call's last
        // user: a caller may hand over a source whose later records have
        // not arrived yet (the page reads user.bbs a slice at a time while
        // it converts).
        if (number < last && !current.in_place) {
            try {
                ahead_ = read_record(number + 1);
            } catch (...) {
                read_failure_ = std::current_exception();
            }
        }
        const source::record_view source{current.start, source::buffer_size};
        if (noted_ != nullptr) {
            noted_->add(number, findings::inspect_record(source, records_.record_length()));
        }
        const target::record_span record{block_.data() + slot_ * target::record_size,
                                         target::record_size};
        translate_over_template(source, current.length, number, record);
        console_.print_with_name(converting_line, bytes_of<target::user_name>(record));
        converted_ = number;
        if (++slot_ * target::record_size == block_.size()) {
            pass_on_block();
        }
    }
    if (converted_ == count_ && slot_ != 0) {
        target_.write_block(built());
        slot_ = 0;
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
