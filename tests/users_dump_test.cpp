// users-dump as a system operator runs it: on a converted board, on hostile
// names, and on files that are not what they should be.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace t2w {
namespace {

using testing::read_file;
using testing::write_file;

// Names users-dump as the program, because run_program starts the converter when none is given.
// The child runs in dir, so relative names such as Users are found there.
testing::run_result dump(const testing::fs::path& dir, std::vector<std::string> arguments)
{
    return testing::run_program(
        dir, {.arguments = std::move(arguments), .program = testing::users_dump_path()});
}

// The raw text of a key's value in a flat JSON object: a number, true or
// false, or a string with its quotes.
std::string json_value(const std::string& line, const std::string& key)
{
    // Both quotes and the colon are part of the search, so a key that merely begins or ends with
    // the same letters does not match.
    const auto start = line.find("\"" + key + "\":");
    if (start == std::string::npos) {
        // Not a value the tests expect, so a missing key fails the comparison and says why.
        return "<missing>";
    }
    // The 3 covers the two quotes and the colon. In {"name":"Sam"} the key's quote is at 1, so the
    // value starts at 1 + 4 + 3 = 8.
    auto at = start + key.size() + 3;
    auto end = at;
    if (line[at] == '"') {
        end = at + 1;
        while (end < line.size() && line[end] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. The escapes are returned undecoded.
            end += line[end] == '\\' ? 2 : 1;
        }
        ++end;
    } else {
        // A bare value ends at the comma, or at the closing brace for the last key.
        end = line.find_first_of(",}", at);
    }
    return line.substr(at, end - at);
}

// A newline at the very end adds no empty line, so the count equals the number of JSON objects
// printed.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What the converter must make of each example user, worked out by hand
// from the class table and the flag rules.
struct example_expectation {
    std::string name;
    int level, first_limit, second_limit, quota;
    // Each is one byte as two lowercase hex digits, the way the JSON shows it.
    std::string flags_642, flags_644, flags_645, flags_646;
    bool password_set;
};

// Rows are matched by position with the records of the example board and with
// fixture::example_users(), so all three must keep the same order.
const example_expectation example_expected[] = {
    {"Sysop Sam", 100, 1440, 1440, 30000, "0f", "00", "01", "01", true},
    {"Mira Ostrander", 30, 60, 60, 5000, "0e", "80", "80", "00", true},
    {"Quentin Vale", 10, 30, 30, 200, "24", "80", "00", "01", false},
    {"Twit Newcomer", 5, 15, 5, 1, "27", "00", "00", "00", true},
    {"Ida Longnames-Cartwright-Smythe", 60, 1440, 1440, 30000, "26", "00", "81", "00", true},
    {"Ned Nine", 10, 30, 30, 200, "2f", "80", "00", "01", true},
};

TEST(users_dump, shows_the_converted_example_board)
{
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", read_file(T2W_EXAMPLE_BOARD));
    // This run converts user.bbs into the Users file that dump reads next, so nothing below means
    // anything if it fails.
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);

    const auto result = dump(dir.path(), {"--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    // Fatal on a mismatch, because the loop uses the line number to index the expectations.
    ASSERT_EQ(lines.size(), std::size(example_expected));
    const auto users = fixture::example_users();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& e = example_expected[i];
        const auto& line = lines[i];
        SCOPED_TRACE(line);
        // The name is compared with the fixture as well as with the hand-made table, which shows
        // that row i of both is the same user.
        EXPECT_EQ(json_value(line, "name"), "\"" + users[i].name + "\"");
        EXPECT_EQ(json_value(line, "name"), "\"" + e.name + "\"");
        EXPECT_EQ(json_value(line, "record"), std::to_string(i + 1));
        EXPECT_EQ(json_value(line, "user_number"), std::to_string(i + 1));
        EXPECT_EQ(json_value(line, "access_level"), std::to_string(e.level));
        EXPECT_EQ(json_value(line, "first_time_limit"), std::to_string(e.first_limit));
        EXPECT_EQ(json_value(line, "second_time_limit"), std::to_string(e.second_limit));
        EXPECT_EQ(json_value(line, "quota"), std::to_string(e.quota));
        EXPECT_EQ(json_value(line, "flags_642"), "\"" + e.flags_642 + "\"");
        EXPECT_EQ(json_value(line, "flags_644"), "\"" + e.flags_644 + "\"");
        EXPECT_EQ(json_value(line, "flags_645"), "\"" + e.flags_645 + "\"");
        EXPECT_EQ(json_value(line, "flags_646"), "\"" + e.flags_646 + "\"");
        EXPECT_EQ(json_value(line, "password_set"), e.password_set ? "true" : "false");
        // Checks the two lists against each other, not the program: password_set must be true
        // exactly where the fixture has a password.
        EXPECT_EQ(users[i].password.empty(), !e.password_set);
    }

    // The same directory still holds user.bbs, which --source dumps in place of Users. Its fields
    // are compared with the fixture that describes the board.
    const auto source = dump(dir.path(), {"--source", "--json"});
    ASSERT_EQ(source.exit_code, 0) << source.err;
    const auto source_lines = lines_of(source.out);
    ASSERT_EQ(source_lines.size(), users.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
        EXPECT_EQ(json_value(source_lines[i], "privilege_class"),
                  std::to_string(users[i].privilege_class));
        EXPECT_EQ(json_value(source_lines[i], "number_206"), std::to_string(users[i].number_206));
    }
}

TEST(users_dump, never_shows_a_password_or_its_digest)
{
    testing::scratch_dir dir;
    // A board with one known password goes through the real converter, so that both the source and
    // the converted file come from a user who has one.
    write_file(dir.path() / "user.bbs",
               fixture::layout_board({{.name = "Sam", .password = "Secret1"}}, 12));
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);
    // The four forms are Users and user.bbs, each as a table and as JSON.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--json"}, {"--source"}, {"--source", "--json"}}) {
        const auto out = dump(dir.path(), arguments).out;
        // The digests of "Secret1" are 0xA8347A85 and 0x073F5C08.
        for (const std::string secret :
             {"Secret1", "a8347a85", "A8347A85", "2821028485", "073f5c08", "121592840"}) {
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
        }
    }
}

TEST(users_dump, escapes_every_byte_outside_printable_ascii)
{
    testing::scratch_dir dir;
    // Users is written directly, without the converter, so the name reaches the dump with exactly
    // these bytes.
    write_file(dir.path() / "Users", fixture::expected_record({.name = "A\x1b\r\n\xe4\"\\"}));

    const auto table = dump(dir.path(), {});
    EXPECT_EQ(table.exit_code, 0);
    // In the table a control or high byte becomes \x and two hex digits, while the quote and the
    // backslash stay as they are. The space at the end shows that nothing more was added to the
    // name.
    EXPECT_NE(table.out.find("A\\x1b\\x0d\\x0a\\xe4\"\\ "), std::string::npos) << table.out;
    for (const char c : table.out) {
        const auto b = static_cast<unsigned char>(c);
        // The newline between rows is the only control byte allowed. Through unsigned char, 0xe4
        // is reported as 228, where a signed char would give -28.
        EXPECT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7F)) << "raw byte " << int{b};
    }

    const auto json = dump(dir.path(), {"--json"});
    EXPECT_EQ(json_value(json.out, "name"), "\"A\\u001b\\u000d\\u000a\\u00e4\\\"\\\\\"");
}

// One run of users-dump and what it must give back. With no arguments it reads Users from the
// run's directory.
struct bad_input_row {
    const char* label;
    std::vector<unsigned char> users;  // written as Users unless empty
    std::vector<std::string> arguments;
    // The rows use 0 for help, 64 for a bad command line, 65 for bad data and 66 for a file that
    // is not there.
    int exit_code;
    std::string stdout_holds;  // text the output must contain ("" for none)
    // Only searched for, so an empty string here accepts anything on standard error.
    std::string stderr_holds;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row in
// place of the struct's raw bytes.
void PrintTo(const bad_input_row& c, std::ostream* os)
{
    *os << c.label;
}

// Two whole records and 100 bytes of a third. The trailing_bytes row expects the name Two on
// standard output as well as the complaint, so whole records are still shown before exit code 65.
std::vector<unsigned char> two_records_and_100_bytes()
{
    auto bytes = fixture::expected_record({.name = "One"});
    const auto second = fixture::expected_record({.name = "Two", .user_number = 2});
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.resize(bytes.size() + 100, 0x33);
    return bytes;
}

class users_dump_bad_input : public ::testing::TestWithParam<bad_input_row> {};

TEST_P(users_dump_bad_input, exits_with_its_code)
{
    const auto& c = GetParam();
    testing::scratch_dir dir;
    // A row without bytes leaves the directory without a Users file, which is the condition
    // missing_default tests.
    if (!c.users.empty()) {
        write_file(dir.path() / "Users", c.users);
    }
    const auto result = dump(dir.path(), c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_NE(result.out.find(c.stdout_holds), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.stderr_holds), std::string::npos) << result.err;
    // Searching for an empty string succeeds in any output, so a row that expects none needs this
    // exact comparison.
    if (c.stdout_holds.empty()) {
        EXPECT_EQ(result.out, "");
    }
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Rows that test a bad option supply a one-byte Users, so a missing file cannot
// be the reason for the failure.
INSTANTIATE_TEST_SUITE_P(
    rows, users_dump_bad_input,
    ::testing::Values(bad_input_row{"trailing_bytes",
                                    two_records_and_100_bytes(),
                                    {},
                                    65,
                                    "Two",
                                    "users-dump: Users: 100 trailing bytes"},
                      bad_input_row{"missing_file",
                                    {},
                                    {"nothing-here"},
                                    66,
                                    "",
                                    "users-dump: nothing-here: No such file or directory\n"},
                      bad_input_row{"missing_default", {}, {}, 66, "", "users-dump: Users: "},
                      bad_input_row{
                          "unknown_option", {1}, {"--frobnicate"}, 64, "", "usage: users-dump"},
                      bad_input_row{"source_without_record_length",
                                    std::vector<unsigned char>(100, 1),
                                    {"--source", "Users"},
                                    65,
                                    "",
                                    "users-dump: Users: shorter than 162"},
                      bad_input_row{"help", {}, {"--help"}, 0, "usage: users-dump", ""},
                      // Names and option words on standard error are shown
                      // safely, so they cannot drive a terminal.
                      bad_input_row{"hostile_file_name_on_stderr",
                                    {},
                                    {"\x1b[31mred\\\r\xff"},
                                    66,
                                    "",
                                    "users-dump: \\x1b[31mred\\\\\\x0d\\xff: No such file or "
                                    "directory\n"},
                      bad_input_row{"hostile_option_on_stderr",
                                    {1},
                                    {"--\x1b]0;title\x07"},
                                    64,
                                    "",
                                    "users-dump: --\\x1b]0;title\\x07: unknown option\n"}),
    testing::by_label{});

}  // namespace
}  // namespace t2w
