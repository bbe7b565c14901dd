// Runs that try before they replace (-n, --dry-run), and runs started in the
// wrong folder: what the operator is told, and what is left in the folder.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::failed_trial;
using testing::read_file;
using testing::write_file;

const std::string banner = "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";
const std::vector<unsigned char> one_user_board = fixture::layout_board({{.name = "Ann"}}, 12);
const std::string one_user_console = banner + "Num Users = 1\r\r\nConverting user = Ann\r\r\n";
const std::vector<unsigned char> old_users(std::size_t{2} * 1266, 0x5A);
const std::vector<unsigned char> earlier_backup(1266, 0xA5);

// Everything about a folder's entries that a run could change: the names,
// the bytes, the permission bits and the modification times; and the
// folder's own modification time, which any name made or removed in it
// moves.
struct folder_state {
    std::map<std::string, std::vector<unsigned char>> bytes;
    std::map<std::string, fs::perms> modes;
    std::map<std::string, fs::file_time_type> times;
    fs::file_time_type folder_time;

    bool operator==(const folder_state&) const = default;
};

folder_state state_of(const fs::path& dir)
{
    folder_state state;
    for (const auto& name : testing::listing(dir)) {
        const auto path = dir / name;
        state.bytes[name] =
            fs::is_regular_file(path) ? read_file(path) : std::vector<unsigned char>{};
        state.modes[name] = fs::status(path).permissions();
        state.times[name] = fs::last_write_time(path);
    }
    state.folder_time = fs::last_write_time(dir);
    return state;
}

struct dry_run_case {
    const char* label;
    std::function<void(const fs::path&)> setup;
    std::vector<std::string> arguments;
    int exit_code = 0;
    std::string out;
    std::string err;
};

void PrintTo(const dry_run_case& c, std::ostream* os)
{
    *os << c.label;
}

void with_board_and_old_users(const fs::path& dir)
{
    write_file(dir / "user.bbs", one_user_board);
    write_file(dir / "Users", old_users);
}

// An empty Users, as a run without user.bbs leaves one.
void with_board_and_empty_users(const fs::path& dir)
{
    write_file(dir / "user.bbs", one_user_board);
    write_file(dir / "Users", {});
}

const std::string dry_run_replaced =
    "tolvar2wendrith: dry run: a real run would have replaced Users; nothing was changed\n";

const dry_run_case dry_run_cases[] = {
    {.label = "short_option",
     .setup = with_board_and_old_users,
     .arguments = {"-n"},
     .out = one_user_console,
     .err = dry_run_replaced},
    {.label = "long_option_numbered_backup",
     .setup =
         [](const fs::path& dir) {
             with_board_and_old_users(dir);
             write_file(dir / "Users.~1~", earlier_backup);
         },
     .arguments = {"--dry-run", "--backup=numbered"},
     .out = one_user_console,
     .err = "tolvar2wendrith: dry run: a real run would have replaced Users and kept the old one "
            "as Users.~2~; nothing was changed\n"},
    {.label = "simple_backup_over_an_earlier",
     .setup =
         [](const fs::path& dir) {
             with_board_and_old_users(dir);
             write_file(dir / "Users~", earlier_backup);
         },
     .arguments = {"-nv", "--backup=simple"},
     .out = one_user_console,
     .err = "tolvar2wendrith: 1 user converted from user.bbs (records of 240 bytes)\n"
            "tolvar2wendrith: 1266 bytes written and discarded; Users would be replaced\n"
            "tolvar2wendrith: the replaced Users would be kept as Users~ (in place of the "
            "earlier one)\n"
            "tolvar2wendrith: dry run: a real run would have replaced Users and kept the old one "
            "as Users~; nothing was changed\n"},
    {.label = "without_a_backup_control",
     .setup = with_board_and_old_users,
     .arguments = {"-vn"},
     .out = one_user_console,
     .err = "tolvar2wendrith: 1 user converted from user.bbs (records of 240 bytes)\n"
            "tolvar2wendrith: 1266 bytes written and discarded; Users would be replaced\n"
            "tolvar2wendrith: the replaced Users would not be kept (-b keeps it as Users~)\n" +
            dry_run_replaced},
    // An empty Users is said to be one.
    {.label = "empty_users_kept",
     .setup = with_board_and_empty_users,
     .arguments = {"-nvb"},
     .out = one_user_console,
     .err = "tolvar2wendrith: 1 user converted from user.bbs (records of 240 bytes)\n"
            "tolvar2wendrith: 1266 bytes written and discarded; Users would be replaced\n"
            "tolvar2wendrith: the replaced Users, an empty file, would be kept as Users~\n"
            "tolvar2wendrith: dry run: a real run would have replaced Users and kept the old one "
            "as Users~; nothing was changed\n"},
    {.label = "empty_users_not_kept",
     .setup = with_board_and_empty_users,
     .arguments = {"-nv"},
     .out = one_user_console,
     .err = "tolvar2wendrith: 1 user converted from user.bbs (records of 240 bytes)\n"
            "tolvar2wendrith: 1266 bytes written and discarded; Users would be replaced\n"
            "tolvar2wendrith: the replaced Users, an empty file, would not be kept (-b keeps it "
            "as Users~)\n" +
            dry_run_replaced},
    // A source the real run refuses is refused alike.
    {.label = "source_without_a_record_length",
     .setup =
         [](const fs::path& dir) {
             auto board = one_user_board;
             board[161] = 0;
             write_file(dir / "user.bbs", board);
             write_file(dir / "Users", old_users);
         },
     .arguments = {"-n"},
     .exit_code = 65,
     .out = banner,
     .err = "tolvar2wendrith: user.bbs: record length unit at offset 161 is 0; Users is left as "
            "it was\n" +
            failed_trial(65)},
};

class dry_run : public ::testing::TestWithParam<dry_run_case> {};

TEST_P(dry_run, folder_unchanged)
{
    const auto& c = GetParam();
    testing::scratch_dir dir;
    c.setup(dir.path());
    // Times that a rewrite within the same clock tick could not hide.
    for (const auto& name : testing::listing(dir.path())) {
        fs::last_write_time(dir.path() / name,
                            fs::last_write_time(dir.path() / name) - std::chrono::hours{1});
    }
    const auto before = state_of(dir.path());
    const auto result = testing::run_program(dir.path(), {.arguments = c.arguments});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    const auto after = state_of(dir.path());
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.modes, before.modes);
    EXPECT_TRUE(after.times == before.times) << "a file's modification time changed";
#ifndef _WIN32
    // The temporary file has no name here (O_TMPFILE), so not even the
    // folder's time moves; on Windows it has a name until it is discarded.
    EXPECT_TRUE(after.folder_time == before.folder_time) << "the folder's time changed";
#endif
}

INSTANTIATE_TEST_SUITE_P(, dry_run, ::testing::ValuesIn(dry_run_cases), testing::by_label{});

// Without Users, a real run would create it; the trial leaves none.
TEST(dry_run_without_users, creates_none)
{
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", one_user_board);
    const auto result = testing::run_program(dir.path(), {.arguments = {"--dry-run"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, one_user_console);
    EXPECT_EQ(result.err,
              "tolvar2wendrith: dry run: a real run would have created Users; nothing was "
              "changed\n");
    EXPECT_EQ(testing::listing(dir.path()), std::vector<std::string>{"user.bbs"});
}

// Nor does a trial in a folder without user.bbs leave the empty Users that
// a real run makes there.
TEST(dry_run_without_users, nor_without_a_source)
{
    testing::scratch_dir dir;
    fs::create_directory(dir.path() / "board");
    const auto result = testing::run_program(dir.path(), {.arguments = {"-n", "-C", "board"}});
    EXPECT_EQ(result.exit_code, 66);
#ifdef _WIN32
    const auto missing = testing::system_message(2);
#else
    const std::string missing = "No such file or directory";
#endif
    EXPECT_EQ(result.err, "tolvar2wendrith: user.bbs: " + missing +
                              " in the folder board; no Users was created (a real run would "
                              "have left an empty one)\n" +
                              failed_trial(66));
    // The system's text ends before the program's words, with no full stop.
    EXPECT_EQ(result.err.find(". in the folder"), std::string::npos) << result.err;
    EXPECT_TRUE(testing::listing(dir.path() / "board").empty());
}

#ifndef _WIN32
// Nor when standard output cannot take the line that says the source is
// missing: that failure is the one reported, with what became of Users,
// created empty by a real run, and none left by a trial.
TEST(dry_run_without_users, nor_when_stdout_fails_first)
{
    for (const bool trial : {true, false}) {
        testing::scratch_dir dir;
        fs::create_directory(dir.path() / "board");
        std::vector<std::string> arguments{"-C", "board"};
        if (trial) {
            arguments.insert(arguments.begin(), "-n");
        }
        const auto result =
            testing::run_program(dir.path(), {.arguments = arguments, .stdout_path = "/dev/full"});
        EXPECT_EQ(result.exit_code, 74) << trial;
        EXPECT_EQ(result.err,
                  std::string{"tolvar2wendrith: standard output: No space left on device; "} +
                      (trial ? "no Users was created (a real run would have left an empty one)"
                             : "an empty Users was created, where there was none") +
                      "; free space on its file system (or have the quota raised), then run "
                      "again\n" +
                      (trial ? failed_trial(74) : std::string{}))
            << trial;
        EXPECT_EQ(testing::listing(dir.path() / "board"),
                  trial ? std::vector<std::string>{} : std::vector<std::string>{"Users"})
            << trial;
    }
}
#endif

// A run in a folder without user.bbs names the folder as the operator can
// find it, and says what became of Users there.
TEST(wrong_folder, missing_source_names_folder_of_c)
{
    testing::scratch_dir dir;
    fs::create_directory(dir.path() / "board");
    const auto result = testing::run_program(dir.path(), {.arguments = {"-C", "board"}});
    EXPECT_EQ(result.exit_code, 66);
    EXPECT_EQ(result.out, banner + "user.bbs not accessable\r\r\n");
#ifdef _WIN32
    const auto missing = testing::system_message(2);
#else
    const std::string missing = "No such file or directory";
#endif
    EXPECT_EQ(result.err, "tolvar2wendrith: user.bbs: " + missing +
                              " in the folder board; an empty Users was created, where there "
                              "was none\n");
    EXPECT_EQ(testing::listing(dir.path() / "board"), std::vector<std::string>{"Users"});
    EXPECT_TRUE(read_file(dir.path() / "board" / "Users").empty());
}

#ifndef _WIN32
// The remedy comes from the system's error, not from the words of the
// report: a folder named like the message of a full disk or a refused
// right is only a name, and the missing source calls for no remedy.
TEST(wrong_folder, folder_named_like_a_message_no_remedy)
{
    for (const std::string folder : {"No space left on device", "Permission denied",
                                     "Read-only file system", "File too large"}) {
        SCOPED_TRACE(folder);
        testing::scratch_dir dir;
        fs::create_directory(dir.path() / folder);
        const auto result = testing::run_program(dir.path(), {.arguments = {"-n", "-C", folder}});
        EXPECT_EQ(result.exit_code, 66);
        EXPECT_EQ(result.err,
                  "tolvar2wendrith: user.bbs: No such file or directory in the folder " + folder +
                      "; no Users was created (a real run would have left an empty one)\n" +
                      failed_trial(66));
    }
}
#endif

TEST(wrong_folder, missing_source_after_two_c_full_path)
{
    testing::scratch_dir dir;
    fs::create_directories(dir.path() / "srv" / "board");
    write_file(dir.path() / "srv" / "board" / "Users", old_users);
    const auto result =
        testing::run_program(dir.path(), {.arguments = {"-C", "srv", "--directory=board"}});
    EXPECT_EQ(result.exit_code, 66);
#ifdef _WIN32
    const auto missing = testing::system_message(2);
#else
    const std::string missing = "No such file or directory";
#endif
    EXPECT_EQ(result.err, "tolvar2wendrith: user.bbs: " + missing + " in the folder " +
                              fs::canonical(dir.path() / "srv" / "board").string() +
                              "; Users is left as it was\n");
    EXPECT_EQ(read_file(dir.path() / "srv" / "board" / "Users"), old_users);
}

#ifndef _WIN32
// The folder reached with -C that refuses the temporary file is named as
// typed, not ".".
TEST(wrong_folder, unwritable_folder_of_c_is_named_as_typed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the board to another user";
    }
    testing::scratch_dir dir;
    const auto board = dir.path() / "ro board";
    fs::create_directory(board);
    with_board_and_old_users(board);
    for (const auto& path : {dir.path(), board, board / "user.bbs", board / "Users"}) {
        ASSERT_EQ(::chown(path.c_str(), testing::unprivileged_id, testing::unprivileged_id), 0);
    }
    ASSERT_EQ(::chmod(board.c_str(), 0555), 0);
    const auto result =
        testing::run_program(dir.path(), {.arguments = {"-C", "ro board"}, .unprivileged = true});
    ::chmod(board.c_str(), 0755);
    EXPECT_EQ(result.exit_code, 73);
    EXPECT_EQ(result.err,
              "tolvar2wendrith: ro board: cannot create a temporary file in this folder: "
              "Permission denied; Users is left as it was; give the user who runs the converter "
              "the right to write the file and its folder (chmod, chown), or run it as the "
              "board's owner, then run again\n");
    EXPECT_EQ(read_file(board / "Users"), old_users);
}
#endif

// "--backup numbered" gives GNU's optional value no word: the hint says how
// to write it, and the run keeps the backup --backup alone chooses.
TEST(backup_word_apart, gets_the_spelling_that_chooses_it)
{
    testing::scratch_dir dir;
    with_board_and_old_users(dir.path());
    const auto result = testing::run_program(dir.path(), {.arguments = {"--backup", "numbered"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "tolvar2wendrith: ignoring 'numbered': to choose the backup control, "
                          "write --backup=numbered\n");
    EXPECT_EQ(read_file(dir.path() / "Users~"), old_users);
    // A word that names no control, or one that is not right after the
    // option, is an operand like any other.
    for (const auto& arguments : {std::vector<std::string>{"--backup", "board"},
                                  std::vector<std::string>{"-b", "-v", "t"}}) {
        testing::scratch_dir other;
        with_board_and_old_users(other.path());
        const auto run = testing::run_program(other.path(), {.arguments = arguments});
        EXPECT_NE(run.err.find("the converter reads user.bbs in the current folder"),
                  std::string::npos)
            << run.err;
    }
}

}  // namespace
}  // namespace t2w
