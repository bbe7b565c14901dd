/*
 * Checks source records for what a conversion would alter, cut or read wrongly, and puts the
 * results into words. Inspection runs once for each record and once more at the end of the file,
 * and yields a kind with two numbers, `value` and `detail`, whose meaning depends on the kind. The
 * functions in `line_of` turn those numbers into text later, so each of them must read the pair in
 * the order in which the finding was built. The log at the end counts, by kind, the records
 * concerned.
 */
#include "record_findings.hpp"

#include "privilege_classes.hpp"
#include "record_files.hpp"

#include <algorithm>

namespace t2w::findings {
namespace {

// A finding that comes when `items` is full is dropped without a sign, so `count` stays a valid
// length for the array.
void add(record_findings& out, finding f)
{
    if (out.count < out.items.size()) {
        out.items[out.count++] = f;
    }
}

constexpr std::array source_texts{source::user_name, source::text_36, source::text_72,
                                  source::text_93};

bool has_row(std::int16_t privilege_class)
{
    return std::any_of(
        class_table.begin(), class_table.end(),
        [privilege_class](const class_row& row) { return row.privilege_class == privilege_class; });
}

// Bytes below 0x20 and DEL move a terminal's cursor or change its state;
// bytes from 0x80 up are letters in the boards' code pages.
constexpr bool control_byte(byte c)
{
    return c < 0x20 || c == 0x7F;
}

std::string text_name(std::int64_t offset)
{
    return offset == 0 ? "the name" : "the text at " + std::to_string(offset);
}

}  // namespace

record_findings inspect_record(source::record_view record, std::uint32_t record_length)
{
    // The unit byte of the file's first record, won back from the length it gave: the length is
    // the unit times the multiplier, so the division is exact and the result fits a byte.
    const auto first_unit = static_cast<byte>(record_length / source::unit_multiplier);
    record_findings out;

    const auto privilege_class = load_le16_signed(bytes_of<source::privilege_class>(record));
    if (!has_row(privilege_class)) {
        add(out,
            {finding_kind::class_without_row, privilege_class, default_class_values.access_level});
    }

    for (const auto& text : source_texts) {
        const auto room = record.subspan(text.offset, text.size);
        // `text_length` gives the size of the room when it finds no NUL, so equality means the
        // text is unterminated.
        if (text_length(room) == room.size()) {
            add(out, {finding_kind::text_fills_room, static_cast<std::int64_t>(text.offset),
                      static_cast<std::int64_t>(text.size)});
        }
    }

    // The target's room for this text is one byte shorter, so a 35-character
    // text loses its NUL to the first byte of the text at 93 and reads on
    // into it.  When that text is empty its NUL ends both.
    if (text_length(bytes_of<source::text_36>(record)) == source::text_36.size - 1 &&
        record[source::text_93.offset] != 0) {
        // A text of all 36 bytes does not get here, as the test is for exactly 35; the loop above
        // has reported it.
        add(out, {finding_kind::text_36_runs_on, static_cast<std::int64_t>(source::text_36.offset),
                  static_cast<std::int64_t>(source::text_93.offset)});
    }

    // The finding carries the field's offset and size, so no byte of the password reaches a
    // report.
    if (text_length(bytes_of<source::password>(record)) == source::password.size) {
        add(out,
            {finding_kind::password_fills_field, static_cast<std::int64_t>(source::password.offset),
             static_cast<std::int64_t>(source::password.size)});
    }

    // A record of 161 bytes or fewer has no unit byte. With unit 8 it ends at 160, and the zero
    // that `source_reader::read_next` leaves at 161 would be reported as differing from 8 in every
    // record.
    if (record_length > source::unit_offset && record[source::unit_offset] != first_unit) {
        add(out, {finding_kind::unit_differs, record[source::unit_offset], first_unit});
    }

    const auto name = bytes_of<source::user_name>(record);
    // Bytes after the NUL are not part of the name and are not searched. A name of 'A', 0x07, 'B',
    // 0x1B gives position 1 and count 2.
    const auto name_text = name.first(text_length(name));
    const auto first_control = std::find_if(name_text.begin(), name_text.end(), control_byte);
    if (first_control != name_text.end()) {
        add(out, {finding_kind::control_bytes_in_name, first_control - name_text.begin(),
                  std::count_if(name_text.begin(), name_text.end(), control_byte)});
    }
    return out;
}

// Kept apart from the records because a stream's trailing bytes are known only once its last read
// has come up short. Zero gives no finding.
record_findings inspect_file_end(std::uint64_t trailing, std::uint32_t record_length)
{
    record_findings out;
    if (trailing != 0) {
        add(out,
            {finding_kind::partial_record, static_cast<std::int64_t>(trailing), record_length});
    }
    return out;
}

// The summary labels quote these numbers of the record format.
static_assert(default_class_values.access_level == 10);
static_assert(source::text_36.offset == 36 && source::text_93.offset == 93);
static_assert(source::password.size == 16);
static_assert(source::unit_offset == 161);

namespace {

// "a" or "an" before a word that starts with a number, by its sound: an
// 8-byte, an 80-byte, an 11-byte, but a 20-byte, a 160-byte.
std::string with_article(const std::string& word)
{
    // The hyphen keeps longer numbers out: "11-byte" takes "an", but "110-byte" and "180-byte"
    // take "a". A leading 8 needs no such care, since 8, 80 and 800 all sound alike at the start.
    const bool vowel = word.starts_with('8') || word.starts_with("11-") || word.starts_with("18-");
    return (vowel ? "an " : "a ") + word;
}

}  // namespace

namespace line_of {

std::string class_without_row(const finding& f)
{
    return "privilege class " + std::to_string(f.value) +
           " has no row of its own; it gets the default level " + std::to_string(f.detail);
}

std::string text_fills_room(const finding& f)
{
    return text_name(f.value) + " fills its " + std::to_string(f.detail) + " bytes with no NUL";
}

std::string text_36_runs_on(const finding& f)
{
    return "the 35-character text at 36 runs into the text at " + std::to_string(f.detail);
}

std::string password_fills_field(const finding& f)
{
    return "the password fills its " + std::to_string(f.detail) + " bytes with no NUL";
}

// `value` is the unit found in this record, `detail` the one the file's length came from.
std::string unit_differs(const finding& f)
{
    return "record length unit " + std::to_string(f.value) +
           " at 161 differs from the first record's " + std::to_string(f.detail);
}

std::string control_bytes_in_name(const finding& f)
{
    return "the name holds " + std::to_string(f.detail) +
           (f.detail == 1 ? " control byte" : " control bytes") + ", the first at " +
           std::to_string(f.value);
}

std::string partial_record(const finding& f)
{
    return "a final partial record: " + trailing_bytes_reason(static_cast<std::uint64_t>(f.value),
                                                              static_cast<std::uint64_t>(f.detail));
}

// Worded to follow the file's name, which the caller supplies. `judge_source` builds this finding
// with the record count first, then the record size.
std::string wendrith_users_file(const finding& f)
{
    return "is a Wendrith Users file (" + std::to_string(f.value) +
           (f.value == 1 ? " record of " : " records of ") + std::to_string(f.detail) +
           " bytes), not a Tolvar user file: the two files may be swapped";
}

std::string unit_below_9(const finding& f)
{
    return "record length unit at offset 161 is " + std::to_string(f.value) + ": " +
           with_article(std::to_string(f.detail) + "-byte") +
           " record cannot hold its own unit byte at offset 161, so this is not a Tolvar user "
           "file";
}

}  // namespace line_of

// Kinds that were not met get a line too, with 0, so the lines keep their number and order. The
// cast needs the enumerators to run from 0 to `kind_count` - 1 without gaps.
std::vector<std::string> tally_lines(const tally& counted)
{
    std::vector<std::string> lines;
    for (std::size_t k = 0; k < kind_count; ++k) {
        const auto kind = static_cast<finding_kind>(k);
        lines.push_back(std::string{kind_key(kind)} + ": " + std::to_string(counted.of(kind)));
    }
    return lines;
}

}  // namespace t2w::findings

namespace t2w {

void finding_log::add(std::int32_t record_number, const findings::record_findings& found)
{
    for (const auto& f : found.all()) {
        auto& e = entries_[static_cast<std::size_t>(f.kind)];
        // Counts records, not findings: two unterminated texts in record 7 add one. Just the last
        // number is remembered, so all findings of a record must come before those of the next.
        // The test of `records` keeps the first record from being compared with a `last` not yet
        // set.
        if (e.records != 0 && e.last == record_number) {
            continue;
        }
        // The first `shown_records` numbers are kept for display; later records still raise the
        // count.
        if (e.records < shown_records) {
            e.first[static_cast<std::size_t>(e.records)] = record_number;
        }
        e.last = record_number;
        ++e.records;
    }
}

}  // namespace t2w
