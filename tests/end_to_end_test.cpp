// The built program in a scratch directory: exact console bytes and the
// whole Users file.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

namespace t2w {
namespace {

using testing::read_file;
using testing::write_file;

// The message itself ends in "\r\n"; the console puts one more carriage return before the line
// feed, which makes the "\r\r\n" expected throughout these tests.
constexpr std::string_view banner =
    "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";

// Joins the expected records in list order with nothing before, between or after them, so an empty
// list stands for an empty Users file.
std::vector<unsigned char> records(std::initializer_list<fixture::wendrith_expectation> list)
{
    std::vector<unsigned char> all;
    for (const auto& r : list) {
        const auto bytes = fixture::expected_record(r);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

// Lays out a source file and takes `cut` bytes off its end, to leave the last record incomplete.
// `cut` must not exceed the size of the board, or the unsigned subtraction wraps round to a huge
// size.
std::vector<unsigned char> board_of(std::initializer_list<fixture::tolvar_user> users,
                                    unsigned unit, std::size_t cut = 0)
{
    auto board = fixture::layout_board(users, unit);
    board.resize(board.size() - cut);
    return board;
}

// A run over a source and, where given, an old Users, with the exact console
// bytes and the whole Users it must leave.
struct conversion_case {
    // Identifies the case in test output. GoogleTest allows only letters, digits and underscores
    // in the name of a parameterized test and wants each name once, so labels should keep to that.
    const char* label;
    std::vector<unsigned char> source;
    // Without a value no Users file exists before the run, which is not the same as an empty
    // vector: that would create an empty file.
    std::optional<std::vector<unsigned char>> old_users;
    std::vector<std::string> arguments;
    std::string out;
    std::vector<unsigned char> users;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// conversion_case. Without it a failing case would be shown as a dump of the object's raw bytes.
void PrintTo(const conversion_case& c, std::ostream* os)
{
    *os << c.label;
}

// The announced count is taken from the number of names, so the two cannot disagree: "Ann" and
// "Bob" give "Num Users = 2" and then one line for each, in that order.
std::string console_of(std::initializer_list<std::string_view> names)
{
    std::string out =
        std::string{banner} + "Num Users = " + std::to_string(names.size()) + "\r\r\n";
    for (const auto name : names) {
        out.append("Converting user = ").append(name).append("\r\r\n");
    }
    return out;
}

// Members left out of a case keep their defaults: no old Users file and no arguments. Two cases
// start from an old file larger than the result, 5000 bytes against none and three times 1266
// bytes against one record, so a converter that overwrote without shortening would fail them. In
// the last case "--" ends the options, so the "--help" after it must not print the help.
const conversion_case conversion_cases[] = {
    {.label = "several_users_in_order",
     .source = board_of({{.name = "Ann", .text_36 = "Oslo", .privilege_class = 2},
                         {.name = "Bob", .password = "abc"},
                         {.name = "Cy", .text_93 = "Mac", .mode_byte = 1}},
                        12),
     .out = console_of({"Ann", "Bob", "Cy"}),
     // The digest of "cba", 0xB1F649F5, plus the length 3 goes to 1184.
     .users = records({{.name = "Ann",
                        .text_252 = "Oslo",
                        .user_number = 1,
                        .access_level = 30,
                        .first_time_limit = 60,
                        .second_time_limit = 60,
                        .quota = 5000},
                       {.name = "Bob",
                        .user_number = 2,
                        .password_digest = 0x5C7CFCB7,
                        .reversed_password_digest = 0xB1F649F8},
                       {.name = "Cy", .text_287 = "Mac", .user_number = 3, .flags_642 = 0x2F}})},
    // 3.5 records of 200 bytes: the half record is ignored.
    {.label = "final_half_record_ignored",
     .source = board_of({{.name = "A"}, {.name = "B"}, {.name = "C"}, {.name = "D"}}, 10, 100),
     .out = console_of({"A", "B", "C"}),
     .users = records({{.name = "A", .user_number = 1},
                       {.name = "B", .user_number = 2},
                       {.name = "C", .user_number = 3}})},
    {.label = "source_shorter_than_one_record",
     .source = board_of({{.name = "A"}}, 12, 40),
     .old_users = std::vector<unsigned char>(5000, 0x5A),
     .out = std::string{banner} + "Num Users = 0\r\r\n",
     .users = {}},
    {.label = "no_stale_bytes_of_a_larger_old_file",
     .source = board_of({{.name = "Solo"}}, 12),
     .old_users = std::vector<unsigned char>(std::size_t{3} * 1266, 0x5A),
     .out = console_of({"Solo"}),
     .users = records({{.name = "Solo"}})},
    {.label = "arguments_after_the_options_are_ignored",
     .source = board_of({{.name = "A"}}, 12),
     .arguments = {"--", "--help", "x"},
     .out = console_of({"A"}),
     .users = records({{.name = "A"}})},
};

class conversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(conversion, writes_exactly_the_expected_bytes)
{
    const auto& c = GetParam();
    testing::scratch_dir dir;
    // The directory is new for each case, so the source and the optional old Users are all that
    // the program finds there.
    write_file(dir.path() / "user.bbs", c.source);
    if (c.old_users) {
        write_file(dir.path() / "Users", *c.old_users);
    }
    const auto result = testing::run_program(dir.path(), {.arguments = c.arguments});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    // The whole file is compared, length included, so leftover bytes after the last record fail
    // the test too.
    EXPECT_EQ(read_file(dir.path() / "Users"), c.users);
    // Exactly these two names may remain; a temporary file left behind by the program would show
    // up here.
    EXPECT_EQ(testing::listing(dir.path()), (std::vector<std::string>{"Users", "user.bbs"}));
}

INSTANTIATE_TEST_SUITE_P(cases, conversion, ::testing::ValuesIn(conversion_cases),
                         testing::by_label{});

// The file layer reads through a 64 KiB buffer: records of every length
// must come out right across its refills, long ones read in part.
class record_lengths : public ::testing::TestWithParam<unsigned> {};

// Writes 400 users, each with its own name and number, so that a record shifted, lost or read
// twice shows up as a difference. For a sense of scale, records of 200 bytes would make 80,000
// bytes, more than the 65,536 of one buffer.
TEST_P(record_lengths, convert_every_record_across_buffer_refills)
{
    const unsigned unit = GetParam();
    std::vector<fixture::tolvar_user> users;
    std::vector<unsigned char> expected;
    // The 400 in this text has to match the bound of the loop below.
    std::string console = std::string{banner} + "Num Users = 400\r\r\n";
    for (std::uint16_t n = 1; n <= 400; ++n) {
        const auto name = "User " + std::to_string(n);
        users.push_back({.name = name, .number_178 = n});
        // The expected user number is the position in the file, counted from 1. The same n is also
        // put into number_178 of the source and must come out as number_678.
        const auto record =
            fixture::expected_record({.name = name, .user_number = n, .number_678 = n});
        expected.insert(expected.end(), record.begin(), record.end());
        console += "Converting user = " + name + "\r\r\n";
    }
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", fixture::layout_board(users, unit));
    const auto result = testing::run_program(dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, console);
    EXPECT_EQ(read_file(dir.path() / "Users"), expected);
}

// Each value is a unit handed to layout_board, which sets the length of the source records.
INSTANTIATE_TEST_SUITE_P(units, record_lengths, ::testing::Values(9U, 12U, 13U, 100U, 255U));

// A valid source lies ready, so a program that went on to convert would replace the three bytes of
// Users and be caught.
TEST(end_to_end, help_and_version_touch_no_file)
{
    for (const std::string option : {"--help", "-h", "--version"}) {
        testing::scratch_dir dir;
        write_file(dir.path() / "user.bbs", fixture::layout_board({{.name = "A"}}, 12));
        write_file(dir.path() / "Users", {1, 2, 3});
        // The operand comes first on purpose: it must not keep the option after it from being
        // read.
        const auto result = testing::run_program(dir.path(), {.arguments = {"extra", option}});
        EXPECT_EQ(result.exit_code, 0) << option;
        // The banner begins with this word, so its absence shows that no conversion was announced.
        EXPECT_EQ(result.out.find("Really"), std::string::npos) << option;
        EXPECT_EQ(read_file(dir.path() / "Users"), (std::vector<unsigned char>{1, 2, 3})) << option;
        if (option == "--version") {
            // Searching backwards from position 0 can match only at the very start, so this tests
            // that the output begins with the program's name.
            EXPECT_EQ(result.out.rfind("tolvar2wendrith ", 0), 0U);
        } else {
            EXPECT_NE(result.out.find("74"), std::string::npos);
        }
    }
}

// GNU's --version layout: the name and version, the copyright, the licence.
TEST(end_to_end, version_is_three_lines_for_both_programs)
{
    const std::pair<std::string, std::string> programs[] = {
        {"tolvar2wendrith", testing::converter_path()}, {"users-dump", testing::users_dump_path()}};
    for (const auto& [name, path] : programs) {
        testing::scratch_dir dir;
        const auto result =
            testing::run_program(dir.path(), {.arguments = {"--version"}, .program = path});
        EXPECT_EQ(result.exit_code, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        // The version macro must expand to a string literal, since it is joined with its
        // neighbours at compile time. The comparison covers the whole output, so an additional
        // line fails it.
        EXPECT_EQ(result.out, name + " " T2W_PROJECT_VERSION "\n"
                                     "Copyright (C) 2026 the tolvar2wendrith authors\n"
                                     "License: MIT\n");
        // The directory starts out empty, and asking for the version must not create a Users file
        // or anything else in it.
        EXPECT_TRUE(testing::listing(dir.path()).empty()) << name;
    }
}

}  // namespace
}  // namespace t2w
