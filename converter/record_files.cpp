#include "record_files.hpp"

#include "failure.hpp"
#include "record_findings.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace t2w {

std::string shrank_while_read()
{
    return "ended early: the file shrank while it was read";
}

std::string trailing_bytes_reason(std::uint64_t trailing, std::uint64_t record_length)
{
    return std::to_string(trailing) + " trailing bytes after the last whole " +
           std::to_string(record_length) + "-byte record";
}

file_kinds possible_kinds(record_source& file)
{
    if (!file.size_known()) {
        return {};
    }
    const auto size = file.size();
    // The test for 0 is needed because 0 divides evenly too: an empty file would otherwise pass as
    // whole records. A file of 2532 bytes passes as two records of 1266.
    file_kinds kinds{.users = size != 0 && size % target::record_size == 0};
    std::array<byte, source::first_record_size> first_record{};
    file.seek(0);
    if (file.read(first_record) == first_record.size()) {
        const auto length = source::record_length_for_unit(first_record[source::unit_offset]);
        // A unit byte of 0 gives no length, and testing that first keeps the division from using
        // it.
        kinds.source = length && size % *length == 0;
    }
    return kinds;
}

namespace {

// The bytes every record a conversion writes holds in its fixed fields.
bool has_fixed_fields(std::span<const byte, target::record_size> record)
{
    constexpr std::array<field, 4> fixed{target::all_ones_924, target::all_ones_1052,
                                         target::screen_lines, target::screen_columns};
    return std::all_of(fixed.begin(), fixed.end(), [record](const field& f) {
        const auto got = record.subspan(f.offset, f.size);
        // The expected values are taken from the template at the same offsets, so a change to the
        // template changes what is recognised here.
        return std::equal(got.begin(), got.end(),
                          target::record_template.begin() + static_cast<std::ptrdiff_t>(f.offset));
    });
}

}  // namespace

not_a_source judge_source(record_source& file)
{
    if (!file.size_known()) {
        return {};
    }
    const auto size = file.size();
    std::array<byte, target::record_size> first{};
    file.seek(0);
    const auto got = file.read(first);
    file.seek(0);
    using findings::finding_kind;
    const auto judged = [](not_a_source::kind what, findings::finding f) {
        return not_a_source{what, findings::describe(f), f};
    };
    if (size != 0 && size % target::record_size == 0 && got == first.size() &&
        has_fixed_fields(first)) {
        return judged(not_a_source::kind::users_file,
                      {finding_kind::wendrith_users_file,
                       static_cast<std::int64_t>(size / target::record_size), target::record_size});
    }
    if (got < source::first_record_size) {
        return {};
    }
    const unsigned unit = first[source::unit_offset];
    if (unit != 0 && unit < smallest_source_unit) {
        return judged(not_a_source::kind::short_records,
                      {finding_kind::unit_below_9, unit,
                       static_cast<std::int64_t>(unit) * source::unit_multiplier});
    }
    return {};
}

namespace {

// Zeros `buffer` from `size` to its end, before a read fills its first
// `size` bytes: in whole pieces of 16 bytes from the piece that holds byte
// `size`, so that the few bytes past a record cost a few plain stores
// instead of a string instruction, whose start-up costs more than the copy
// of the record.
constexpr std::size_t clear_piece = 16;
static_assert(source::buffer_size % clear_piece == 0);

void clear_past(std::span<byte, source::buffer_size> buffer, std::size_t size)
{
    static constexpr std::array<byte, clear_piece> zeros{};
    for (auto at = size / clear_piece * clear_piece; at < buffer.size(); at += clear_piece) {
        std::memcpy(buffer.data() + at, zeros.data(), clear_piece);
    }
}

// Copies a record of `size` bytes (at least 16) from where it lies among
// at least `source::buffer_size` readable bytes: the whole buffer's worth in
// fixed pieces of 16 bytes, then zeros over what followed the record, from
// its end on.  The same few plain moves for every record of a file, with no
// call and no string instruction, whose start-up costs more than the copy.
void copy_record(std::span<byte, source::buffer_size> buffer, const byte* from, std::size_t size)
{
    static constexpr std::array<byte, clear_piece> zeros{};
    for (std::size_t at = 0; at < buffer.size(); at += clear_piece) {
        std::memcpy(buffer.data() + at, from + at, clear_piece);
    }
    for (auto at = size; at < buffer.size(); at += clear_piece) {
        std::memcpy(buffer.data() + std::min(at, buffer.size() - clear_piece), zeros.data(),
                    clear_piece);
    }
}

// Every record is at least 20 bytes long.
static_assert(source::unit_multiplier >= clear_piece);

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
    if (length_ >= source::shortest_record) {
        translated_in_place_ = in_place_size();
    }
    source_.seek(0);
    sized_ = source_.size_known();
    size_ = sized_ ? source_.size() : 0;
}

source_reader::~source_reader()
{
    source_.skip_buffered(taken_);
}

const byte* source_reader::take_in_place()
{
    if (held_.size() < in_place_size()) {
        source_.skip_buffered(std::exchange(taken_, 0));
        held_ = source_.buffered_bytes();
        if (held_.size() < in_place_size()) {
            return nullptr;
        }
    }
    return take_held();
}

std::span<const byte> source_reader::next_in_place_refilled()
{
    if (length_ < source::shortest_record) {
        return {};
    }
    if (const auto* record = take_in_place()) {
        return {record, source::buffer_size};
    }
    return {};
}

void source_reader::read_next(std::span<byte, source::buffer_size> buffer)
{
    const auto read_size = std::min<std::size_t>(length_, buffer.size());
    // A record that lies whole in what the source holds, with a buffer's
    // worth of bytes from its start, is copied from there, with no call
    // into the source.
    if (const auto* record = take_in_place()) {
        copy_record(buffer, record, read_size);
        return;
    }
    clear_past(buffer, read_size);
    // One that runs past it (or a source that holds nothing) is read, which
    // fills the source's buffer anew.
    held_ = {};
    if (source_.read(buffer.first(read_size)) < read_size) {
        throw failure{exit_code::io_error, name_, shrank_while_read()};
    }
    ++records_read_;
    // A record that fit the buffer was read whole, which leaves the source
    // at the next one.
    if (length_ > buffer.size()) {
        source_.seek(records_read_ * length_);
    }
}

bool source_reader::next(std::span<byte, source::buffer_size> buffer)
{
    if (sized_) {
        if (records_read_ >= record_count()) {
            return false;
        }
        read_next(buffer);
        return true;
    }
    // A stream cannot jump, so the bytes of a record beyond the buffer are
    // read and dropped; they still count towards a whole record.
    const auto read_size = std::min<std::size_t>(length_, buffer.size());
    std::fill(buffer.begin(), buffer.end(), byte{0});
    // When the stream ends inside a record, `next` returns false with part of that record already
    // in the buffer, so the buffer counts only after true.
    std::uint64_t got = source_.read(buffer.first(read_size));
    if (got == read_size) {
        std::array<byte, 256> rest{};
        // A 600-byte record puts 240 bytes in the buffer, then drops 256 and 104.
        while (got < length_) {
            const auto want = std::min<std::uint64_t>(length_ - got, rest.size());
            const auto n = source_.read(std::span{rest}.first(static_cast<std::size_t>(want)));
            got += n;
            // A short read means the stream has ended; without the break, reads of 0 bytes would
            // repeat forever.
            if (n < want) {
                break;
            }
        }
    }
    if (got < length_) {
        trailing_ = got;
        return false;
    }
    ++records_read_;
    return true;
}

// Members are initialised in the order of their declaration, so `sized_` must stay declared before
// `size_`, which reads it.
users_reader::users_reader(record_source& users, std::string name)
    : users_{users}, name_{std::move(name)}, sized_{users_.size_known()}, size_{sized_
                                                                                    ? users_.size()
                                                                                    : 0}
{
}

void users_reader::read_next(target::record_span record)
{
    if (users_.read(record) < record.size()) {
        throw failure{exit_code::io_error, name_, shrank_while_read()};
    }
    ++records_read_;
}

bool users_reader::next(target::record_span record)
{
    if (sized_) {
        if (records_read_ >= record_count()) {
            return false;
        }
        read_next(record);
        return true;
    }
    // A stream that ends on a record boundary gives 0 here, and so no trailing bytes.
    const auto got = users_.read(record);
    if (got < record.size()) {
        trailing_ = got;
        return false;
    }
    ++records_read_;
    return true;
}

}  // namespace t2w
