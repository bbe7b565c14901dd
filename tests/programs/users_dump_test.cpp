// users-dump as a system operator runs it: on a converted board, on hostile
// names, and on files that are not what they should be.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

using testing::read_file;
using testing::write_file;

// Runs users-dump in dir and returns its exit code, standard output and standard error. A plain
// testing::run_program(dir) starts the converter instead, so a test that needs a Users file calls
// that first and this afterwards.
testing::run_result dump(const testing::fs::path& dir, std::vector<std::string> arguments)
{
    return testing::run_program(
        dir, {.arguments = std::move(arguments), .program = testing::users_dump_path()});
}

// The raw text of a key's value in a flat JSON object: a number, true or
// false, or a string with its quotes.
std::string json_value(const std::string& line, const std::string& key)
{
    // The closing quote and the colon are part of what is searched for, so "quota" does not match
    // "quota_618" and "access_level" does not match "access_level_626". The value has to follow
    // the colon with no space between.
    const auto start = line.find("\"" + key + "\":");
    if (start == std::string::npos) {
        // An absent key reads as a text that no JSON value can equal, since a string would carry
        // its quotes, so a comparison with an expected value fails and prints the reason.
        return "<missing>";
    }
    // Skips the key, its two quotes and the colon: for "name" that is 4 + 3 = 7 characters.
    const auto at = start + key.size() + 3;
    std::size_t end = 0;
    if (line[at] == '"') {
        end = at + 1;
        while (end < line.size() && line[end] != '"') {
            end += line[end] == '\\' ? 2 : 1;
        }
        // Moves past the closing quote, so that the quotes are part of the result and the callers
        // compare with them.
        ++end;
    } else {
        // A bare value ends at the next comma or closing brace, which suffices because the objects
        // are flat and a number, true or false contains neither.
        end = line.find_first_of(",}", at);
    }
    return line.substr(at, end - at);
}

// Splits at line feeds. The line feed that ends the last row adds no empty element, so the size is
// the number of rows, with the heading line counted for a table.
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
    // The name is repeated here so that the test can check this table against the fixture's list
    // of users and notice when the two are in a different order.
    std::string name;
    int level, first_limit, second_limit, quota;
    // Each flag byte is written as the two lower-case hexadecimal digits that the JSON form shows.
    std::string flags_642, flags_644, flags_645, flags_646;
    bool password_set;
};

// The rows are in record order: index i describes record i + 1. A change to the example board or
// to the conversion rules has to be worked out again here by hand, since nothing in this table is
// computed.
const example_expectation example_expected[] = {
    {"Sysop Sam", 100, 1440, 1440, 30000, "0f", "00", "01", "01", true},
    {"Mira Ostrander", 30, 60, 60, 5000, "0e", "80", "80", "00", true},
    {"Quentin Vale", 10, 30, 30, 200, "24", "80", "00", "01", false},
    {"Twit Newcomer", 5, 15, 5, 1, "27", "00", "00", "00", true},
    {"Ida Longnames-Cartwright-Smythe", 60, 1440, 1440, 30000, "26", "00", "81", "00", true},
    {"Ned Nine", 10, 30, 30, 200, "2f", "80", "00", "01", true},
};

// Converts the example board, then shows both sides of the conversion in JSON. Users is held
// against the hand-made table and the source against the fixture's own users, so an error in
// either the converter or the dump shows up as a differing value.
TEST(users_dump, shows_the_converted_example_board)
{
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", read_file(T2W_EXAMPLE_BOARD));
    // users-dump reads the Users file that this run writes, so the test stops here if the
    // conversion fails.
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);

    const auto result = dump(dir.path(), {"--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    // Fatal, because the loop below uses i to index example_expected and users as well as lines.
    ASSERT_EQ(lines.size(), std::size(example_expected));
    const auto users = fixture::example_users();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& e = example_expected[i];
        const auto& line = lines[i];
        SCOPED_TRACE(line);
        // The name is compared with the fixture and with the table, which ties both lists to the
        // same order before the other values are compared.
        EXPECT_EQ(json_value(line, "name"), "\"" + users[i].name + "\"");
        EXPECT_EQ(json_value(line, "name"), "\"" + e.name + "\"");
        EXPECT_EQ(json_value(line, "record"), std::to_string(i + 1));
        // The converter numbers the users by their position, so the user number equals the record
        // number on this board.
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
        // Checks the table itself: password_set has to be true for just those users whose fixture
        // password is not empty.
        EXPECT_EQ(users[i].password.empty(), !e.password_set);
    }

    // With --source and no file name the tool reads user.bbs, so one folder serves both dumps.
    const auto source = dump(dir.path(), {"--source", "--json"});
    ASSERT_EQ(source.exit_code, 0) << source.err;
    const auto source_lines = lines_of(source.out);
    ASSERT_EQ(source_lines.size(), users.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
        // The class is a field of the source; in Users it shows up as what the class table makes
        // of it, such as the access level, the time limits and the quota.
        EXPECT_EQ(json_value(source_lines[i], "privilege_class"),
                  std::to_string(users[i].privilege_class));
        // The same value under the same key as in the Users JSON.
        EXPECT_EQ(json_value(source_lines[i], "number_206_to_602"),
                  std::to_string(users[i].number_206));
        EXPECT_EQ(json_value(source_lines[i], "number_206_to_602"),
                  json_value(lines[i], "number_206_to_602"));
    }
}

// Goes through the table and the JSON form of both files, because the source holds the password as
// text while Users holds two digests of it, and none of the four outputs may show either.
TEST(users_dump, never_shows_a_password_or_its_digest)
{
    testing::scratch_dir dir;
    // The 12 is the record length unit. A unit stands for 20 bytes, so these records are 12 * 20 =
    // 240 bytes long.
    write_file(dir.path() / "user.bbs",
               fixture::layout_board({{.name = "Sam", .password = "Secret1"}}, 12));
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);
    // The empty list asks for the plain table of Users; the other three add JSON, the source, and
    // both.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {}, {"--json"}, {"--source"}, {"--source", "--json"}}) {
        const auto out = dump(dir.path(), arguments).out;
        // The digests of "Secret1" are 0xA8347A85 and 0x073F5C08.
        for (const std::string secret :
             {"Secret1", "a8347a85", "A8347A85", "2821028485", "073f5c08", "121592840"}) {
            // The output is added to the message, so a failure tells which form and which field
            // gave the value away.
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
        }
    }
}

// The record is written straight into Users without the converter, so the bytes of the name reach
// users-dump just as given here. The name mixes control bytes, a byte above 0x7F, a quote and a
// backslash.
TEST(users_dump, escapes_every_byte_outside_printable_ascii)
{
    testing::scratch_dir dir;
    write_file(dir.path() / "Users", fixture::expected_record({.name = "A\x1b\r\n\xe4\"\\"}));

    const auto table = dump(dir.path(), {});
    EXPECT_EQ(table.exit_code, 0);
    // The backslash is doubled, so that no byte reads as another.
    EXPECT_NE(table.out.find("A\\x1b\\x0d\\x0a\\xe4\"\\\\ "), std::string::npos) << table.out;
    // Checks the whole output and not just the name, so a raw byte in any other column or in the
    // heading fails too. The line feed between rows is the one control byte allowed.
    for (const char c : table.out) {
        // Plain char may be signed, and then 0xE4 would be negative; the cast gives the range test
        // and the message a value from 0 to 255.
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (b >= 0x20 && b < 0x7F)) << "raw byte " << int{b};
    }

    const auto json = dump(dir.path(), {"--json"});
    EXPECT_EQ(json_value(json.out, "name"), "\"A\\u001b\\u000d\\u000a\\u00e4\\\"\\\\\"");
}

// Flips the lowest bit, so the byte is sure to differ and moves by just one: 30 becomes 31, 'S'
// becomes 'R', 0x0f becomes 0x0e. The verify cases quote these results in their expected messages.
std::vector<unsigned char> with_byte_changed(std::vector<unsigned char> bytes, std::size_t at)
{
    // Checked access: an offset past the end throws, so a wrong offset in a test case cannot go
    // unnoticed.
    bytes.at(at) ^= 0x01;
    return bytes;
}

// Takes the first list by value and returns the longer copy, so that a loop can build a file
// record by record with users = appended(users, next).
std::vector<unsigned char> appended(std::vector<unsigned char> bytes,
                                    const std::vector<unsigned char>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// Gives 2 * 1266 + 100 = 2632 bytes: two whole records and a partial one. The tests use it to see
// that the whole records are shown, that the rest is reported, and that no hint about the kind of
// file follows.
std::vector<unsigned char> two_records_and_100_bytes()
{
    auto bytes = fixture::expected_record({.name = "One"});
    const auto second = fixture::expected_record({.name = "Two", .user_number = 2});
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.resize(bytes.size() + 100, 0x33);
    return bytes;
}

// A scratch folder holding the example board and its conversion.
void convert_example_board(const testing::fs::path& dir)
{
    write_file(dir / "user.bbs", read_file(T2W_EXAMPLE_BOARD));
    // A fatal GoogleTest check may stand only in a function that returns void, which is why this
    // helper hands nothing back.
    ASSERT_EQ(testing::run_program(dir).exit_code, 0);
}

// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count. It counts bytes, so it lines up columns just for ASCII text.
std::string padded(const std::string& text, std::size_t width)
{
    return text + std::string(width - text.size(), ' ');
}

// The narrow table fits an 80-column console: record 7, name 25 (cut with
// '>'), user 7, level 5, limits 4, quota 5, the four flag bytes 11, pw 3,
// one space between: 79 columns.
TEST(users_dump, table_fits_80_columns_and_cuts_a_long_name)
{
    testing::scratch_dir dir;
    convert_example_board(dir.path());
    // This output is compared as one whole text, so the test fixes the heading, the alignment, the
    // order of the columns and the line feed after the last row together.
    const auto result = dump(dir.path(), {});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Ida's 31 characters do not fit in 25 columns: 24 of them stay and '>' takes the last column.
    // The numbers and the pw column are aligned to the right, so "no" has one more space before it
    // than "yes".
    EXPECT_EQ(result.out,
              " record name                         user level lim1 lim2 quota flags        pw\n"
              "      1 Sysop Sam                       1   100 1440 1440 30000 0f 00 01 01 yes\n"
              "      2 Mira Ostrander                  2    30   60   60  5000 0e 80 80 00 yes\n"
              "      3 Quentin Vale                    3    10   30   30   200 24 80 00 01  no\n"
              "      4 Twit Newcomer                   4     5   15    5     1 27 00 00 00 yes\n"
              "      5 Ida Longnames-Cartwright>       5    60 1440 1440 30000 26 00 81 00 yes\n"
              "      6 Ned Nine                        6    10   30   30   200 2f 80 00 01 yes\n");

    // record 7, name 30 (cut), class 6, bits 8, three numbers 5, pw 3: 76.
    const auto source = dump(dir.path(), {"--source"});
    ASSERT_EQ(source.exit_code, 0) << source.err;
    const auto source_lines = lines_of(source.out);
    // One heading and six records, so the element at index n is the row of record n.
    ASSERT_EQ(source_lines.size(), 7U);
    EXPECT_EQ(source_lines[0],
              " record name                            class bits      n128  n176  n178  pw");
    // The bits column holds the mode byte, byte 135 and byte 138 in that order, here 03, 02 and
    // 18. The class is a signed number and may be negative.
    EXPECT_EQ(source_lines[4],
              "      4 Twit Newcomer                      -2 03 02 18     1     1     1 yes");
    // The name column is 30 wide here, so 29 characters and the '>' remain of the same name that
    // the Users table cuts after 24.
    EXPECT_EQ(source_lines[5],
              "      5 Ida Longnames-Cartwright-Smyt>      5 02 12 1a 65535 65535 65535 yes");
}

// A name is cut at a whole character or escape, never inside one, and one
// that just fits is not cut.
TEST(users_dump, a_name_is_cut_between_escapes)
{
    testing::scratch_dir dir;
    std::vector<unsigned char> users;
    // The four names need 25, 26, 25 and 26 columns, since an escape takes four and a doubled
    // backslash two. So the first and third fit exactly and the other two are one column too wide.
    for (const auto& name : {std::string(25, 'F'), std::string(22, 'E') + "\x1b",
                             std::string(21, 'E') + "\x1b", std::string(24, 'B') + "\\"}) {
        users = appended(users, fixture::expected_record({.name = name}));
    }
    write_file(dir.path() / "Users", users);
    const auto lines = lines_of(dump(dir.path(), {}).out);
    ASSERT_EQ(lines.size(), 5U);
    // 34 characters are the record number (7), a space, the name (25) and the space after it, so
    // the comparison also shows that nothing spills into the next column.
    EXPECT_EQ(lines[1].substr(0, 34), "      1 " + std::string(25, 'F') + " ");
    // 22 + 4 columns do not fit in 25: the escape goes and the row is padded.
    EXPECT_EQ(lines[2].substr(0, 34), "      2 " + std::string(22, 'E') + ">   ");
    // 21 letters and the four columns of the escape make exactly 25, so the name stays whole and
    // gets no '>'.
    EXPECT_EQ(lines[3].substr(0, 34), "      3 " + std::string(21, 'E') + "\\x1b ");
    // Nor is the doubled backslash split.
    EXPECT_EQ(lines[4].substr(0, 34), "      4 " + std::string(24, 'B') + "> ");
}

// Checks the full-width layout of both tables. Names that the narrow tables cut are shown whole
// here, and each flag byte gets a column and a heading of its own.
TEST(users_dump, wide_table_lines_up_every_printable_name)
{
    testing::scratch_dir dir;
    convert_example_board(dir.path());
    const auto result = dump(dir.path(), {"--wide"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 7U);
    // record 7, name 36 (the room of a name), user 7, level 5, limits 4,
    // quota 5, flags 4, pw 3, one space between: 98 columns.
    EXPECT_EQ(lines[0], " record " + padded("name", 36) +
                            "    user level lim1 lim2 quota f642 f644 f645 f646  pw");
    // Class 2: level 30, 60 and 60 minutes, quota 5000; mode byte 2 gives
    // 642 = 06 and 645 = 80, byte 135 = 01 (bit 1 clear) gives 644 = 80,
    // byte 138 = 08 (bit 4 clear) adds 08 to 642.
    EXPECT_EQ(lines[2], "      2 " + padded("Mira Ostrander", 36) +
                            "       2    30   60   60  5000   0e   80   80   00 yes");
    // The 31-character name lines up with the rest.
    EXPECT_EQ(lines[5], "      5 " + padded("Ida Longnames-Cartwright-Smythe", 36) +
                            "       5    60 1440 1440 30000   26   00   81   00 yes");
    // The heading is measured with the rows. Since the example names are printable ASCII, bytes
    // and columns are the same here and equal lengths mean that the last column lines up.
    for (const auto& line : lines) {
        EXPECT_EQ(line.size(), 98U) << line;
    }

    const auto source = dump(dir.path(), {"--source", "--wide"});
    ASSERT_EQ(source.exit_code, 0) << source.err;
    const auto source_lines = lines_of(source.out);
    ASSERT_EQ(source_lines.size(), 7U);
    // Two columns join the narrow source table, n202 and n206. They are 10 wide, enough for
    // 4294967295, the largest 32-bit number.
    EXPECT_EQ(source_lines[0], " record " + padded("name", 36) +
                                   "  class bits      n128  n176  n178       n202       n206  pw");
    EXPECT_EQ(source_lines[4], "      4 " + padded("Twit Newcomer", 36) +
                                   "     -2 03 02 18     1     1     1          1          1 yes");
    for (const auto& line : source_lines) {
        // The widths are 7, 36, 6, 8, three times 5, twice 10 and 3, together 95; the nine spaces
        // between the ten columns make it 104.
        EXPECT_EQ(line.size(), 104U) << line;
    }
}

// Names of 35 and of 36 bytes (a source name that fills its room) line up
// with a short one; a name shown with escapes widens only its own row.
TEST(users_dump, wide_table_holds_the_longest_name)
{
    testing::scratch_dir dir;
    std::vector<unsigned char> users;
    for (const auto& name :
         {std::string(35, 'L'), std::string("Al"), std::string(34, 'E') + "\x1b"}) {
        users = appended(users, fixture::expected_record({.name = name}));
    }
    auto full = fixture::expected_record({.name = std::string(35, 'F')});
    // Byte 35 is the last one of the name's room, since the next text of a Users record starts at
    // 36. Overwriting it leaves the name without a NUL, so the reader has to stop at the end of
    // the room.
    full[35] = 'F';
    users = appended(users, full);
    write_file(dir.path() / "Users", users);
    const auto lines = lines_of(dump(dir.path(), {"--wide"}).out);
    ASSERT_EQ(lines.size(), 5U);
    // What follows the name is the same for all four records, because they differ in nothing but
    // the name. It starts with the space between columns and the 7-wide user number.
    const std::string rest = "       1    10   30   30   200   2c   80   00   01  no";
    EXPECT_EQ(lines[1], "      1 " + std::string(35, 'L') + " " + rest);
    EXPECT_EQ(lines[2], "      2 " + padded("Al", 36) + rest);
    // 34 letters and a four-column escape take 38 columns, two more than the column has. The wide
    // table does not cut the name; it moves the rest of this row to the right instead.
    EXPECT_EQ(lines[3], "      3 " + std::string(34, 'E') + "\\x1b" + rest);
    EXPECT_EQ(lines[4], "      4 " + std::string(36, 'F') + rest);
}

// The pw column tells a record with a password from one without.
TEST(users_dump, source_table_shows_passwords_set)
{
    testing::scratch_dir dir;
    // This test needs no conversion, because --source reads user.bbs directly. The two users
    // differ in name and password alone, so the pw column can follow nothing but the password.
    write_file(dir.path() / "user.bbs",
               fixture::layout_board({{.name = "Ann"}, {.name = "Bob", .password = "x"}}, 12));
    const auto source = dump(dir.path(), {"--source"});
    ASSERT_EQ(source.exit_code, 0) << source.err;
    // The name column is 30 wide; every number of these records is 0.
    const std::string rest = "      0 00 00 00     0     0     0";
    // The counts of spaces fill the 30-wide name column: 4 letters of "name" and 26 spaces, 3
    // letters of "Ann" or "Bob" and 27.
    EXPECT_EQ(source.out, " record name" + std::string(26, ' ') +
                              "  class bits      n128  n176  n178  pw\n" + "      1 Ann" +
                              std::string(27, ' ') + rest + "  no\n" + "      2 Bob" +
                              std::string(27, ' ') + rest + " yes\n");
    EXPECT_EQ(source.err, "");
}

// In Users, a record has a password unless both digests are those of the
// empty one (0xFFFFFFFF each).  The forward digest of HUHU~)\xeb[ is also
// 0xFFFFFFFF (its reversed one plus its length is 0xC8E674E8), so the
// forward digest alone would call it no password.
TEST(users_dump, users_table_tells_a_password_by_both_digests)
{
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs",
               fixture::layout_board({{.name = "Ann"},
                                      {.name = "Bob", .password = "HUHU~)\xeb["},
                                      {.name = "Cy", .password = "x"}},
                                     12));
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);
    const auto users = read_file(dir.path() / "Users");
    // The size is checked first, because the iterator arithmetic below must stay inside the file.
    ASSERT_EQ(users.size(), 3U * 1266);
    // The digests are the eight bytes from 1180 of the second record, which starts at 1266. Both
    // are stored with the low byte first, so 0xC8E674E8 reads E8 74 E6 C8. This proves that the
    // chosen password really has the forward digest of an empty one before the dump is tested with
    // it.
    EXPECT_EQ(std::vector<unsigned char>(users.begin() + 1266 + 1180, users.begin() + 1266 + 1188),
              (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x74, 0xE6, 0xC8}));

    const auto json = lines_of(dump(dir.path(), {"--json"}).out);
    ASSERT_EQ(json.size(), 3U);
    EXPECT_EQ(json_value(json[0], "password_set"), "false");
    EXPECT_EQ(json_value(json[1], "password_set"), "true");
    EXPECT_EQ(json_value(json[2], "password_set"), "true");
    const auto table = lines_of(dump(dir.path(), {}).out);
    ASSERT_EQ(table.size(), 4U);
    // The column is three wide and ends the row, so the last three characters are "yes", or "no"
    // with a space before it.
    EXPECT_EQ(table[1].substr(table[1].size() - 3), " no");
    EXPECT_EQ(table[2].substr(table[2].size() - 3), "yes");
    EXPECT_EQ(table[3].substr(table[3].size() - 3), "yes");
}

// Compares complete JSON lines, so a field that is added, dropped, renamed or moved fails the
// test. Keys such as text_36_to_252 name the offset in the source first and the one in Users
// second.
TEST(users_dump, json_carries_every_field_but_the_password)
{
    testing::scratch_dir dir;
    convert_example_board(dir.path());
    const auto users = lines_of(dump(dir.path(), {"--json"}).out);
    ASSERT_EQ(users.size(), 6U);
    // Sysop Sam: class 10; mode byte 1 gives 642 = 07, byte 138 = 00 adds
    // 08 there and sets 646 = 01, byte 135 = 13 sets 645 = 01 and leaves 644.
    EXPECT_EQ(users[0],
              R"({"record":1,"name":"Sysop Sam","text_72_to_36":"555-0100",)"
              R"("text_36_to_252":"Harbour City","text_93_to_287":"Amiga","user_number":1,)"
              R"("number_176_to_558":4000,"access_level":100,"first_time_limit":1440,)"
              R"("second_time_limit":1440,"number_128_to_586":1200,)"
              R"("number_202_to_598":123456,"number_206_to_602":7890,"quota":30000,)"
              R"("quota_618":30000,"access_level_626":100,"flags_642":"0f","flags_644":"00",)"
              R"("flags_645":"01","flags_646":"01","screen_lines":24,"screen_columns":80,)"
              R"("number_178_to_678":25,"password_set":true})");
    // Ida: class 5; mode 2 gives 642 = 06 and 645 = 80, byte 135 = 12 adds
    // 20 to 642 (bit 0 clear) and 01 to 645 (bit 4); byte 138 = 1A sets
    // nothing.  The 16-bit numbers are widened, the 32-bit ones copied.
    EXPECT_EQ(users[4],
              R"({"record":5,"name":"Ida Longnames-Cartwright-Smythe","text_72_to_36":"555-0177",)"
              R"("text_36_to_252":"Saint Ottersby-on-the-Marsh","text_93_to_287":"PC/XT",)"
              R"("user_number":5,"number_176_to_558":65535,"access_level":60,)"
              R"("first_time_limit":1440,"second_time_limit":1440,"number_128_to_586":65535,)"
              R"("number_202_to_598":4294967295,"number_206_to_602":4294967295,"quota":30000,)"
              R"("quota_618":30000,"access_level_626":60,"flags_642":"26","flags_644":"00",)"
              R"("flags_645":"81","flags_646":"00","screen_lines":24,"screen_columns":80,)"
              R"("number_178_to_678":65535,"password_set":true})");

    // A field copied from the source has the same key in both formats.
    const auto source = lines_of(dump(dir.path(), {"--source", "--json"}).out);
    ASSERT_EQ(source.size(), 6U);
    // These bytes give the flags 27 00 00 00 of the converted record. Bit 0 of byte 135 (02) is
    // clear and adds 20 to the 07 of the mode byte; bit 1 is set, so 644 stays 00; bit 4 is clear,
    // so 645 stays 00. Byte 138 (18) has bits 3 and 4 set and adds nothing.
    EXPECT_EQ(source[3],
              R"({"record":4,"name":"Twit Newcomer","text_36_to_252":"Unknown",)"
              R"("text_72_to_36":"","text_93_to_287":"","number_128_to_586":1,"mode_byte":"03",)"
              R"("flags_135":"02","flags_138":"18","privilege_class":-2,"unit_161":12,)"
              R"("number_176_to_558":1,"number_178_to_678":1,"number_202_to_598":1,)"
              R"("number_206_to_602":1,"password_set":true})");
    // Compares the two outputs directly for the user whose texts are longest, which shows that the
    // shared key stands for the same value and not just for the same name.
    EXPECT_EQ(json_value(source[4], "text_36_to_252"), json_value(users[4], "text_36_to_252"));
    EXPECT_EQ(json_value(source[4], "text_72_to_36"), json_value(users[4], "text_72_to_36"));
    // The source record holds this password as text, so here the dump itself has to hold it back;
    // password_set is all it tells.
    EXPECT_EQ(source[0].find("Secret1"), std::string::npos);
}

struct verify_case {
    // Becomes part of the test's name through by_label, so it has to be unique in the suite and
    // made of letters, digits and underscores, as GoogleTest requires.
    const char* label;
    // Turns the converted Users into the one checked.
    std::function<std::vector<unsigned char>(std::vector<unsigned char>)> change;
    // 0 when Users is the conversion of the source, 1 when --verify finds a difference.
    int exit_code;
    // The complete standard output: one line for each finding and then the summary.
    std::string out;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// verify_case. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const verify_case& c, std::ostream* os)
{
    *os << c.label;
}

class users_dump_verify : public ::testing::TestWithParam<verify_case> {};

// Each case starts from a fresh, correct conversion and changes Users alone, so whatever --verify
// reports comes from that one change.
TEST_P(users_dump_verify, differences)
{
    const auto& c = GetParam();
    testing::scratch_dir dir;
    convert_example_board(dir.path());
    // The old content is read in full before write_file replaces the file, so reading and writing
    // the same path does not clash.
    write_file(dir.path() / "Users", c.change(read_file(dir.path() / "Users")));
    const auto result = dump(dir.path(), {"--verify"});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, c.out);
    // Differences are the result of --verify and go to standard output; standard error stays empty
    // even when the exit code is 1.
    EXPECT_EQ(result.err, "");
}

// The cases give offsets within one record; adding multiples of this size reaches a later one.
// Byte 582 of record 3 is at 2 * 1266 + 582 = 3114 in the file.
constexpr std::size_t users_record = fixture::wendrith_record_size;

// Only records present in both files count as compared: 5 when Users is one short, 6 when it is
// one too long. A record that differs gets one line, for its first differing byte, with the offset
// counted from the start of that record.
INSTANTIATE_TEST_SUITE_P(
    , users_dump_verify,
    ::testing::Values(
        verify_case{"clean", [](auto users) { return users; }, 0,
                    "6 records compared: 0 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is the conversion of user.bbs\n"},
        verify_case{"byte_582_of_record_3",
                    [](auto users) { return with_byte_changed(users, 2 * users_record + 582); }, 1,
                    "record 3, Quentin Vale: first difference at offset 582, in "
                    "second_time_limit: 30 expected, 31 found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"byte_643_of_record_1",
                    [](auto users) { return with_byte_changed(users, 643); }, 1,
                    "record 1, Sysop Sam: first difference at offset 643, in unused: 0x00 "
                    "expected, 0x01 found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        // Each kind of field shows its two values as its type reads them:
        // a text quoted, an unsigned or a 16-bit number, a flag byte in
        // hexadecimal; a text that reads alike shows the byte after its
        // NUL; a digest shows nothing.
        verify_case{"text_at_0", [](auto users) { return with_byte_changed(users, 0); }, 1,
                    "record 1, Sysop Sam: first difference at offset 0, in name: \"Sysop Sam\" "
                    "expected, \"Rysop Sam\" found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"byte_after_the_name", [](auto users) { return with_byte_changed(users, 10); },
                    1,
                    "record 1, Sysop Sam: first difference at offset 10, in name: 0x00 expected, "
                    "0x01 found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"unsigned_number_at_586",
                    [](auto users) { return with_byte_changed(users, 586); }, 1,
                    "record 1, Sysop Sam: first difference at offset 586, in number_128_to_586: "
                    "1200 expected, 1201 found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"signed_16_bit_at_651",
                    [](auto users) {
                        // The number occupies 650 and 651, low byte first, and 24 is stored as 18
                        // 00. Setting the high byte gives 0xFF18, which is -232 as a signed 16-bit
                        // number; flipping the lowest bit would give 280 and not show the sign.
                        // The offset reported is that of the changed byte, not the start of the
                        // field.
                        users.at(651) = 0xFF;
                        return users;
                    },
                    1,
                    "record 1, Sysop Sam: first difference at offset 651, in screen_lines: 24 "
                    "expected, -232 found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"flag_byte_642", [](auto users) { return with_byte_changed(users, 642); }, 1,
                    "record 1, Sysop Sam: first difference at offset 642, in flags_642: 0x0f "
                    "expected, 0x0e found\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"digest_at_1180", [](auto users) { return with_byte_changed(users, 1180); }, 1,
                    "record 1, Sysop Sam: first difference at offset 1180, in password_digest "
                    "(its values are not shown)\n"
                    "6 records compared: 1 differing, 0 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"one_record_short",
                    [](auto users) {
                        // Cuts at a record boundary, so the sixth record is absent as a whole and
                        // no trailing bytes are reported. Its name in the message can come only
                        // from the source.
                        users.resize(5 * users_record);
                        return users;
                    },
                    1,
                    "record 6, Ned Nine: missing from Users\n"
                    "5 records compared: 0 differing, 1 missing, 0 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"one_record_long",
                    [](auto users) {
                        // The added record follows the six as number 7. The source has no such
                        // record, so the name shown is the one in Users.
                        return appended(
                            users, fixture::expected_record({.name = "Eve", .user_number = 7}));
                    },
                    1,
                    "record 7, Eve: in Users but not in user.bbs\n"
                    "6 records compared: 0 differing, 0 missing, 1 extra, 0 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"},
        verify_case{"trailing_bytes",
                    [](auto users) { return appended(users, std::vector<unsigned char>(100, 0)); },
                    1,
                    "Users: 100 trailing bytes after the last whole 1266-byte record\n"
                    "6 records compared: 0 differing, 0 missing, 0 extra, 100 trailing bytes; "
                    "Users is not the conversion of user.bbs\n"}),
    testing::by_label{});

// Covers the file arguments of --verify: "-" for standard input, a file that does not exist, one
// that is too short, and "-" given twice. The exit codes are those of sysexits.h: 64 for usage, 65
// for bad data, 66 for input that cannot be opened.
TEST(users_dump, verify_reads_either_file_from_stdin)
{
    testing::scratch_dir dir;
    convert_example_board(dir.path());
    // The source comes through the pipe, and the verdict then says "standard input" where it would
    // give the file name.
    const auto piped =
        testing::run_program(dir.path(), {.arguments = {"--verify", "-", "Users"},
                                          .program = testing::users_dump_path(),
                                          .stdin_bytes = read_file(dir.path() / "user.bbs")});
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, "6 records compared: 0 differing, 0 missing, 0 extra, 0 trailing "
                         "bytes; Users is the conversion of standard input\n");

    // Both files have to open before anything is compared, so standard output stays empty. The ESC
    // in the name must appear as \x1b in the message.
    const auto missing = dump(dir.path(), {"--verify", "user.bbs", "No\x1bUsers"});
    EXPECT_EQ(missing.exit_code, 66);
#ifdef _WIN32
    // Windows refuses a control character in a name outright.
    EXPECT_EQ(missing.err.rfind("users-dump: No\\x1bUsers: ", 0), 0U) << missing.err;
#else
    EXPECT_EQ(missing.err, "users-dump: No\\x1bUsers: No such file or directory\n");
#endif
    EXPECT_EQ(missing.out, "");

    // Three bytes end long before offset 161, where the record length unit is read, so the file
    // cannot be split into records and counts as bad data.
    write_file(dir.path() / "short.bbs", {1, 2, 3});
    EXPECT_EQ(dump(dir.path(), {"--verify", "short.bbs"}).exit_code, 65);
    // Standard input can be read just once, so naming it for both files is an error of usage and
    // not of data.
    EXPECT_EQ(dump(dir.path(), {"--verify", "-", "-"}).exit_code, 64);
}

// Builds one board with a single instance of each of seven kinds of finding, each in a record of
// its own, and compares the report in both forms. A board with no finding and one with two
// findings in one record follow.
TEST(users_dump, lint_finds_each_kind_once_with_its_record)
{
    // Exactly 36 characters (10 + 1 + 9 + 1 + 15), the whole room of a name, so no byte is left
    // for a NUL.
    const std::string name36 = "Wilhelmina Gwendolyn Featherstonehau";
    // The first record has nothing to report and gives the file its unit of 12. In the fourth the
    // town has 35 characters: in Users it goes to 252 and the next text to 287, just 35 bytes on,
    // so the two would meet without a NUL between them.
    auto board = fixture::layout_board(
        {
            {.name = "Clean Carl", .text_36 = "Town", .password = "pw", .privilege_class = 1},
            {.name = "Nine Class", .privilege_class = 9},
            {.name = name36},
            {.name = "Long Town", .text_36 = std::string(35, 't'), .text_93 = "Amiga"},
            {.name = "Full Password", .password = "0123456789ABCDEF"},
            {.name = "Other Unit"},
            {.name = "Esc\x1b[2JName"},
        },
        12);
    // The unit byte of record 6, at 5 * 240 + 161 = 1361. The first record's unit sets the length
    // for the whole file, so the records are still split every 240 bytes and this one is just
    // reported.
    board[5 * 240 + 161] = 11;
    // 100 bytes after seven whole records make a partial one, which the report counts as record 8.
    board.resize(board.size() + 100, 'x');

    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", board);
    const auto result = dump(dir.path(), {"--lint"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    // The findings come in record order and the tally follows, with a line for each of the nine
    // kinds even when its count is 0. The ESC in the last name is at offset 3, counted from 0.
    EXPECT_EQ(result.out,
              "record 2, Nine Class: privilege class 9 has no row of its own; it gets the "
              "default level 10\n"
              "record 3, " +
                  name36 +
                  ": the name fills its 36 bytes with no NUL\n"
                  "record 4, Long Town: the 35-character text at 36 runs into the text at 93\n"
                  "record 5, Full Password: the password fills its 16 bytes with no NUL\n"
                  "record 6, Other Unit: record length unit 11 at 161 differs from the first "
                  "record's 12\n"
                  "record 7, Esc\\x1b[2JName: the name holds 1 control byte, the first at 3\n"
                  "record 8: a final partial record: 100 trailing bytes after the last whole "
                  "240-byte record\n"
                  "class_without_row: 1\n"
                  "text_fills_room: 1\n"
                  "text_36_runs_on: 1\n"
                  "password_fills_field: 1\n"
                  "unit_differs: 1\n"
                  "control_bytes_in_name: 1\n"
                  "partial_record: 1\n"
                  "wendrith_users_file: 0\n"
                  "unit_below_9: 0\n");
    // The finding about the password must describe it without quoting it.
    EXPECT_EQ(result.out.find("0123456789ABCDEF"), std::string::npos);

    const auto json = lines_of(dump(dir.path(), {"--lint", "--json"}).out);
    // The JSON form has one object for each finding and no tally.
    ASSERT_EQ(json.size(), 7U);
    EXPECT_EQ(json[0], R"({"record":2,"name":"Nine Class","finding":"class_without_row",)"
                       R"("description":"privilege class 9 has no row of its own; it gets the )"
                       R"(default level 10"})");
    // A partial record has no name to show, so the object leaves that key out.
    EXPECT_EQ(json[6], R"({"record":8,"finding":"partial_record","description":"a final partial )"
                       R"(record: 100 trailing bytes after the last whole 240-byte record"})");

    // Class 1 and class -2 both have a row in the class table, so neither counts as a class
    // without one. With no finding the exit code is 0, and the tally is still printed.
    write_file(dir.path() / "clean.bbs",
               fixture::layout_board({{.name = "Clean Carl", .privilege_class = 1},
                                      {.name = "Clara", .text_36 = "Town", .privilege_class = -2}},
                                     12));
    const auto clean = dump(dir.path(), {"--lint", "clean.bbs"});
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_EQ(clean.out, "class_without_row: 0\ntext_fills_room: 0\ntext_36_runs_on: 0\n"
                         "password_fills_field: 0\nunit_differs: 0\ncontrol_bytes_in_name: 0\n"
                         "partial_record: 0\nwendrith_users_file: 0\nunit_below_9: 0\n");
    EXPECT_EQ(clean.err, "");

    // A kind is counted once per finding: two texts that fill their rooms
    // in one record are two.
    write_file(dir.path() / "full.bbs", fixture::layout_board({{.name = std::string(36, 'N'),
                                                                .text_36 = std::string(36, 'T'),
                                                                .privilege_class = 1}},
                                                              12));
    const auto full = dump(dir.path(), {"--lint", "full.bbs"});
    EXPECT_EQ(full.exit_code, 1);
    // The line feed at the front ties the match to whole tally lines. The name and the text at 36
    // both fill their 36 bytes, which makes two findings from one record.
    EXPECT_NE(full.out.find("\ntext_fills_room: 2\ntext_36_runs_on: 0\n"), std::string::npos)
        << full.out;
}

// What the converter refuses without --force is the one finding of a
// lint, in the converter's words; a file with the Wendrith fixed fields
// that is not whole 1266-byte records is a Tolvar file like any other.
TEST(users_dump, lint_reports_what_the_converter_refuses)
{
    // Builds a Users file of count whole records, numbered from 1. Its size is a multiple of 1266,
    // which is part of what makes it recognisable as a Users file.
    const auto users_of = [](int count) {
        std::vector<unsigned char> all;
        for (int n = 1; n <= count; ++n) {
            all = appended(all, fixture::expected_record({.name = "W", .user_number = n}));
        }
        return all;
    };
    // 70 records of 240 bytes are 16800 bytes, which is also a whole number of 100-byte and of
    // 80-byte records. So after the unit is changed to 5 or 4, the length of the file gives no
    // other reason to refuse it.
    auto short_unit =
        fixture::layout_board(std::vector<fixture::tolvar_user>(70, {.name = "U"}), 12);
    // Only the first record is changed, because its unit byte decides the record length for the
    // file.
    short_unit[161] = 5;
    auto unit_4 = short_unit;
    unit_4[161] = 4;
    // The fixed fields of a Users record, in a file of ten 240-byte
    // records (its byte 161 says 12): 2400 bytes are not whole Users records.
    auto not_whole = users_of(1);
    not_whole[161] = 12;
    // The new bytes are zeros, so from the second 240-byte record on the unit byte at 161 reads 0,
    // which the lint reports.
    not_whole.resize(2400);
    // These seven kinds stay at 0 for a refused file, because its records are not gone through;
    // the last two lines of the tally differ from case to case.
    const std::string tally_head = "class_without_row: 0\ntext_fills_room: 0\ntext_36_runs_on: 0\n"
                                   "password_fills_field: 0\nunit_differs: 0\n"
                                   "control_bytes_in_name: 0\npartial_record: 0\n";
    struct refused_case {
        const char* label;
        std::vector<unsigned char> source;
        // The converter's message without its program name and file name. The lint has to say the
        // same words, so a change to the wording in one program must be made in the other.
        std::string said;  // empty: not refused
        std::string tally_tail;
    };
    const refused_case cases[] = {
        {"unit_5", short_unit,
         "record length unit at offset 161 is 5: a 100-byte record cannot hold its own unit byte "
         "at offset 161, so this is not a Tolvar user file",
         "wendrith_users_file: 0\nunit_below_9: 1\n"},
        {"unit_4", unit_4,
         "record length unit at offset 161 is 4: an 80-byte record cannot hold its own unit byte "
         "at offset 161, so this is not a Tolvar user file",
         "wendrith_users_file: 0\nunit_below_9: 1\n"},
        {"users_3", users_of(3),
         "is a Wendrith Users file (3 records of 1266 bytes), not a Tolvar user file: the two "
         "files may be swapped",
         "wendrith_users_file: 1\nunit_below_9: 0\n"},
        {"users_1", users_of(1),
         "is a Wendrith Users file (1 record of 1266 bytes), not a Tolvar user file: the two "
         "files may be swapped",
         "wendrith_users_file: 1\nunit_below_9: 0\n"},
        {"not_whole", not_whole, "", "wendrith_users_file: 0\nunit_below_9: 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::scratch_dir dir;
        write_file(dir.path() / "user.bbs", c.source);
        const auto lint = dump(dir.path(), {"--lint"});
        EXPECT_EQ(lint.err, "");
        // Runs the converter without --force on the same file, after the lint, so that both judge
        // the same bytes.
        const auto converted = testing::run_program(dir.path());
        // The file that is not refused takes its own path: the lint goes through its records and
        // the conversion succeeds, with ten records of 1266 bytes as the result.
        if (c.said.empty()) {
            // Its records are gone through, as those of any source.
            EXPECT_TRUE(lint.out.starts_with("record 2, : record length unit 0")) << lint.out;
            EXPECT_TRUE(lint.out.ends_with(c.tally_tail)) << lint.out;
            EXPECT_EQ(converted.exit_code, 0) << converted.err;
            EXPECT_EQ(read_file(dir.path() / "Users").size(), std::size_t{10} * 1266);
            continue;
        }
        EXPECT_EQ(lint.exit_code, 1);
        // The refusal line, seven zero counts and a single 1: a refused file has exactly one
        // finding.
        EXPECT_EQ(lint.out, "user.bbs: " + c.said + "\n" + tally_head + c.tally_tail);
        const auto json = dump(dir.path(), {"--lint", "--json"});
        EXPECT_EQ(json.exit_code, 1);
        // A refusal is about the whole file, yet its object carries record 1, and no name. The
        // kind is taken from the case's tally, which holds a 1 for one of the two.
        EXPECT_EQ(json.out, R"({"record":1,"finding":")" +
                                std::string{c.tally_tail.starts_with("wendrith_users_file: 1")
                                                ? "wendrith_users_file"
                                                : "unit_below_9"} +
                                R"(","description":")" + c.said + "\"}\n");
        // The same file gives exit code 1 from the lint, which found something, and 65 from the
        // converter, which could not use it.
        EXPECT_EQ(converted.exit_code, 65);
        EXPECT_TRUE(converted.err.starts_with("tolvar2wendrith: user.bbs: " + c.said))
            << converted.err;
    }
}

// ESC and the four characters \x1b read differently wherever users-dump
// shows a name: the table, and the plain --verify and --lint lines.
TEST(users_dump, tells_control_byte_from_its_escape)
{
    // Six bytes: an ESC, a bar, and the four printable characters that an ESC is shown as. On
    // output the real ESC has one backslash and the typed text has two, so a reader can tell them
    // apart.
    const std::string name = "\x1b|\\x1b";  // ESC | \ x 1 b
    const std::string shown = "\\x1b|\\\\x1b";
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", fixture::layout_board({{.name = name}}, 12));
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);

    EXPECT_EQ(lines_of(dump(dir.path(), {}).out).at(1),
              // Class 0 and all-zero flag bytes: 642 = 04 + 20 + 08, 644 = 80,
              // 646 = 01.
              "      1 " + padded(shown, 25) + "       1    10   30   30   200 2c 80 00 01  no");
    // 39 characters are the record number (7), a space, the 30-wide name column and the space
    // after it.
    EXPECT_EQ(lines_of(dump(dir.path(), {"--source"}).out).at(1).substr(0, 39),
              "      1 " + padded(shown, 30) + " ");
    // The lint counts one control byte, at offset 0; the typed characters after the bar are
    // printable and do not count.
    const auto lint = dump(dir.path(), {"--lint"});
    EXPECT_EQ(lines_of(lint.out).at(0),
              "record 1, " + shown + ": the name holds 1 control byte, the first at 0");
    // The JSON form is as before: every byte recoverable.
    EXPECT_EQ(json_value(dump(dir.path(), {"--json"}).out, "name"), "\"\\u001b|\\\\x1b\"");

    auto users = read_file(dir.path() / "Users");
    // Byte 590 belongs to no field, so the change leaves the name as it was and still makes
    // --verify print a line that contains it.
    users[590] ^= 1;
    write_file(dir.path() / "Users", users);
    EXPECT_EQ(lines_of(dump(dir.path(), {"--verify"}).out).at(0),
              "record 1, " + shown +
                  ": first difference at offset 590, in unused: 0x00 expected, 0x01 found");
}

// A file given as the wrong kind keeps its exit code and gets one line
// naming the likely mistake.
TEST(users_dump, hints_at_a_file_given_as_the_wrong_kind)
{
    testing::scratch_dir dir;
    convert_example_board(dir.path());

    // Six 240-byte records are one 1266-byte record and 174 bytes.
    const auto as_users = dump(dir.path(), {"user.bbs"});
    EXPECT_EQ(as_users.exit_code, 65);
    EXPECT_EQ(as_users.err,
              "users-dump: user.bbs: 174 trailing bytes after the last whole 1266-byte record\n"
              "users-dump: hint: user.bbs reads as a Tolvar user file; --source shows it\n");

    // Users read as a source: byte 161 of its first record is 0.
    const auto swapped = dump(dir.path(), {"--verify", "Users", "user.bbs"});
    EXPECT_EQ(swapped.exit_code, 65);
    EXPECT_EQ(swapped.out, "");
    EXPECT_EQ(swapped.err, "users-dump: Users: record length unit at offset 161 is 0\n"
                           "users-dump: hint: the files look swapped; --verify takes the Tolvar "
                           "file (here user.bbs) first\n");

    // A Users file with a partial record that is no Tolvar file either (no
    // multiple of 20 divides 2632 bytes), and a real difference, get no
    // hint.
    write_file(dir.path() / "odd", two_records_and_100_bytes());
    const auto odd = dump(dir.path(), {"odd"});
    EXPECT_EQ(odd.exit_code, 65);
    EXPECT_EQ(odd.err, "users-dump: odd: 100 trailing bytes after the last whole 1266-byte "
                       "record\n");
    auto users = read_file(dir.path() / "Users");
    // Changes a byte of the first name, so both files are still of the right kind and merely
    // differ. That is a result of --verify, with exit code 1 and no hint.
    users[7] ^= 1;
    write_file(dir.path() / "Users", users);
    const auto differing = dump(dir.path(), {"--verify"});
    EXPECT_EQ(differing.exit_code, 1);
    EXPECT_EQ(differing.err, "");
}

// The converter leaves a final partial record out; --verify says so and
// still finds the files alike.
TEST(users_dump, verify_names_the_partial_record_left_out)
{
    testing::scratch_dir dir;
    auto board = fixture::layout_board({{.name = "Ann"}, {.name = "Bob"}}, 12);
    // The board is then 2 * 240 + 100 = 580 bytes long. The converter still succeeds and writes
    // the two whole records.
    board.resize(board.size() + 100, 'x');
    write_file(dir.path() / "user.bbs", board);
    ASSERT_EQ(testing::run_program(dir.path()).exit_code, 0);
    const auto result = dump(dir.path(), {"--verify"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The summary's "0 trailing bytes" speaks of Users, while the 100 bytes named at the end are
    // those of the source.
    EXPECT_EQ(result.out, "2 records compared: 0 differing, 0 missing, 0 extra, 0 trailing "
                          "bytes; Users is the conversion of user.bbs without its last 100 "
                          "bytes, which are not a whole 240-byte record\n");
    EXPECT_EQ(result.err, "");
}

// The same bytes from a file and from a pipe have to give the same output. The second half shows
// that a partial record at the end of the input does not hold back the rows before it.
TEST(users_dump, reads_standard_input_from_a_pipe)
{
    testing::scratch_dir dir;
    convert_example_board(dir.path());
    const auto from_file = dump(dir.path(), {"--json"});
    const auto piped =
        testing::run_program(dir.path(), {.arguments = {"--json", "-"},
                                          .program = testing::users_dump_path(),
                                          .stdin_bytes = read_file(dir.path() / "Users")});
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, from_file.out);

    const auto source = testing::run_program(
        dir.path(), {.arguments = {"--source", "-"},
                     .program = testing::users_dump_path(),
                     .stdin_bytes = appended(read_file(dir.path() / "user.bbs"), {1, 2, 3})});
    EXPECT_EQ(source.exit_code, 65);
    // The heading and all six rows are printed although the exit code reports the three extra
    // bytes.
    EXPECT_EQ(lines_of(source.out).size(), 7U);
    EXPECT_EQ(source.err,
              "users-dump: standard input: 3 trailing bytes after the last whole 240-byte "
              "record\n");
}

#ifndef _WIN32
// Waits up to five seconds for `count` lines on `fd`.
std::string read_lines(int fd, std::size_t count)
{
    std::string text;
    // Counts the line feeds in everything read so far, because one read may bring part of a line
    // or several lines at once. The result can therefore hold more than count lines.
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < count) {
        pollfd p{fd, POLLIN, 0};
        // 0 means that nothing came in time and a negative value that poll failed. In both cases
        // the text read so far is returned, and the caller's check on it fails if something is
        // absent. The five seconds apply to each wait, so every chunk that arrives starts them
        // again.
        if (::poll(&p, 1, 5000) <= 0) {
            break;
        }
        char chunk[4096];
        const auto got = ::read(fd, chunk, sizeof chunk);
        // 0 is the end of the output, when the program has closed its side; waiting further would
        // bring nothing.
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}
#endif

// Shows that rows are written as the records arrive. The test withholds the second record until it
// has read the first row; a program that kept its output until the end of the input would print
// nothing by then.
TEST(users_dump, shows_first_row_before_second_record)
{
#ifdef _WIN32
    GTEST_SKIP() << "POSIX-only: a conversation over two pipes";
#else
    testing::scratch_dir dir;
    const auto first = fixture::expected_record({.name = "First"});
    const auto second = fixture::expected_record({.name = "Second", .user_number = 2});
    std::string before_second;
    const auto result = testing::run_program(
        dir.path(), {.arguments = {"-"},
                     .program = testing::users_dump_path(),
                     .converse = [&](int to_stdin, int from_stdout) {
                         // Exactly one whole record is sent. The fatal check is allowed here
                         // because the lambda returns void.
                         ASSERT_EQ(::write(to_stdin, first.data(), first.size()),
                                   static_cast<ssize_t>(first.size()));
                         // Two lines are the heading and the row of the first record. If they do
                         // not come, this returns after the wait with less, and the conversation
                         // still goes on to its end.
                         before_second = read_lines(from_stdout, 2);
                         ASSERT_EQ(::write(to_stdin, second.data(), second.size()),
                                   static_cast<ssize_t>(second.size()));
                     }});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // before_second was filled before the second record was sent, so finding the name in it proves
    // the order. The second row is looked for in the output collected by run_program.
    EXPECT_NE(before_second.find("First"), std::string::npos) << before_second;
    EXPECT_NE(result.out.find("Second"), std::string::npos) << result.out;
#endif
}

// Without --charset a byte above 0x7F is shown as an escape; with it the byte is decoded and
// written as UTF-8. Control bytes are escaped in both cases.
TEST(users_dump, charset_decodes_eight_bit_texts)
{
    if (const auto reason = testing::emulated_skip(
            "the target's iconv finds no character set modules (gconv) for it on this host");
        !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testing::scratch_dir dir;
    write_file(dir.path() / "Users", fixture::expected_record({.name = "M\x81ller\x1b"}));
    const auto plain = dump(dir.path(), {"--json"});
    EXPECT_EQ(json_value(plain.out, "name"), "\"M\\u0081ller\\u001b\"");
    // CP437 has U+00FC at 0x81, which UTF-8 writes as C3 BC. The option is given as two words here
    // and as one with '=' below, and both forms have to work.
    const auto json = dump(dir.path(), {"--json", "--charset", "CP437"});
    EXPECT_EQ(json_value(json.out, "name"), "\"M\xc3\xbcller\\u001b\"");
    const auto table = dump(dir.path(), {"--charset=CP437"});
    // Ten columns, eleven bytes: the padding counts columns.
    EXPECT_EQ(lines_of(table.out).at(1).substr(0, 42),
              "      1 M\xc3\xbcller\\x1b" + std::string(15, ' ') + "       1");

    // CP437's 0x94, 0xE1 and 0xB0 are U+00F6, U+00DF and U+2591, which
    // UTF-8 writes as C3 B6, C3 9F and E2 96 91.
    write_file(dir.path() / "Users", fixture::expected_record({.name = "\x94\xe1\xb0"}));
    EXPECT_EQ(json_value(dump(dir.path(), {"--json", "--charset=CP437"}).out, "name"),
              "\"\xc3\xb6\xc3\x9f\xe2\x96\x91\"");

    // A bad character set name is an error of usage, and it is echoed with its ESC escaped like
    // any other word from the command line.
    const auto unknown = dump(dir.path(), {"--charset", "NO-SUCH\x1b"});
    EXPECT_EQ(unknown.exit_code, 64);
    EXPECT_EQ(unknown.err, "users-dump: NO-SUCH\\x1b: not a character set this system knows\n");
}

// An option word that is not known is repeated in the error message, so control bytes in it must
// be escaped before they reach the terminal.
TEST(users_dump, escapes_option_words_it_echoes)
{
    testing::scratch_dir dir;
    const auto result = dump(dir.path(), {"--fr\x1b[31mob"});
    EXPECT_EQ(result.exit_code, 64);
    EXPECT_EQ(result.err,
              "users-dump: unknown option '--fr\\x1b[31mob'\n" + testing::try_help("users-dump"));
#ifndef _WIN32
    // BEL and the eight-bit CSI too, in option words and file names alike
    // (the backslash as typed).
    const auto bell = dump(dir.path(), {"--\x1b[31m\x07\x9bred"});
    EXPECT_EQ(bell.exit_code, 64);
    EXPECT_EQ(bell.err, "users-dump: unknown option '--\\x1b[31m\\x07\\x9bred'\n" +
                            testing::try_help("users-dump"));
    // The name has one backslash followed by an ESC. In the message the first backslash is the
    // typed one and the second begins \x1b; unlike the backslash in a user's name, it is not
    // doubled.
    const auto file = dump(dir.path(), {"--source", "a\\\x1b\x07\x9b"});
    EXPECT_EQ(file.exit_code, 66);
    EXPECT_EQ(file.err, "users-dump: a\\\\x1b\\x07\\x9b: No such file or directory\n");
#endif
}

// The file is 1,266,000,000 bytes long and the program gets 64 MiB of address space, so it can
// neither load nor map the file whole, nor keep all its rows. It has to work record by record.
TEST(users_dump, a_million_records_in_64_mib_of_address_space)
{
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX-only: address-space limits";
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
    testing::scratch_dir dir;
    {
        // A sparse file of all-zero records.
        std::ofstream out{dir.path() / "Users", std::ios::binary};
        // Moving to the last byte and writing just that one gives the file its full length. The
        // skipped part reads as zeros and takes up little or no disk space where the file system
        // supports holes.
        out.seekp(static_cast<std::streamoff>(users_record) * 1'000'000 - 1);
        out.put('\0');
    }
    // Every row of an all-zero record is 79 columns and a line feed.
    const auto table = (dir.path() / "table.txt").string();
    // The table goes to a file so that its size can be checked afterwards; the JSON form is run
    // for its memory use and exit code alone.
    for (const auto& [arguments, out] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{{{}, table},
                                                                       {{"--json"}, "/dev/null"}}) {
        const auto result =
            testing::run_program(dir.path(), {.arguments = arguments,
                                              .program = testing::users_dump_path(),
                                              .stdout_path = out,
                                              .address_space_limit = 64UL * 1024 * 1024});
        EXPECT_EQ(result.exit_code, 0) << result.err;
    }
    // A million rows and the heading, each 79 columns and a line feed. The last record number,
    // 1000000, has seven digits and just fills its column, so no row is wider than the others.
    EXPECT_EQ(testing::fs::file_size(table), 80U * 1'000'001);
#endif
}

// One run of users-dump on input or arguments it should turn down, with --help as the case that
// succeeds. Both texts are parts to be found in the output, not the whole of it.
struct bad_input_row {
    const char* label;
    std::vector<unsigned char> users;  // written as Users unless empty
    std::vector<std::string> arguments;
    int exit_code;
    std::string stdout_holds;  // text the output must contain ("" for none)
    std::string stderr_holds;
};

void PrintTo(const bad_input_row& c, std::ostream* os)
{
    *os << c.label;
}

#ifdef _WIN32
// The wording of this message belongs to the system, so it is asked for by its error number
// instead of being written out.
const std::string file_not_found = testing::system_message(2);  // ERROR_FILE_NOT_FOUND
#else
const std::string file_not_found = "No such file or directory";
#endif

#ifdef _WIN32
// Windows refuses the control characters in the name before it looks.
const std::string hostile_name_failure = "users-dump: \\x1b[31mred\\\\x0d\\xff: ";
#else
// A file name is shown as typed: its backslash stays single.
const std::string hostile_name_failure =
    "users-dump: \\x1b[31mred\\\\x0d\\xff: No such file or directory\n";
#endif

class users_dump_bad_input : public ::testing::TestWithParam<bad_input_row> {};

// Runs the tool once for each row, in a folder that holds at most a Users file.
TEST_P(users_dump_bad_input, exits)
{
    const auto& c = GetParam();
    testing::scratch_dir dir;
    // With an empty list no file is written, which is how the cases of a missing file come about.
    if (!c.users.empty()) {
        write_file(dir.path() / "Users", c.users);
    }
    const auto result = dump(dir.path(), c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    // Searching for an empty text succeeds on any output, so an empty expectation checks nothing
    // here.
    EXPECT_NE(result.out.find(c.stdout_holds), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(c.stderr_holds), std::string::npos) << result.err;
    // For standard output an empty expectation means that nothing may be printed, which the search
    // above cannot tell. Standard error has no such check.
    if (c.stdout_holds.empty()) {
        EXPECT_EQ(result.out, "");
    }
}

// The cases that test an option write a one-byte Users file. Such a file would itself give exit
// code 65 and an absent one 66, so a result of 64 shows that the arguments were turned down first.
INSTANTIATE_TEST_SUITE_P(
    , users_dump_bad_input,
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
                                    "users-dump: nothing-here: " + file_not_found + "\n"},
                      bad_input_row{"missing_default", {}, {}, 66, "", "users-dump: Users: "},
                      // The converter's two lines, not the whole usage.
                      bad_input_row{"unknown_option",
                                    {1},
                                    {"--frobnicate"},
                                    64,
                                    "",
                                    "users-dump: unknown option '--frobnicate'\n" +
                                        testing::try_help("users-dump")},
                      bad_input_row{"wide_with_json",
                                    {1},
                                    {"--wide", "--json"},
                                    64,
                                    "",
                                    "users-dump: --wide: shows only the table of a dump\n" +
                                        testing::try_help("users-dump")},
                      bad_input_row{"source_without_record_length",
                                    std::vector<unsigned char>(100, 1),
                                    {"--source", "Users"},
                                    65,
                                    "",
                                    "users-dump: Users: shorter than 162"},
                      bad_input_row{"help", {}, {"--help"}, 0, "Usage: users-dump", ""},
                      // Names and option words on standard error are shown
                      // safely, so they cannot drive a terminal.
                      bad_input_row{"hostile_file_name_on_stderr",
                                    {},
                                    {"\x1b[31mred\\\r\xff"},
                                    66,
                                    "",
                                    hostile_name_failure},
                      bad_input_row{"hostile_option_on_stderr",
                                    {1},
                                    {"--\x1b]0;title\x07"},
                                    64,
                                    "",
                                    "users-dump: unknown option '--\\x1b]0;title\\x07'\n"}),
    testing::by_label{});

}  // namespace
}  // namespace t2w
