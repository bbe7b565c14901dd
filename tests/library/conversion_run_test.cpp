// The run over in-memory streams: counting, the order of records, the
// console bytes and the source lengths that give no record length.
#include "buffered_io.hpp"
#include "conversion_run.hpp"
#include "failure.hpp"
#include "test_streams.hpp"
#include "test_support.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

namespace t2w {
namespace {

using fixture::tolvar_user;

struct run_output {
    std::int32_t count = -1;
    std::string console;
    std::vector<byte> target;
};

run_output run(std::vector<byte> source_bytes)
{
    testing::memory_source source{std::move(source_bytes)};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console console{console_out};
    run_output out;
    out.count = convert_users(source, target, console).users;
    out.console.assign(console_out.contents.begin(), console_out.contents.end());
    out.target = std::move(target.contents);
    return out;
}

std::vector<byte> expected_users(std::initializer_list<fixture::wendrith_expectation> records)
{
    std::vector<byte> all;
    for (const auto& r : records) {
        const auto bytes = fixture::expected_record(r);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

TEST(conversion_run, converts_users_in_order_and_reports_each)
{
    const auto out =
        run(fixture::layout_board({{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}}, 12));
    EXPECT_EQ(out.count, 3);
    EXPECT_EQ(out.console, "Num Users = 3\r\r\n"
                           "Converting user = Ann\r\r\n"
                           "Converting user = Bob\r\r\n"
                           "Converting user = Cy\r\r\n");
    EXPECT_EQ(out.target, expected_users({{.name = "Ann", .user_number = 1},
                                          {.name = "Bob", .user_number = 2},
                                          {.name = "Cy", .user_number = 3}}));
}

TEST(conversion_run, few_users_at_a_time_same_bytes)
{
    testing::memory_source source{fixture::layout_board(
        {{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}, {.name = "Di"}, {.name = "Ed"}}, 12)};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console console{console_out};
    user_conversion conversion{source, target, console};
    EXPECT_EQ(conversion.users(), 5);
    EXPECT_TRUE(target.contents.empty());
    std::vector<std::int32_t> progress;
    while (conversion.convert_some(2)) {
        progress.push_back(conversion.converted());
    }
    progress.push_back(conversion.converted());
    EXPECT_EQ(progress, (std::vector<std::int32_t>{2, 4, 5}));
    EXPECT_EQ(conversion.report().users, 5);
    EXPECT_EQ(std::string(console_out.contents.begin(), console_out.contents.end()),
              "Num Users = 5\r\r\n"
              "Converting user = Ann\r\r\n"
              "Converting user = Bob\r\r\n"
              "Converting user = Cy\r\r\n"
              "Converting user = Di\r\r\n"
              "Converting user = Ed\r\r\n");
    EXPECT_EQ(target.contents, expected_users({{.name = "Ann", .user_number = 1},
                                               {.name = "Bob", .user_number = 2},
                                               {.name = "Cy", .user_number = 3},
                                               {.name = "Di", .user_number = 4},
                                               {.name = "Ed", .user_number = 5}}));
}

// A writer that takes blocks of two records and may still read the last one
// given, so the run builds in two blocks and every fourth record goes into
// a slot that an earlier record filled.
class two_record_blocks final : public testing::memory_writer {
public:
    [[nodiscard]] std::size_t block_size() const override { return 2 * target::record_size; }
    [[nodiscard]] std::size_t blocks_held() const override { return 1; }
};

// Users with every text filling its room, a password, flags and a class
// are followed in the same slots by users whose texts are empty or short
// and whose other fields are zero: nothing of the earlier record survives
// in the later one.
TEST(conversion_run, a_reused_slot_keeps_no_old_bytes)
{
    const tolvar_user full{.name = std::string(36, 'N'),
                           .text_36 = std::string(36, 'C'),
                           .text_72 = std::string(21, 'P'),
                           .text_93 = std::string(19, 'M'),
                           .password = "Secret1",
                           .number_128 = 0xFFFF,
                           .mode_byte = 0x01,
                           .flags_135 = 0x10,
                           .privilege_class = 5,
                           .number_176 = 0xFFFF,
                           .number_178 = 0xFFFF,
                           .number_202 = 0xFFFFFFFF,
                           .number_206 = 0xFFFFFFFF};
    std::vector<tolvar_user> users(4, full);
    users.push_back({.name = ""});
    users.push_back({.name = "B", .text_36 = "c"});
    users.push_back({.name = "Cy", .text_72 = "5"});
    users.push_back({.name = std::string(35, 'D'), .text_93 = "m"});
    users.push_back({.name = "E"});
    testing::memory_source source{fixture::layout_board(users, 12)};
    two_record_blocks target;
    testing::memory_writer console_out;
    text_console console{console_out};
    EXPECT_EQ(convert_users(source, target, console).users, 9);

    std::vector<fixture::wendrith_expectation> expected(4,
                                                        {.name = std::string(36, 'N'),
                                                         .text_36 = std::string(21, 'P'),
                                                         .text_252 = std::string(36, 'C'),
                                                         .text_287 = std::string(19, 'M'),
                                                         .number_558 = 0xFFFF,
                                                         .number_586 = 0xFFFF,
                                                         .number_598 = 0xFFFFFFFF,
                                                         .number_602 = 0xFFFFFFFF,
                                                         .number_678 = 0xFFFF,
                                                         .access_level = 60,
                                                         .first_time_limit = 1440,
                                                         .second_time_limit = 1440,
                                                         .quota = 30000,
                                                         .flags_642 = 0x2F,
                                                         .flags_645 = 0x01,
                                                         .password_digest = 0xA8347A85,
                                                         .reversed_password_digest = 0x073F5C08});
    expected.push_back({.name = ""});
    expected.push_back({.name = "B", .text_252 = "c"});
    expected.push_back({.name = "Cy", .text_36 = "5"});
    expected.push_back({.name = std::string(35, 'D'), .text_287 = "m"});
    expected.push_back({.name = "E"});
    std::vector<byte> all;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i].user_number = static_cast<std::int32_t>(i + 1);
        const auto bytes = fixture::expected_record(expected[i]);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(target.contents, all);
}

TEST(conversion_run, prints_names_as_stored_within_their_room)
{
    const auto full = std::string(36, 'W');
    const auto out = run(fixture::layout_board(
        {{.name = "Li\nne"}, {.name = full, .text_72 = "555"}, {.name = ""}}, 12));
    EXPECT_EQ(out.console, "Num Users = 3\r\r\n"
                           "Converting user = Li\r\nne\r\r\n"
                           "Converting user = " +
                               full +
                               "\r\r\n"
                               "Converting user = \r\r\n");
}

struct count_case {
    const char* label;
    unsigned unit;
    std::size_t size;  // bytes of the source file
    std::int32_t count;
};

void PrintTo(const count_case& c, std::ostream* os)
{
    *os << c.label;
}

class user_count : public ::testing::TestWithParam<count_case> {};

TEST_P(user_count, size_over_record_length)
{
    const auto& c = GetParam();
    auto board =
        fixture::layout_board(std::vector<tolvar_user>(20, tolvar_user{.name = "U"}), c.unit);
    board.resize(c.size);
    const auto out = run(board);
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.console.substr(0, out.console.find('\r')),
              "Num Users = " + std::to_string(c.count));
    EXPECT_EQ(out.target.size(), static_cast<std::size_t>(c.count) * 1266);
}

INSTANTIATE_TEST_SUITE_P(, user_count,
                         ::testing::Values(count_case{"exactly_ten", 9, 1800, 10},
                                           count_case{"ten_and_a_part", 9, 1899, 10},
                                           count_case{"one_record", 12, 240, 1},
                                           count_case{"three_and_a_half", 12, 840, 3},
                                           count_case{"shorter_than_a_record", 12, 200, 0},
                                           count_case{"just_the_unit_byte", 12, 162, 0},
                                           count_case{"unit_13", 13, 260 * 3 + 259, 3}),
                         testing::by_label{});

TEST(conversion_run, long_records_are_read_from_their_start)
{
    // 5100-byte records: only the first 240 bytes of each are used, and the
    // next record starts 5100 bytes on.
    const auto board = fixture::layout_board(
        {{.name = "First", .number_206 = 6}, {.name = "Second", .number_206 = 7}}, 255);
    const auto out = run(board);
    EXPECT_EQ(out.target, expected_users({{.name = "First", .user_number = 1, .number_602 = 6},
                                          {.name = "Second", .user_number = 2, .number_602 = 7}}));
}

TEST(conversion_run, record_length_from_first_record)
{
    auto board = fixture::layout_board({{.name = "One"}, {.name = "Two"}}, 12);
    board[240 + 161] = 5;  // a disagreeing unit in record 2 is just a byte
    const auto out = run(board);
    EXPECT_EQ(out.count, 2);
    EXPECT_EQ(out.target, expected_users({{.name = "One", .user_number = 1},
                                          {.name = "Two", .user_number = 2}}));
}

TEST(conversion_run, short_records_leave_fields_zero)
{
    // 180-byte records end inside nothing the converter reads but the
    // numbers at 202 and 206; record 2's bytes must not leak into record 1.
    const auto board =
        fixture::layout_board({{.name = "A", .number_178 = 1}, {.name = "B", .number_178 = 2}}, 9);
    const auto out = run(board);
    EXPECT_EQ(out.target, expected_users({{.name = "A", .user_number = 1, .number_678 = 1},
                                          {.name = "B", .user_number = 2, .number_678 = 2}}));
}

struct unusable_case {
    const char* label;
    std::vector<byte> source;
};

void PrintTo(const unusable_case& c, std::ostream* os)
{
    *os << c.label;
}

class unusable_length : public ::testing::TestWithParam<unusable_case> {};

std::string last_reason;

// Runs `source` through a run that must fail; returns what it wrote.
run_output failed_run(record_source& source, exit_code expected)
{
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console console{console_out};
    try {
        convert_users(source, target, console);
        ADD_FAILURE() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), expected);
        EXPECT_EQ(f.object(), "user.bbs");
        last_reason = f.reason();
    }
    run_output out;
    out.console.assign(console_out.contents.begin(), console_out.contents.end());
    out.target = std::move(target.contents);
    return out;
}

TEST_P(unusable_length, writes_nothing)
{
    testing::memory_source source{GetParam().source};
    const auto out = failed_run(source, exit_code::data_error);
    EXPECT_TRUE(out.target.empty());
    EXPECT_TRUE(out.console.empty());
}

INSTANTIATE_TEST_SUITE_P(
    , unusable_length,
    ::testing::Values(unusable_case{"empty", {}},
                      unusable_case{"hundred_bytes", std::vector<byte>(100, 7)},
                      unusable_case{"one_short_of_the_unit", std::vector<byte>(161, 7)},
                      unusable_case{"unit_zero", std::vector<byte>(4800, 0)}),
    testing::by_label{});

// A source that claims more bytes than it yields, as a file does that
// shrinks while it is read.
class shrinking_source : public testing::memory_source {
public:
    using memory_source::memory_source;
    std::uint64_t size() override { return memory_source::size() + 240; }
};

TEST(conversion_run, a_source_that_ends_early_is_an_io_error)
{
    shrinking_source source{fixture::layout_board({{.name = "Only"}}, 12)};
    const auto out = failed_run(source, exit_code::io_error);
    EXPECT_EQ(out.console, "Num Users = 2\r\r\nConverting user = Only\r\r\n");
    EXPECT_EQ(out.target, expected_users({{.name = "Only"}}));
}

// Taken a few users at a time, the calls up to the user before the missing
// one convert and print their users without a failure; the next call fails,
// with the records built before it passed on.
TEST(conversion_run, taken_in_pieces_fails_at_the_missing_user)
{
    shrinking_source source{
        fixture::layout_board({{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}}, 12)};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console console{console_out};
    user_conversion conversion{source, target, console};
    EXPECT_TRUE(conversion.convert_some(2));
    EXPECT_TRUE(conversion.convert_some(1));
    EXPECT_EQ(conversion.converted(), 3);
    EXPECT_EQ(std::string(console_out.contents.begin(), console_out.contents.end()),
              "Num Users = 4\r\r\n"
              "Converting user = Ann\r\r\n"
              "Converting user = Bob\r\r\n"
              "Converting user = Cy\r\r\n");
    try {
        conversion.convert_some(1);
        ADD_FAILURE() << "no failure";
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::io_error);
        EXPECT_EQ(f.object(), "user.bbs");
    }
    EXPECT_EQ(conversion.converted(), 3);
    EXPECT_EQ(target.contents, expected_users({{.name = "Ann", .user_number = 1},
                                               {.name = "Bob", .user_number = 2},
                                               {.name = "Cy", .user_number = 3}}));
}

// The page hands the run a user.bbs whose bytes arrive as it converts: a
// call for some users reads no record past the last of them, so the next
// users are read when their bytes are there.
TEST(conversion_run, a_call_reads_no_record_past_its_users)
{
    const auto board =
        fixture::layout_board({{.name = "Ann"}, {.name = "Bob"}, {.name = "Cy"}}, 12);
    ASSERT_EQ(board.size() % 3, 0U);
    const auto record_length = static_cast<std::ptrdiff_t>(board.size() / 3);
    // Ann has arrived; Bob and Cy not yet.
    std::vector<byte> arrived(board.begin(), board.begin() + record_length);
    arrived.resize(board.size(), byte{0});
    t2w::memory_source source{arrived};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console console{console_out};
    user_conversion conversion{source, target, console};
    EXPECT_TRUE(conversion.convert_some(1));
    std::copy(board.begin(), board.end(), arrived.begin());
    EXPECT_FALSE(conversion.convert_some(2));
    EXPECT_EQ(target.contents, expected_users({{.name = "Ann", .user_number = 1},
                                               {.name = "Bob", .user_number = 2},
                                               {.name = "Cy", .user_number = 3}}));
}

// A file read through the buffer the hosts read files through, each read
// getting at most `piece` bytes, as a read may: the records then start and
// end anywhere in the buffer, some of them across its end.
class piecewise_file final : public buffered_source {
public:
    piecewise_file(std::vector<byte> bytes, std::size_t piece)
        : buffered_source{"user.bbs", false}, bytes_{std::move(bytes)}, piece_{piece}
    {
    }
    std::uint64_t size() override { return bytes_.size(); }

private:
    std::size_t fetch(std::uint64_t offset, std::span<byte> out) override
    {
        const auto at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
        const auto take = std::min({out.size(), bytes_.size() - at, piece_});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), take, out.begin());
        return take;
    }
    std::vector<byte> bytes_;
    std::size_t piece_;
};

struct piece_case {
    const char* label;
    unsigned unit;
    std::size_t piece;
};

void PrintTo(const piece_case& c, std::ostream* os)
{
    *os << c.label;
}

class read_in_pieces : public ::testing::TestWithParam<piece_case> {};

// The run takes a record where it lies in the read buffer when the buffer
// holds it with 240 bytes from its start, and copies it otherwise.  The
// bytes that follow a record shorter than those 240 are the next user's
// name, none of them zero: a record must still come out as from zeros past
// its end (the numbers at 202 and 206 of 180- and 200-byte records), and
// each record with its own bytes wherever the reads ended, the buffer
// filled anew under neither a record in place nor one read ahead.
TEST_P(read_in_pieces, whole_records)
{
    const auto& c = GetParam();
    std::vector<tolvar_user> users;
    std::vector<fixture::wendrith_expectation> expected;
    std::string console = "Num Users = 7\r\r\n";
    for (std::uint32_t i = 1; i <= 7; ++i) {
        const std::string name = "Wilhelmina-Zabriskie-Montgomery-" + std::to_string(i);
        users.push_back({.name = name,
                         .number_178 = static_cast<std::uint16_t>(i),
                         .number_202 = 0x01020304U * i,
                         .number_206 = 0x0A0B0C0DU + i});
        const bool has_202 = fixture::record_length(c.unit) >= 210;
        expected.push_back({.name = name,
                            .user_number = static_cast<std::int32_t>(i),
                            .number_598 = has_202 ? 0x01020304U * i : 0,
                            .number_602 = has_202 ? 0x0A0B0C0DU + i : 0,
                            .number_678 = i});
        console += "Converting user = " + name + "\r\r\n";
    }
    piecewise_file source{fixture::layout_board(users, c.unit), c.piece};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console text{console_out};
    EXPECT_EQ(convert_users(source, target, text).users, 7);
    EXPECT_EQ(std::string(console_out.contents.begin(), console_out.contents.end()), console);
    std::vector<byte> all;
    for (const auto& e : expected) {
        const auto bytes = fixture::expected_record(e);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(target.contents, all);
}

INSTANTIATE_TEST_SUITE_P(, read_in_pieces,
                         ::testing::Values(piece_case{"unit_9_whole_file", 9, 1 << 16},
                                           piece_case{"unit_9_a_record_a_read", 9, 180},
                                           piece_case{"unit_10_whole_file", 10, 1 << 16},
                                           piece_case{"unit_10_ends_on_record_ends", 10, 400},
                                           piece_case{"unit_10_next_window_cut", 10, 500},
                                           piece_case{"unit_10_short_reads", 10, 150},
                                           piece_case{"unit_12_ends_on_record_ends", 12, 480},
                                           piece_case{"unit_13_skips_past_240", 13, 700},
                                           piece_case{"unit_255_a_record_a_read", 255, 5100}),
                         testing::by_label{});

// Records shorter than 180 bytes (a board converted with --force) end
// before the numbers at 176 and 178, and are copied before they are
// translated, even where the read buffer holds them: those numbers come out
// as zero, never as the bytes that follow the record (the next user's name
// here).  The record length unit at 161 of 160-byte records is the second
// name's byte 1.
TEST(conversion_run, records_under_180_bytes_end_in_zeros)
{
    std::string name(30, 'N');
    name[1] = 8;
    piecewise_file source{fixture::layout_board({{.name = "A", .number_178 = 1},
                                                 {.name = name, .number_178 = 2},
                                                 {.name = name, .number_178 = 3}},
                                                8),
                          1 << 16};
    testing::memory_writer target;
    testing::memory_writer console_out;
    text_console text{console_out};
    EXPECT_EQ(convert_users(source, target, text).users, 3);
    EXPECT_EQ(target.contents, expected_users({{.name = "A", .user_number = 1},
                                               {.name = name, .user_number = 2},
                                               {.name = name, .user_number = 3}}));
}

// A board too large for its user numbers, which are signed 32-bit.
class huge_source : public testing::memory_source {
public:
    using memory_source::memory_source;
    std::uint64_t size() override { return (std::uint64_t{1} << 31) * 20; }
};

TEST(conversion_run, refuses_more_users_than_numbers)
{
    std::vector<byte> first_bytes(200, 0);
    first_bytes[161] = 1;  // 20-byte records: 2^31 of them
    huge_source source{first_bytes};
    const auto out = failed_run(source, exit_code::data_error);
    EXPECT_NE(last_reason.find("more users"), std::string::npos) << last_reason;
    EXPECT_TRUE(out.target.empty());
    EXPECT_TRUE(out.console.empty());
}

}  // namespace
}  // namespace t2w
