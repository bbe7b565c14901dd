// --restore: which backup is put back, what becomes of the Users it
// replaces, what is refused, and that nothing in the folder is lost.  Each
// case compares every file of the folder by its bytes.
#include "in_use_line.hpp"
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;
using files = std::map<std::string, bytes>;

// Whole 1266-byte records, each file its own filling, so that every file
// is told from every other by its bytes.
bytes records(std::size_t count, unsigned char filling)
{
    // The parentheses pick the constructor that takes a count and a value: records(2, 0x5A) is
    // 2532 bytes of 0x5A. Braces would ask for a list of two bytes instead.
    return bytes(count * 1266, filling);
}

// users_now and simple_backup have the same length, as do the one-record files, so only the
// filling tells those apart. A new file here needs a filling of its own.
const bytes users_now = records(2, 0x5A);
const bytes first_backup = records(1, 0xA1);
const bytes second_backup = records(3, 0xA2);
const bytes tenth_backup = records(1, 0xAA);
const bytes simple_backup = records(2, 0xB0);
const bytes kept_file = records(1, 0xC0);
// Not whole records: one record and a byte more.
const bytes not_records(1267, 0x11);
// The rows kept_hidden_file and refused_newest expect the program to know a file by this form of
// name, so the name must keep the form the program looks for.
const std::string kept_name = ".Users~.kept.Ab3dE6gH";

// Reads each listed name as a file, so it is for folders that hold plain files only. The map sorts
// by name, so two folders compare equal whatever order their files were made in.
files files_in(const fs::path& dir)
{
    files found;
    for (const auto& name : testing::listing(dir)) {
        found[name] = testing::read_file(dir / name);
    }
    return found;
}

// Adds to the folder and removes nothing, so it can be called more than once for one folder.
void put(const fs::path& dir, const files& contents)
{
    for (const auto& [name, data] : contents) {
        testing::write_file(dir / name, data);
    }
}

// The rows name their members, and designated initializers must follow the order of declaration
// here. A member left out is empty, or 0 for exit_code, so a row without .err demands that nothing
// is written to standard error. `after` is the whole folder, not just the files that change.
struct restore_case {
    const char* label;
    files before;
    std::vector<std::string> arguments;
    int exit_code = 0;
    std::string out;
    std::string err;
    files after;
};

// GoogleTest finds this through the namespace of restore_case, so it must stay in the same one; a
// failing row is then shown by its label and not by its bytes.
void PrintTo(const restore_case& c, std::ostream* os)
{
    *os << c.label;
}

// Ends each refusal in the table, also where the folder has no Users. It must be defined above
// restore_cases, which copies it while being initialized: constants of one file are initialized in
// the order they are written.
const std::string left_as_it_was = "; Users is left as it was\n";

// The replaced Users takes the number above the highest present, not above the restored one: in
// "named", .~1~ is restored while .~2~ exists, so the old Users becomes .~3~. Names such as .~x~
// and .~0~ do not count as numbered backups. With no number given, a numbered backup goes before
// Users~, and Users~ before the hidden kept file. An empty file is refused although 0 is a
// multiple of 1266. In each refused row `after` equals `before`.
const restore_case restore_cases[] = {
    // The highest number, counted as a number: 10 above 2.
    {.label = "newest_numbered",
     .before = {{"Users", users_now},
                {"Users.~1~", first_backup},
                {"Users.~2~", second_backup},
                {"Users.~10~", tenth_backup},
                {"Users~", simple_backup}},
     .arguments = {"--restore"},
     .out = "Users: restored from Users.~10~; the one it replaced is kept as Users.~11~\n",
     .after = {{"Users", tenth_backup},
               {"Users.~1~", first_backup},
               {"Users.~2~", second_backup},
               {"Users.~10~", tenth_backup},
               {"Users.~11~", users_now},
               {"Users~", simple_backup}}},
    {.label = "simple",
     .before = {{"Users", users_now}, {"Users~", simple_backup}, {"Users.~x~", first_backup}},
     .arguments = {"--restore"},
     .out = "Users: restored from Users~; the one it replaced is kept as Users.~1~\n",
     .after = {{"Users", simple_backup},
               {"Users.~1~", users_now},
               {"Users~", simple_backup},
               {"Users.~x~", first_backup}}},
    {.label = "kept_hidden_file",
     .before = {{"Users", users_now}, {kept_name, kept_file}},
     .arguments = {"--restore"},
     .out = "Users: restored from " + kept_name + "; the one it replaced is kept as Users.~1~\n",
     .err = "tolvar2wendrith: " + kept_name +
            ": kept by an earlier run whose backup could not be named; it holds the Users from "
            "before that run, and is not removed\n",
     .after = {{"Users", kept_file}, {"Users.~1~", users_now}, {kept_name, kept_file}}},
    {.label = "named",
     .before = {{"Users", users_now}, {"Users.~1~", first_backup}, {"Users.~2~", second_backup}},
     .arguments = {"--restore=Users.~1~"},
     .out = "Users: restored from Users.~1~; the one it replaced is kept as Users.~3~\n",
     .after = {{"Users", first_backup},
               {"Users.~1~", first_backup},
               {"Users.~2~", second_backup},
               {"Users.~3~", users_now}}},
    // Where there is no Users, there is nothing to keep.
    {.label = "no_users",
     .before = {{"Users~", simple_backup}},
     .arguments = {"--restore"},
     .out = "Users: restored from Users~; there was no Users to keep\n",
     .after = {{"Users", simple_backup}, {"Users~", simple_backup}}},
    {.label = "trial",
     .before = {{"Users", users_now}, {"Users.~1~", first_backup}},
     .arguments = {"--restore", "-n"},
     .out = "Users: would be restored from Users.~1~; the one there now would be kept as "
            "Users.~2~ (a trial: nothing was changed)\n",
     .after = {{"Users", users_now}, {"Users.~1~", first_backup}}},
    {.label = "refused_named",
     .before = {{"Users", users_now}, {"notes.txt", not_records}},
     .arguments = {"--restore=notes.txt"},
     .exit_code = 65,
     .err = "tolvar2wendrith: notes.txt: is not a Wendrith user file (whole 1266-byte records); "
            "nothing is restored" +
            left_as_it_was,
     .after = {{"Users", users_now}, {"notes.txt", not_records}}},
    // The newest backup is not one of Users: refused, not passed over.
    {.label = "refused_newest",
     .before = {{"Users", users_now}, {"Users~", {}}, {kept_name, kept_file}},
     .arguments = {"--restore"},
     .exit_code = 65,
     .err = "tolvar2wendrith: " + kept_name +
            ": kept by an earlier run whose backup could not be named; it holds the Users from "
            "before that run, and is not removed\n"
            "tolvar2wendrith: Users~: is not a Wendrith user file (whole 1266-byte records); "
            "nothing is restored" +
            left_as_it_was,
     .after = {{"Users", users_now}, {"Users~", {}}, {kept_name, kept_file}}},
    {.label = "no_backup",
     .before = {{"Users", users_now}, {"Users.~0~", first_backup}},
     .arguments = {"--restore"},
     .exit_code = 66,
     .err = "tolvar2wendrith: Users: has no backup to restore beside it (Users.~N~, Users~, or "
            "one kept by a run whose backup could not be named)" +
            left_as_it_was,
     .after = {{"Users", users_now}, {"Users.~0~", first_backup}}},
    // A restore that fails leaves no Users where there was none.
    {.label = "refused_without_users",
     .before = {{"notes.txt", not_records}},
     .arguments = {"--restore=notes.txt"},
     .exit_code = 65,
     .err = "tolvar2wendrith: notes.txt: is not a Wendrith user file (whole 1266-byte records); "
            "nothing is restored" +
            left_as_it_was,
     .after = {{"notes.txt", not_records}}},
    {.label = "no_backup_without_users",
     .before = {},
     .arguments = {"--restore"},
     .exit_code = 66,
     .err = "tolvar2wendrith: Users: has no backup to restore beside it (Users.~N~, Users~, or "
            "one kept by a run whose backup could not be named)" +
            left_as_it_was,
     .after = {}},
    {.label = "users_itself",
     .before = {{"Users", users_now}},
     .arguments = {"--restore=Users"},
     .exit_code = 64,
     .err = "tolvar2wendrith: Users: is Users itself; name one of its backups" + left_as_it_was,
     .after = {{"Users", users_now}}},
};

class restore : public ::testing::TestWithParam<restore_case> {};

TEST_P(restore, files)
{
    const auto& c = GetParam();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    put(dir, c.before);
    const auto result = testing::run_program(dir, {.arguments = c.arguments});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    // Comparing the whole folder also catches a stray temporary file, and a backup that was moved
    // into place: the restored backup must still be there under its own name.
    EXPECT_EQ(files_in(dir), c.after);
}

// The prefix makes this suite cases/restore. Without it the suite would be called restore like the
// plain tests below, and GoogleTest refuses one suite with two fixture classes.
INSTANTIATE_TEST_SUITE_P(cases, restore, ::testing::ValuesIn(restore_cases), testing::by_label{});

// A restore undone by a restore, with a conversion between: every file
// that was ever Users is still in the folder.
TEST(restore, then_convert_then_restore_loses_no_file)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    const auto board = fixture::layout_board({{.name = "Ann"}}, 12);
    const auto converted = fixture::expected_record({.name = "Ann"});
    put(dir, {{"Users", users_now}, {"Users.~1~", first_backup}, {"user.bbs", board}});

    // The exit code is asserted after each of the three runs because each starts from the folder
    // the one before it left. Here .~1~ is the only backup, so it is restored and users_now
    // becomes .~2~.
    auto result = testing::run_program(dir, {.arguments = {"--restore"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(files_in(dir), (files{{"Users", first_backup},
                                    {"Users.~1~", first_backup},
                                    {"Users.~2~", users_now},
                                    {"user.bbs", board}}));

    // The conversion numbers its backup in the same sequence: .~2~ is the highest, so the Users it
    // replaces, now with the bytes of first_backup, is kept as .~3~.
    result = testing::run_program(dir, {.arguments = {"--backup=numbered"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(files_in(dir), (files{{"Users", converted},
                                    {"Users.~1~", first_backup},
                                    {"Users.~2~", users_now},
                                    {"Users.~3~", first_backup},
                                    {"user.bbs", board}}));

    // The newest backup is now .~3~, the one the conversion made, so this restore undoes the
    // conversion and not the first restore; the converted file moves to .~4~.
    result = testing::run_program(dir, {.arguments = {"--restore"}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "Users: restored from Users.~3~; the one it replaced is kept as Users.~4~\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(files_in(dir), (files{{"Users", first_backup},
                                    {"Users.~1~", first_backup},
                                    {"Users.~2~", users_now},
                                    {"Users.~3~", first_backup},
                                    {"Users.~4~", converted},
                                    {"user.bbs", board}}));
}

#ifndef _WIN32
// Users as a symbolic link: the backups are those beside the file it leads
// to, and the link stays.
TEST(restore, follows_a_symbolic_link)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    fs::create_directory(dir / "data");
    put(dir / "data", {{"Board", users_now}, {"Board.~1~", first_backup}});
    fs::create_symlink("data/Board", dir / "Users");
    // A decoy beside the link, with a higher number than the real backup. A search beside the link
    // would restore tenth_backup; the right one finds data/Board.~1~.
    put(dir, {{"Users.~5~", tenth_backup}});
    const auto result = testing::run_program(dir, {.arguments = {"--restore"}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "data/Board: restored from data/Board.~1~; the one it replaced is kept as "
              "data/Board.~2~\n");
    EXPECT_EQ(result.err, "");
    // Replacing a file by renaming another over the name Users would leave a plain file here, so
    // the link itself is checked as well as the file it leads to.
    EXPECT_EQ(fs::read_symlink(dir / "Users"), "data/Board");
    EXPECT_EQ(
        files_in(dir / "data"),
        (files{{"Board", first_backup}, {"Board.~1~", first_backup}, {"Board.~2~", users_now}}));
    EXPECT_EQ(testing::read_file(dir / "Users.~5~"), tenth_backup);
}
#endif

// A Users the board holds is not replaced, and nothing is made beside it.
TEST(restore, held_users_is_busy)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    const files before{{"Users", users_now}, {"Users.~1~", first_backup}};
    put(dir, before);
#ifdef _WIN32
    // A share mode of 0 refuses every other open of the file until the handle is closed, so the
    // run has to come before CloseHandle.
    HANDLE board = ::CreateFileW((dir / "Users").wstring().c_str(), GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(board, INVALID_HANDLE_VALUE);
    const auto result = testing::run_program(dir, {.arguments = {"--restore"}});
    ::CloseHandle(board);
    const auto expected_err = testing::in_use_line(0, "", "");
#else
    // A flock lock belongs to the open file description, which a child process shares through an
    // inherited descriptor. O_CLOEXEC keeps the descriptor out of the program under test, so the
    // lock is held by this process alone.
    const int board = ::open((dir / "Users").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(board, 0);
    // LOCK_NB makes a lock that cannot be had fail the assertion at once instead of blocking the
    // test.
    ASSERT_EQ(::flock(board, LOCK_EX | LOCK_NB), 0);
    const auto result = testing::run_program(dir, {.arguments = {"--restore"}});
    ::close(board);
    // The test itself holds the lock, so the line must give this process's own number and name.
    const auto expected_err =
        testing::in_use_line(::getpid(), testing::process_name(::getpid()), "a flock lock");
#endif
    EXPECT_EQ(result.exit_code, 75) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(files_in(dir), before);
}

// --restore converts nothing: the options of a conversion are refused with
// it before any file is touched.
TEST(restore, refuses_conversion_options)
{
    // Each option gets a fresh folder, so that a file changed under one cannot affect the check of
    // the next.
    for (const char* option : {"-b", "--backup=simple", "-S.old", "--force", "--summary=-"}) {
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        // A folder in which --restore alone would succeed, so a refusal can only come from the
        // added option.
        const files before{{"Users", users_now}, {"Users.~1~", first_backup}};
        put(dir, before);
        const auto result = testing::run_program(dir, {.arguments = {"--restore", option}});
        EXPECT_EQ(result.exit_code, 64) << option;
        EXPECT_EQ(result.err,
                  "tolvar2wendrith: --restore converts nothing: it takes no -b, -S, --backup, "
                  "--force or --summary (the Users it replaces is always kept as its next "
                  "numbered backup)\n" +
                      testing::try_help("tolvar2wendrith"))
            << option;
        EXPECT_EQ(files_in(dir), before) << option;
    }
}

}  // namespace
}  // namespace t2w
