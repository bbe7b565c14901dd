// What stands between a run and the loss of a board's users: two runs that
// overlap, a board that holds a lock, backup names the folder cannot hold,
// the hidden files of earlier runs, and a source that is plainly not a
// Tolvar user file.  Each case runs the built program in a fresh folder and
// looks at every file there afterwards.
#include "in_use_line.hpp"
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "host/replacement.hpp"
#include "host/windows/replacement.hpp"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;
using testing::listing;
using testing::read_file;
using testing::write_file;

const std::string banner = "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";

bytes board_named(const std::string& name)
{
    return fixture::layout_board({{.name = name}}, 12);
}

bytes records_named(const std::string& name)
{
    return fixture::expected_record({.name = name});
}

std::string console_named(const std::string& name)
{
    return banner + "Num Users = 1\r\r\nConverting user = " + name + "\r\r\n";
}

const bytes original(std::size_t{2} * 1266, 0x5A);
const bytes earlier_backup(1266, 0xA5);

// Every file in `dir`, hidden ones included, by name.
std::map<std::string, bytes> files_in(const fs::path& dir)
{
    std::map<std::string, bytes> files;
    for (const auto& name : listing(dir)) {
        if (fs::is_regular_file(dir / name)) {
            files[name] = read_file(dir / name);
        }
    }
    return files;
}

#ifndef _WIN32

// The names of the files in `dir` that hold exactly `contents`.
std::vector<std::string> holding(const fs::path& dir, const bytes& contents)
{
    std::vector<std::string> names;
    for (const auto& [name, held] : files_in(dir)) {
        if (held == contents) {
            names.push_back(name);
        }
    }
    return names;
}

bool wait_for(const std::function<bool()>& condition, int milliseconds = 5000)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return condition();
}

// Skips a test that loads the test hooks where the programs are emulated:
// a statically linked program loads no preloaded library.
#define T2W_SKIP_WITHOUT_PRELOADING()                                                              \
    if (const auto why = testing::emulated_skip("a statically linked program loads no "            \
                                                "preloaded library");                              \
        !why.empty()) {                                                                            \
        GTEST_SKIP() << why;                                                                       \
    }

// The converter with the test hooks loaded (see support/file_hooks.cpp),
// given as "NAME=VALUE" settings.
testing::run_options with_hooks(std::initializer_list<std::string> settings)
{
    testing::run_options options;
    options.wrapper = {"env", std::string{"LD_PRELOAD="} + T2W_FILE_HOOKS,
                       "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    options.wrapper.insert(options.wrapper.end(), settings);
    return options;
}

// The steps of a numbered backup run from the rename that replaces Users
// to the end, counted as the hooks count them: the first folder sync
// follows the making of the old Users' hidden second name, then come the
// rename over Users, the naming of the backup and the last folder sync.
enum step : int { rename_over_users = 2, naming_the_backup = 3, last_folder_sync = 4 };

struct overlap_case {
    const char* label;
    step first;   // where the first run is held
    step second;  // where the second run would be held
};

void PrintTo(const overlap_case& c, std::ostream* os)
{
    *os << c.label;
}

class overlapping_runs : public ::testing::TestWithParam<overlap_case> {};

// Two numbered-backup runs in one folder: the first is held at a step
// between its rename and the end, and the second starts meanwhile, to be
// held at a step of its own.  Whatever the interleaving, the original
// Users, the earlier backup and each run's output are each in exactly one
// file; and the second run, which never waits, refuses while the first is
// not wholly done.
TEST_P(overlapping_runs, lose_no_file)
{
    T2W_SKIP_WITHOUT_PRELOADING();
    const auto& c = GetParam();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("First"));
    write_file(dir / "Users", original);
    write_file(dir / "Users.~1~", earlier_backup);
    const auto first_held = scratch.path().parent_path() / (dir.filename().string() + ".held1");
    const auto second_held = scratch.path().parent_path() / (dir.filename().string() + ".held2");

    testing::run_result second;
    bool first_was_held = false;
    int first_pid = 0;
    std::string first_name;
    auto first_options = with_hooks(
        {"T2W_HOLD_AT=" + std::to_string(c.first), "T2W_HOLD_FILE=" + first_held.string()});
    first_options.arguments = {"--backup=numbered"};
    first_options.while_running = [&](int pid) {
        first_pid = pid;
        first_was_held = wait_for([&] { return fs::exists(first_held); });
        // Named once it runs the converter, not the test's fork.
        first_name = testing::process_name(pid);
        // The second run reads a board of its own, put in place by a rename
        // so that the first run's open source is untouched.
        write_file(dir / "user.bbs.next", board_named("Second"));
        fs::rename(dir / "user.bbs.next", dir / "user.bbs");
        auto second_options = with_hooks(
            {"T2W_HOLD_AT=" + std::to_string(c.second), "T2W_HOLD_FILE=" + second_held.string()});
        second_options.arguments = {"--backup=numbered"};
        second_options.while_running = [&](int /*pid*/) {
            // Should the second run get as far as its step, the first goes
            // on before it.
            if (wait_for([&] { return fs::exists(second_held); }, 1000)) {
                fs::remove(first_held);
                std::this_thread::sleep_for(std::chrono::milliseconds{300});
                fs::remove(second_held);
            }
        };
        second = testing::run_program(dir, second_options);
        fs::remove(first_held);
    };
    const auto first = testing::run_program(dir, first_options);
    ASSERT_TRUE(first_was_held) << "the first run never reached its step";

    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(second.exit_code, 75) << second.err;
    // The second run names the first as the holder; on a loaded machine
    // (seen under the sanitizers) its look at the table of locks has now and
    // then found no holder, and the host's own words stand, as they should
    // where it cannot tell.
    const auto named = testing::in_use_line(first_pid, first_name, testing::conversion_locks);
    const auto* const unnamed =
        "tolvar2wendrith: Users: in use by another process (another conversion, "
        "or the board); Users is left as it was; stop the board (or let the "
        "other conversion end), then run again\n";
    EXPECT_TRUE(second.err == named || second.err == unnamed) << second.err;
    EXPECT_EQ(holding(dir, original).size(), 1U) << "the original Users";
    EXPECT_EQ(holding(dir, earlier_backup).size(), 1U) << "the earlier backup";
    EXPECT_EQ(holding(dir, records_named("First")), std::vector<std::string>{"Users"});
    EXPECT_EQ(read_file(dir / "Users.~2~"), original);
    EXPECT_EQ(listing(dir),
              (std::vector<std::string>{"Users", "Users.~1~", "Users.~2~", "user.bbs"}));

    // Once the first run is done, the second converts and numbers on.
    const auto again = testing::run_program(dir, {.arguments = {"--backup=numbered"}});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_file(dir / "Users"), records_named("Second"));
    EXPECT_EQ(read_file(dir / "Users.~3~"), records_named("First"));
    EXPECT_EQ(read_file(dir / "Users.~2~"), original);
    EXPECT_EQ(read_file(dir / "Users.~1~"), earlier_backup);
}

const overlap_case overlap_cases[] = {
    {"rename_and_rename", rename_over_users, rename_over_users},
    {"rename_and_naming", rename_over_users, naming_the_backup},
    {"rename_and_sync", rename_over_users, last_folder_sync},
    {"naming_and_rename", naming_the_backup, rename_over_users},
    {"naming_and_naming", naming_the_backup, naming_the_backup},
    {"naming_and_sync", naming_the_backup, last_folder_sync},
    {"sync_and_rename", last_folder_sync, rename_over_users},
    {"sync_and_naming", last_folder_sync, naming_the_backup},
    {"sync_and_sync", last_folder_sync, last_folder_sync},
};

INSTANTIATE_TEST_SUITE_P(steps, overlapping_runs, ::testing::ValuesIn(overlap_cases),
                         testing::by_label{});

// A numbered backup's name taken meanwhile by something other than a run
// (which the locks would stop) is not replaced: the backup takes the next
// number.
TEST(overlapping_runs, numbered_backup_spares_a_name_taken)
{
    T2W_SKIP_WITHOUT_PRELOADING();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    write_file(dir / "Users.~1~", earlier_backup);
    const auto held = dir.parent_path() / (dir.filename().string() + ".held");
    auto options = with_hooks(
        {"T2W_HOLD_AT=" + std::to_string(naming_the_backup), "T2W_HOLD_FILE=" + held.string()});
    options.arguments = {"--backup=numbered", "-v"};
    const bytes meanwhile(100, 0x33);
    options.while_running = [&](int /*pid*/) {
        ASSERT_TRUE(wait_for([&] { return fs::exists(held); }));
        write_file(dir / "Users.~2~", meanwhile);
        fs::remove(held);
    };
    const auto result = testing::run_program(dir, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("Users.~3~"), std::string::npos) << result.err;
    EXPECT_EQ(files_in(dir), (std::map<std::string, bytes>{{"Users", records_named("Ann")},
                                                           {"Users.~1~", earlier_backup},
                                                           {"Users.~2~", meanwhile},
                                                           {"Users.~3~", original},
                                                           {"user.bbs", board_named("Ann")}}));
}

// A run's hidden files carry its locks while it runs: held before its
// rename, the new file (under its hidden name by then) and the old Users'
// second name are both locked with either kind.
TEST(overlapping_runs, hidden_files_of_a_live_run_are_locked)
{
    T2W_SKIP_WITHOUT_PRELOADING();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    const auto held = dir.parent_path() / (dir.filename().string() + ".held");
    auto options = with_hooks({"T2W_HOLD_AT=2", "T2W_HOLD_FILE=" + held.string()});
    options.arguments = {"--backup=numbered"};
    std::vector<std::string> seen;
    options.while_running = [&](int /*pid*/) {
        ASSERT_TRUE(wait_for([&] { return fs::exists(held); }));
        for (const auto& name : listing(dir)) {
            if (!name.starts_with(".Users")) {
                continue;
            }
            seen.push_back(name);
            const int fd = ::open((dir / name).c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0) << name << ": no flock lock";
            struct flock probe {};
            probe.l_type = F_RDLCK;
            probe.l_whence = SEEK_SET;
            ASSERT_EQ(::fcntl(fd, F_GETLK, &probe), 0);
            EXPECT_EQ(probe.l_type, F_WRLCK) << name << ": no record lock";
            ::close(fd);
        }
        fs::remove(held);
    };
    const auto result = testing::run_program(dir, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(seen.size(), 2U) << "the new file and the old Users' second name";
}

// A lock of either kind that a board holds on Users stops the run, which
// leaves Users as it was.
struct board_lock_case {
    const char* label;
    // Takes the lock on the open Users; returns whether it did.
    bool (*take)(int fd);
    // What the run says this process holds.
    const char* held;
};

void PrintTo(const board_lock_case& c, std::ostream* os)
{
    *os << c.label;
}

bool record_lock(int fd, int command)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, command, &whole) == 0;
}

constexpr const char* record_lock_words = "a record lock (fcntl, lockf)";

const board_lock_case board_lock_cases[] = {
    {"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }, "a flock lock"},
    {"fcntl", [](int fd) { return record_lock(fd, F_SETLK); }, record_lock_words},
    {"lockf", [](int fd) { return ::lockf(fd, F_TLOCK, 0) == 0; }, record_lock_words},
    {"open_file_description", [](int fd) { return record_lock(fd, F_OFD_SETLK); },
     "an open file description lock (fcntl F_OFD_SETLK)"},
    // A board that locks only the start of the file, where the first
    // record is.
    {"first_record_only",
     [](int fd) {
         struct flock first {};
         first.l_type = F_WRLCK;
         first.l_whence = SEEK_SET;
         first.l_len = 1266;
         return ::fcntl(fd, F_SETLK, &first) == 0;
     },
     record_lock_words},
};

class board_lock : public ::testing::TestWithParam<board_lock_case> {};

TEST_P(board_lock, is_seen)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    const int fd = ::open((dir / "Users").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(GetParam().take(fd));
    const auto result = testing::run_program(dir, {.arguments = {"-b"}});
    ::close(fd);
    EXPECT_EQ(result.exit_code, 75);
    EXPECT_EQ(result.out, banner);
    // This process is the board.
    EXPECT_EQ(result.err,
              testing::in_use_line(::getpid(), testing::process_name(::getpid()), GetParam().held));
    EXPECT_EQ(files_in(dir), (std::map<std::string, bytes>{{"Users", original},
                                                           {"user.bbs", board_named("Ann")}}));
}

INSTANTIATE_TEST_SUITE_P(kinds, board_lock, ::testing::ValuesIn(board_lock_cases),
                         testing::by_label{});

// A file system that refuses one kind of lock, or both: the run goes on
// and says which kind it could not take.
TEST(board_lock, refused_kinds_are_named)
{
    T2W_SKIP_WITHOUT_PRELOADING();
    const std::string refusal = "No locks available";
    const struct {
        const char* refused;
        std::string warning;
    } cases[] = {
        {"flock",
         "tolvar2wendrith: Users: cannot be locked here with one kind of lock (flock: " + refusal +
             "); converting with the other only, so a board that takes only this kind "
             "would not be noticed\n"},
        {"record",
         "tolvar2wendrith: Users: cannot be locked here with one kind of lock (record lock: " +
             refusal +
             "); converting with the other only, so a board that takes only this kind would not "
             "be noticed\n"},
        {"both", "tolvar2wendrith: Users: cannot be locked here (flock: " + refusal +
                     "; record lock: " + refusal +
                     "); converting without a lock, so a second conversion at the same time "
                     "would not be noticed\n"},
    };
    for (const auto& c : cases) {
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        write_file(dir / "user.bbs", board_named("Ann"));
        write_file(dir / "Users", original);
        auto options = with_hooks({std::string{"T2W_REFUSE_LOCKS="} + c.refused});
        options.arguments = {"-b"};
        const auto result = testing::run_program(dir, options);
        EXPECT_EQ(result.exit_code, 0) << c.refused;
        EXPECT_EQ(result.out, console_named("Ann")) << c.refused;
        EXPECT_EQ(result.err, c.warning) << c.refused;
        EXPECT_EQ(files_in(dir), (std::map<std::string, bytes>{{"Users", records_named("Ann")},
                                                               {"Users~", original},
                                                               {"user.bbs", board_named("Ann")}}))
            << c.refused;
    }
}

// The hidden files of a run killed outright, with the names the real run
// gave them, are named by the next run as left by a killed run.
TEST(hidden_files, of_a_killed_run_are_named_by_the_next)
{
    T2W_SKIP_WITHOUT_PRELOADING();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    const auto held = dir.parent_path() / (dir.filename().string() + ".held");
    auto options = with_hooks({"T2W_HOLD_AT=2", "T2W_HOLD_FILE=" + held.string()});
    options.arguments = {"-b"};
    options.while_running = [&](int pid) {
        ASSERT_TRUE(wait_for([&] { return fs::exists(held); }));
        ::kill(pid, SIGKILL);
    };
    const auto killed = testing::run_program(dir, options);
    fs::remove(held);
    ASSERT_EQ(killed.signal, SIGKILL);
    std::vector<std::string> hidden;
    for (const auto& name : listing(dir)) {
        if (name.starts_with(".")) {
            hidden.push_back(name);
        }
    }
    ASSERT_EQ(hidden.size(), 2U);
    // Sorted: ".Users." before ".Users~.".
    EXPECT_EQ(read_file(dir / hidden[0]), records_named("Ann"));
    EXPECT_EQ(read_file(dir / hidden[1]), original);

    const auto next = testing::run_program(dir);
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err,
              testing::left_temporary_line(hidden[0]) + testing::left_held_line(hidden[1]));
    EXPECT_EQ(read_file(dir / hidden[1]), original);
}

// A hidden file that another run holds locked, as a live run holds its
// own, is not called a leftover; the same file unlocked is.
TEST(hidden_files, of_a_live_run_are_not_called_leftovers)
{
    for (const bool locked : {true, false}) {
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        write_file(dir / "user.bbs", board_named("Ann"));
        write_file(dir / "Users", original);
        write_file(dir / ".Users.Ab3dE9zQ", records_named("Bob"));
        const int fd = ::open((dir / ".Users.Ab3dE9zQ").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (locked) {
            ASSERT_TRUE(record_lock(fd, F_OFD_SETLK));
        }
        const auto result = testing::run_program(dir);
        ::close(fd);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err,
                  locked ? std::string{} : testing::left_temporary_line(".Users.Ab3dE9zQ"));
        EXPECT_EQ(read_file(dir / ".Users.Ab3dE9zQ"), records_named("Bob"));
    }
}

std::string skip_unless_strace()
{
    const int status = std::system("strace -o /dev/null true >/dev/null 2>&1");
    return status == 0 ? "" : "strace is missing or cannot trace here";
}

// A run whose backup cannot be named once Users is replaced (the second
// rename fails) keeps the old Users under a name that says so; the next
// run names it as kept, not as left by a killed run.  The README says how
// to take it back.
TEST(hidden_files, kept_old_users_is_named_as_kept)
{
    if (const auto reason = skip_unless_strace(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    testing::run_options options;
    options.wrapper = {"env",    "ASAN_OPTIONS=detect_leaks=0",
                       "strace", "-f",
                       "-o",     "/dev/null",
                       "-e",     "inject=rename,renameat,renameat2:error=EIO:when=2"};
    options.arguments = {"-b"};
    const auto failed = testing::run_program(dir, options);
    EXPECT_EQ(failed.exit_code, 73);
    const auto kept = holding(dir, original);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_TRUE(kept[0].starts_with(".Users~.kept.")) << kept[0];
    EXPECT_EQ(failed.err, "tolvar2wendrith: Users~: replaced Users, but its backup could not be "
                          "given this name: Input/output error; the old Users is kept as " +
                              kept[0] + ": to give it that name, mv " + kept[0] + " Users~\n");

    write_file(dir / "user.bbs", board_named("Bob"));
    const auto next = testing::run_program(dir, {.arguments = {"-b"}});
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.err, "tolvar2wendrith: " + kept[0] +
                            ": kept by an earlier run whose backup could not be named; it holds "
                            "the Users from before that run, and is not removed\n");
    EXPECT_EQ(read_file(dir / kept[0]), original);
    EXPECT_EQ(read_file(dir / "Users~"), records_named("Ann"));
}

#endif

#ifdef _WIN32

// A board that holds Users open without sharing it for writing, or that
// shares it but holds a byte-range lock on any part of it, stops the run,
// which leaves Users as it was.
TEST(board_lock, unshared_open_and_byte_range_locks_are_seen)
{
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const struct {
        const char* label;
        DWORD access;
        DWORD share;
        DWORD lock_length;  // 0: no LockFileEx
    } cases[] = {
        {"unshared_open_for_reading", GENERIC_READ, 0, 0},
        {"open_for_writing_shared_for_reading", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0},
        // As a run holds its new Users from before the rename until its
        // backup is named.
        {"as_a_run_holds_its_new_users", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0},
        // Opened for reading and shared for everything: only the lock is
        // in the way.
        {"whole_file_lock", GENERIC_READ, share_all, MAXDWORD},
        {"first_record_lock", GENERIC_READ, share_all, 1266},
    };
    for (const auto& c : cases) {
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        write_file(dir / "user.bbs", board_named("Ann"));
        write_file(dir / "Users", original);
        HANDLE board = ::CreateFileW((dir / "Users").wstring().c_str(), c.access, c.share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(board, INVALID_HANDLE_VALUE) << c.label;
        if (c.lock_length != 0) {
            OVERLAPPED from_start{};
            ASSERT_NE(::LockFileEx(board, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                   c.lock_length, 0, &from_start),
                      0)
                << c.label;
        }
        const auto result = testing::run_program(dir, {.arguments = {"-b"}});
        ::CloseHandle(board);
        EXPECT_EQ(result.exit_code, 75) << c.label << ": " << result.err;
        EXPECT_EQ(result.out, banner) << c.label;
        EXPECT_EQ(result.err, testing::in_use_line(0, "", "")) << c.label;
        EXPECT_EQ(files_in(dir), (std::map<std::string, bytes>{{"Users", original},
                                                               {"user.bbs", board_named("Ann")}}))
            << c.label;
    }
}

// The Users beside which every race below starts: an earlier simple backup
// and an earlier numbered one.
const bytes earlier_simple(1266, 0x3C);

std::map<std::string, bytes> race_folder_before()
{
    return {{"Users", original},
            {"Users~", earlier_simple},
            {"Users.~1~", earlier_backup},
            {"user.bbs", board_named("Second")}};
}

// A backup control, the same for both runs, and the folder it leaves.
struct race_control {
    const char* label;
    backup_control backup;
    std::vector<std::string> arguments;
    // Once the first run is done: the new Users, and the old one kept as the
    // README says (an earlier simple backup replaced, a numbered one added).
    std::map<std::string, bytes> after_first;
    // Once the second run, started again after the first, is done too.
    std::map<std::string, bytes> after_again;
};

std::vector<race_control> race_controls()
{
    const auto with = [](std::map<std::string, bytes> files,
                         std::initializer_list<std::pair<const std::string, bytes>> changed) {
        for (const auto& [name, contents] : changed) {
            files[name] = contents;
        }
        return files;
    };
    const auto before = race_folder_before();
    const auto first = records_named("First");
    const auto second = records_named("Second");
    return {
        {"none",
         backup_control::none,
         {},
         with(before, {{"Users", first}}),
         with(before, {{"Users", second}})},
        {"simple",
         backup_control::simple,
         {"--backup=simple"},
         with(before, {{"Users", first}, {"Users~", original}}),
         with(before, {{"Users", second}, {"Users~", first}})},
        {"numbered",
         backup_control::numbered,
         {"--backup=numbered"},
         with(before, {{"Users", first}, {"Users.~2~", original}}),
         with(before, {{"Users", second}, {"Users.~2~", original}, {"Users.~3~", first}})},
    };
}

// Where the first run is held: with Users open and locked (no point of a
// commit: the replacement's check step), then at each point of its commit:
// the new file written, before and after the old file's hidden link, before
// and after the replace, and with the backup named.
struct race_step {
    const char* label;
    std::optional<host::commit_point> point;
    bool needs_backup;
};

const race_step race_steps[] = {
    {"locked", std::nullopt, false},
    {"written", host::commit_point::new_file_written, false},
    {"pre_link", host::commit_point::backup_to_link, true},
    {"linked", host::commit_point::backup_held, true},
    {"pre_replace", host::commit_point::new_file_named, false},
    {"replaced", host::commit_point::replaced, false},
    {"named", host::commit_point::backup_named, false},
};

struct race_case {
    std::string label;
    race_control control;
    race_step step;
};

void PrintTo(const race_case& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<race_case> race_cases()
{
    std::vector<race_case> cases;
    for (const auto& control : race_controls()) {
        for (const auto& step : race_steps) {
            if (!step.needs_backup || control.backup != backup_control::none) {
                cases.push_back({std::string{control.label} + "_" + step.label, control, step});
            }
        }
    }
    return cases;
}

class overlapping_runs : public ::testing::TestWithParam<race_case> {};

// A replacement of Users, made in this process, is held at a step while a
// second run of the converter, with the same backup control, starts in the
// same folder and runs to its end; the first then goes on.  The second run
// never waits: while the first holds Users it refuses with 75 and leaves
// the folder as it found it.  Only once the new Users is in place with no
// old one held under a hidden name (no backup asked for), and before it is
// locked, does the second run get in: it simply follows the first, as a
// run started after it would.  No file is lost either way, and the second
// run, started again, converts and backs up as the README says.
TEST_P(overlapping_runs, lose_no_file)
{
    const auto& c = GetParam();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    for (const auto& [name, contents] : race_folder_before()) {
        write_file(dir / name, contents);
    }

    static testing::run_result second;
    static const race_case* held = nullptr;
    static const fs::path* folder = nullptr;
    static int times_held = 0;
    second = {};
    held = &c;
    folder = &dir;
    times_held = 0;
    // Runs to its end before the first goes on: the hold needs no timing.
    static const auto hold = [] {
        ++times_held;
        second = testing::run_program(*folder, {.arguments = held->control.arguments});
    };
    host::at_commit_point = [](host::commit_point point) {
        if (point == held->step.point) {
            hold();
        }
    };
    const auto outcome = host::replace_file(
        (dir / "Users").string(), {.backup = c.control.backup},
        {.check =
             [](const host::held_target& /*target*/) {
                 if (!held->step.point) {
                     hold();
                 }
             },
         .write_records = [](byte_writer& records) { records.write(records_named("First")); }});
    host::at_commit_point = nullptr;

    ASSERT_EQ(times_held, 1) << "the first run was not held once at its step";
    EXPECT_FALSE(outcome.problem);
    const bool followed =
        c.control.backup == backup_control::none && c.step.point == host::commit_point::replaced;
    if (followed) {
        EXPECT_EQ(second.exit_code, 0) << second.err;
        EXPECT_EQ(second.out, console_named("Second"));
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(files_in(dir), c.control.after_again);
        return;
    }
    EXPECT_EQ(second.exit_code, 75) << second.err;
    EXPECT_EQ(second.out, banner);
    EXPECT_EQ(second.err, testing::in_use_line(0, "", ""));
    EXPECT_EQ(files_in(dir), c.control.after_first);

    const auto again = testing::run_program(dir, {.arguments = c.control.arguments});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.out, console_named("Second"));
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(files_in(dir), c.control.after_again);
}

INSTANTIATE_TEST_SUITE_P(held, overlapping_runs, ::testing::ValuesIn(race_cases()),
                         testing::by_label{});

// A hidden file that another process holds open without sharing it for
// writing, as a live run holds its own, is not called a leftover.
TEST(hidden_files, held_by_a_live_run_are_not_leftovers)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    write_file(dir / ".Users.Ab3dE9zQ", records_named("Bob"));
    HANDLE held = ::CreateFileW((dir / ".Users.Ab3dE9zQ").wstring().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto result = testing::run_program(dir);
    ::CloseHandle(held);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / ".Users.Ab3dE9zQ"), records_named("Bob"));
}

#endif

// The file a run kept the old Users in is named as kept, beside one left
// by a killed run, on either host; neither is removed.
TEST(hidden_files, kept_and_left_files_are_told_apart)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    write_file(dir / ".Users~.kept.Qw3rTy9Z", earlier_backup);
    write_file(dir / ".Users~.Qw3rTy9Z", earlier_backup);
    const auto result = testing::run_program(dir);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err,
              testing::left_held_line(".Users~.Qw3rTy9Z") +
                  "tolvar2wendrith: .Users~.kept.Qw3rTy9Z: kept by an earlier run whose "
                  "backup could not be named; it holds the Users from before that run, "
                  "and is not removed\n");
    EXPECT_EQ(files_in(dir),
              (std::map<std::string, bytes>{{".Users~.Qw3rTy9Z", earlier_backup},
                                            {".Users~.kept.Qw3rTy9Z", earlier_backup},
                                            {"Users", records_named("Ann")},
                                            {"user.bbs", board_named("Ann")}}));
}

// Backup names the folder cannot hold are settled before Users is
// replaced: -S, --suffix and numbered names fall back to Users~, as GNU cp
// does (compared with cp in a twin folder where it is on the machine); a
// too long SIMPLE_BACKUP_SUFFIX is refused with 64 before anything is
// written.  An empty suffix is "~".
struct backup_name_case {
    const char* label;
    std::vector<std::string> arguments;
    // Set for the run, and for cp.
    std::optional<std::string> environment_suffix;
    // An existing backup beside Users.
    std::string existing;
    std::string err;
    // The backup's name afterwards; empty when Users is left as it was.
    std::string backup;
    int exit_code = 0;
    // Whether cp does the same (the refusal is this program's own).
    bool as_cp = true;
};

void PrintTo(const backup_name_case& c, std::ostream* os)
{
    *os << c.label;
}

const std::string too_long(300, 'x');
const std::string nines_of_247 = "Users.~" + std::string(247, '9') + "~";

const backup_name_case backup_name_cases[] = {
    {.label = "too_long_S", .arguments = {"-S", too_long}, .backup = "Users~"},
    {.label = "too_long_suffix_option", .arguments = {"--suffix=" + too_long}, .backup = "Users~"},
    {.label = "too_long_numbered",
     .arguments = {"--backup=numbered"},
     .existing = nines_of_247,
     .backup = "Users~"},
    {.label = "too_long_existing",
     .arguments = {"-b"},
     .existing = nines_of_247,
     .backup = "Users~"},
    {.label = "empty_S", .arguments = {"-S", ""}, .backup = "Users~"},
    {.label = "empty_suffix_option", .arguments = {"--suffix="}, .backup = "Users~"},
    {.label = "too_long_environment_suffix",
     .arguments = {"-b"},
     .environment_suffix = too_long,
     .err = "tolvar2wendrith: SIMPLE_BACKUP_SUFFIX: too long: Users with it is a name longer "
            "than its folder takes; Users is left as it was; " +
            testing::unset_suffix_command +
            " or make it shorter (or give the suffix with -S), then run again\n",
     .exit_code = 64,
     .as_cp = false},
};

class backup_names : public ::testing::TestWithParam<backup_name_case> {};

// Where cp is, the twin folder gets cp -b with the same words; both folders
// then hold the same names with the same contents.
std::optional<std::map<std::string, bytes>> as_cp_leaves(const backup_name_case& c)
{
#ifdef _WIN32
    (void)c;
    return std::nullopt;
#else
    if (!fs::exists("/usr/bin/cp")) {
        return std::nullopt;
    }
    testing::scratch_dir twin;
    write_file(twin.path() / "new", records_named("Ann"));
    write_file(twin.path() / "Users", original);
    if (!c.existing.empty()) {
        write_file(twin.path() / c.existing, earlier_backup);
    }
    testing::run_options options{.program = "/usr/bin/cp", .host_program = true};
    if (c.environment_suffix) {
        options.wrapper = {"env", "SIMPLE_BACKUP_SUFFIX=" + *c.environment_suffix};
    }
    options.arguments = c.arguments;
    options.arguments.insert(options.arguments.end(), {"new", "Users"});
    const auto result = testing::run_program(twin.path(), options);
    EXPECT_EQ(result.exit_code, 0) << "cp: " << result.err;
    fs::remove(twin.path() / "new");
    return files_in(twin.path());
#endif
}

TEST_P(backup_names, settled_first)
{
    const auto& c = GetParam();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", board_named("Ann"));
    write_file(dir / "Users", original);
    if (!c.existing.empty()) {
        write_file(dir / c.existing, earlier_backup);
    }
    testing::run_options options{.arguments = c.arguments};
    if (c.environment_suffix) {
#ifdef _WIN32
        ::_putenv_s("SIMPLE_BACKUP_SUFFIX", c.environment_suffix->c_str());
#else
        options.wrapper = {"env", "SIMPLE_BACKUP_SUFFIX=" + *c.environment_suffix};
#endif
    }
    const auto result = testing::run_program(dir, options);
#ifdef _WIN32
    ::_putenv_s("SIMPLE_BACKUP_SUFFIX", "");
#endif
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err, c.err);
    std::map<std::string, bytes> expected{{"user.bbs", board_named("Ann")}};
    if (!c.existing.empty()) {
        expected[c.existing] = earlier_backup;
    }
    if (c.backup.empty()) {
        expected["Users"] = original;
        EXPECT_EQ(result.out, banner);
    } else {
        expected["Users"] = records_named("Ann");
        expected[c.backup] = original;
        EXPECT_EQ(result.out, console_named("Ann"));
    }
    auto left = files_in(dir);
    EXPECT_EQ(left, expected);
    if (c.as_cp) {
        if (const auto twin = as_cp_leaves(c)) {
            left.erase("user.bbs");
            EXPECT_EQ(left, *twin) << "cp leaves other files";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, backup_names, ::testing::ValuesIn(backup_name_cases),
                         testing::by_label{});

// A source that is plainly not a Tolvar user file is refused before
// anything is written, with Users left as it was; --force converts it as
// any other source.
struct refusal_case {
    const char* label;
    bytes source;
    std::string err;
    // With --force: the exit, the user count and standard error.
    int forced_exit = 0;
    int forced_users = 0;
    std::string forced_err;
};

void PrintTo(const refusal_case& c, std::ostream* os)
{
    *os << c.label;
}

// A Wendrith Users of three records as a conversion writes them, saved as
// user.bbs: byte 161 falls in the second text's room, zero here.
bytes swapped_users()
{
    bytes all;
    for (std::int32_t n = 1; n <= 3; ++n) {
        const auto record = fixture::expected_record(
            {.name = "Swap" + std::to_string(n), .text_36 = "x", .user_number = n});
        all.insert(all.end(), record.begin(), record.end());
    }
    return all;
}

// `size` bytes of noise with the unit byte at 161 set to `unit`.
bytes noise(std::size_t size, unsigned char unit)
{
    std::mt19937 generator{161};
    bytes all(size);
    for (auto& b : all) {
        b = static_cast<unsigned char>(generator());
    }
    all[161] = unit;
    return all;
}

std::string short_unit_line(unsigned unit)
{
    return "tolvar2wendrith: user.bbs: record length unit at offset 161 is " +
           std::to_string(unit) + (unit == 4 ? ": an " : ": a ") + std::to_string(unit * 20) +
           "-byte record cannot hold its own unit byte at offset 161, so this is not a Tolvar "
           "user file (--force converts it all the same); Users is left as it was\n";
}

std::vector<refusal_case> refusal_cases()
{
    std::vector<refusal_case> cases{
        {.label = "swapped_users_file",
         .source = swapped_users(),
         .err = "tolvar2wendrith: user.bbs: is a Wendrith Users file (3 records of 1266 bytes), "
                "not a Tolvar user file: the two files may be swapped; Users is left as it was; "
                "keep it under its own name (" +
                testing::move_command +
                "user.bbs Users.wendrith) and put the Tolvar user file in the folder as user.bbs, "
                "then run again\n",
         // As before: its byte 161 gives no record length.
         .forced_exit = 65,
         .forced_err = "tolvar2wendrith: user.bbs: record length unit at offset 161 is 0; Users "
                       "is left as it was\n"},
        {.label = "random_bytes_unit_1",
         .source = noise(5000, 1),
         .err = short_unit_line(1),
         .forced_users = 250},
    };
    for (unsigned unit = 1; unit <= 8; ++unit) {
        // 70 records of 240 bytes are whole records of every length from
        // 20 to 160 bytes too.
        auto board = fixture::layout_board(
            std::vector<fixture::tolvar_user>(70, fixture::tolvar_user{.name = "U"}), 12);
        board[161] = static_cast<unsigned char>(unit);
        static const std::array<std::string, 8> labels{"unit_1", "unit_2", "unit_3", "unit_4",
                                                       "unit_5", "unit_6", "unit_7", "unit_8"};
        cases.push_back(
            {.label = labels[unit - 1].c_str(),
             .source = board,
             .err = short_unit_line(unit),
             .forced_users = static_cast<int>(board.size() / (std::size_t{unit} * 20))});
    }
    return cases;
}

class not_a_source : public ::testing::TestWithParam<refusal_case> {};

TEST_P(not_a_source, is_refused)
{
    const auto& c = GetParam();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", c.source);
    write_file(dir / "Users", original);
    const auto refused = testing::run_program(dir, {.arguments = {"-b"}});
    EXPECT_EQ(refused.exit_code, 65);
    EXPECT_EQ(refused.out, banner);
    EXPECT_EQ(refused.err, c.err);
    EXPECT_EQ(files_in(dir),
              (std::map<std::string, bytes>{{"Users", original}, {"user.bbs", c.source}}));

    const auto forced = testing::run_program(dir, {.arguments = {"--force"}});
    EXPECT_EQ(forced.exit_code, c.forced_exit) << forced.err;
    EXPECT_EQ(forced.err, c.forced_err);
    if (c.forced_exit == 0) {
        EXPECT_TRUE(forced.out.starts_with(
            banner + "Num Users = " + std::to_string(c.forced_users) + "\r\r\n"))
            << forced.out;
        EXPECT_EQ(read_file(dir / "Users").size(),
                  std::size_t{1266} * static_cast<std::size_t>(c.forced_users));
    } else {
        EXPECT_EQ(read_file(dir / "Users"), original);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, not_a_source, ::testing::ValuesIn(refusal_cases()),
                         testing::by_label{});

// Where there was no Users, a refused source leaves the folder as a source
// that cannot be opened does: a real run has created an empty Users and
// says so; a trial leaves none.
TEST(not_a_source, where_there_was_no_users)
{
    const std::string refusal =
        "tolvar2wendrith: user.bbs: is a Wendrith Users file (3 records of 1266 bytes), not a "
        "Tolvar user file: the two files may be swapped; ";
    const std::string remedy = "; keep it under its own name (" + testing::move_command +
                               "user.bbs Users.wendrith) and put the Tolvar user file in the "
                               "folder as user.bbs, then run again\n";
    struct run_case {
        std::vector<std::string> arguments;
        std::string fate;
        std::map<std::string, bytes> files;
        std::string closing;
    };
    const auto source = swapped_users();
    const run_case cases[] = {
        {{},
         "an empty Users was created, where there was none",
         {{"Users", {}}, {"user.bbs", source}},
         ""},
        {{"-n"},
         "no Users was created (a real run would have left an empty one)",
         {{"user.bbs", source}},
         testing::failed_trial(65)},
    };
    for (const auto& c : cases) {
        testing::scratch_dir scratch;
        write_file(scratch.path() / "user.bbs", source);
        const auto result = testing::run_program(scratch.path(), {.arguments = c.arguments});
        EXPECT_EQ(result.exit_code, 65);
        EXPECT_EQ(result.err, std::string{refusal}.append(c.fate).append(remedy) + c.closing);
        EXPECT_EQ(files_in(scratch.path()), c.files) << result.err;
    }
}

// Both files there and swapped: the Users there reads as a Tolvar user
// file, and the two renames given put things right.
TEST(not_a_source, both_files_swapped)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    const auto wendrith = swapped_users();
    const auto tolvar = fixture::layout_board({{.name = "Ann"}, {.name = "Bob"}}, 12);
    write_file(dir / "user.bbs", wendrith);
    write_file(dir / "Users", tolvar);
    const auto refusal =
        std::string{"tolvar2wendrith: user.bbs: is a Wendrith Users file (3 records of 1266 "
                    "bytes), not a Tolvar user file: the two files may be swapped; Users is left "
                    "as it was; Users reads as a Tolvar user file, so give each file the other's "
                    "name ("}
            .append(testing::move_command)
            .append("user.bbs Users.wendrith && ")
            .append(testing::move_command)
            .append("Users user.bbs), then run again\n");
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-n"}}) {
        const auto result = testing::run_program(dir, {.arguments = arguments});
        EXPECT_EQ(result.exit_code, 65);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), refusal);
        EXPECT_EQ(files_in(dir),
                  (std::map<std::string, bytes>{{"Users", tolvar}, {"user.bbs", wendrith}}));
    }
    fs::rename(dir / "user.bbs", dir / "Users.wendrith");
    fs::rename(dir / "Users", dir / "user.bbs");
    const auto again = testing::run_program(dir);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    auto expected = fixture::expected_record({.name = "Ann"});
    const auto second = fixture::expected_record({.name = "Bob", .user_number = 2});
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(files_in(dir),
              (std::map<std::string, bytes>{
                  {"Users", expected}, {"Users.wendrith", wendrith}, {"user.bbs", tolvar}}));
}

#ifndef _WIN32
// A FIFO as Users cannot be opened to write while nothing reads it; the
// remedy moves it aside, after which the run converts.
TEST(not_a_file, fifo_as_users)
{
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    const auto board = fixture::layout_board({{.name = "Ann"}}, 12);
    write_file(dir / "user.bbs", board);
    ASSERT_EQ(::mkfifo((dir / "Users").c_str(), 0600), 0);
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-n"}}) {
        const auto result = testing::run_program(dir, {.arguments = arguments});
        EXPECT_EQ(result.exit_code, 73);
        EXPECT_EQ(result.err,
                  "tolvar2wendrith: Users: No such device or address; Users is left as it was; "
                  "Users is a FIFO or a device, not a file: move it out of the way (mv Users "
                  "Users.fifo), then run again\n" +
                      (arguments.empty() ? std::string{} : testing::failed_trial(73)));
        EXPECT_TRUE(fs::is_fifo(dir / "Users"));
        EXPECT_EQ(testing::listing(dir), (std::vector<std::string>{"Users", "user.bbs"}));
    }
    fs::rename(dir / "Users", dir / "Users.fifo");
    const auto again = testing::run_program(dir);
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_file(dir / "Users"), fixture::expected_record({.name = "Ann"}));
}

// A run interrupted where there was no Users leaves the empty one its open
// created, and says so: by SIGINT, and by SIGPIPE as `| head` gives it.
// The reader stalls, so the run is still converting when the signal comes.
TEST(interrupted, where_there_was_no_users)
{
    std::vector<fixture::tolvar_user> users(8000, fixture::tolvar_user{.name = "Caller"});
    const auto board = fixture::layout_board(users, 12);
    struct signal_case {
        int signal;
        std::string line;
    };
    const signal_case cases[] = {
        {SIGINT, "tolvar2wendrith: interrupted; an empty Users was created, where there was "
                 "none\n"},
        {SIGPIPE, "tolvar2wendrith: standard output was closed; an empty Users was created, "
                  "where there was none\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        write_file(dir / "user.bbs", board);
        testing::run_options options{.stall_stdout = true, .hang_up_stdout = c.signal == SIGPIPE};
        options.while_running = [&c](int pid) {
            ASSERT_TRUE(testing::wait_for_open_temporary(pid));
            if (c.signal != SIGPIPE) {
                ::kill(pid, c.signal);
            }
        };
        const auto result = testing::run_program(dir, options);
        EXPECT_EQ(result.signal, c.signal);
        EXPECT_EQ(result.err, c.line);
        EXPECT_EQ(files_in(dir),
                  (std::map<std::string, bytes>{{"Users", {}}, {"user.bbs", board}}));
    }
}

// A symbolic link as Users that leads to a folder that is not there: the
// line names where it leads, and either remedy lets the run convert.
TEST(not_a_file, dangling_link_as_users)
{
    for (const bool make_the_folder : {true, false}) {
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        write_file(dir / "user.bbs", fixture::layout_board({{.name = "Ann"}}, 12));
        fs::create_symlink("gone/Users", dir / "Users");
        for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"-n"}}) {
            const auto result = testing::run_program(dir, {.arguments = arguments});
            EXPECT_EQ(result.exit_code, 73);
            EXPECT_EQ(result.err,
                      "tolvar2wendrith: Users: No such file or directory: it is a symbolic link to "
                      "gone/Users, which does not exist; Users is left as it was; create the "
                      "folder the link leads to (mkdir -p), or remove the link (rm Users), then "
                      "run again\n" +
                          (arguments.empty() ? std::string{} : testing::failed_trial(73)));
            EXPECT_EQ(fs::read_symlink(dir / "Users"), fs::path{"gone/Users"});
            EXPECT_EQ(testing::listing(dir), (std::vector<std::string>{"Users", "user.bbs"}));
        }
        if (make_the_folder) {
            fs::create_directory(dir / "gone");
        } else {
            fs::remove(dir / "Users");
        }
        const auto again = testing::run_program(dir);
        EXPECT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(read_file(dir / "Users"), fixture::expected_record({.name = "Ann"}));
    }
}
#endif

// Every unit from 9 up is a Tolvar record and converts as before, with
// nothing on standard error.
TEST(not_a_source, every_unit_from_9_converts)
{
    const std::vector<fixture::tolvar_user> users{{.name = "Ann", .text_72 = "Mid"},
                                                  {.name = "Bob"}};
    bytes expected = fixture::expected_record({.name = "Ann", .text_36 = "Mid"});
    const auto second = fixture::expected_record({.name = "Bob", .user_number = 2});
    expected.insert(expected.end(), second.begin(), second.end());
    testing::scratch_dir scratch;
    for (unsigned unit = 9; unit <= 255; ++unit) {
        const auto dir = scratch.path() / std::to_string(unit);
        fs::create_directory(dir);
        write_file(dir / "user.bbs", fixture::layout_board(users, unit));
        const auto result = testing::run_program(dir);
        ASSERT_EQ(result.exit_code, 0) << "unit " << unit << ": " << result.err;
        ASSERT_EQ(result.err, "") << "unit " << unit;
        ASSERT_EQ(read_file(dir / "Users"), expected) << "unit " << unit;
    }
}

}  // namespace
}  // namespace t2w
