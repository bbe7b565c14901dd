// Runs that must fail, or that meet an unusual target, each in a fresh
// directory.  Every row checks the exit, the console bytes where they are
// fixed, that a failure was explained on standard error, that a Users that
// existed before is untouched, and that no temporary file is left.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// The console is compared byte for byte, so the doubled carriage return before each newline
// belongs to the expected output.
const std::string banner = "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";
const std::string not_accessible = "user.bbs not accessable\r\r\n";

// Numbers its users from 1, so board_of(3) lays out generated users 1, 2 and 3. The rows choose
// the count to make the output large enough for the fault they want.
std::vector<unsigned char> board_of(std::size_t users, unsigned unit = 12)
{
    std::vector<fixture::tolvar_user> list;
    for (std::size_t i = 0; i < users; ++i) {
        list.push_back(fixture::generated_user(static_cast<std::uint32_t>(i + 1)));
    }
    return fixture::layout_board(list, unit);
}

// Parentheses matter here: they ask for 2532 copies of 0x5A, where braces would make a list of two
// bytes. Rows only compare this content before and after, so it need not be valid records.
const std::vector<unsigned char> old_users(std::size_t{2} * 1266, 0x5A);
const std::vector<unsigned char> one_user_board = fixture::layout_board({{.name = "Ann"}}, 12);
const std::vector<unsigned char> one_user_records = fixture::expected_record({.name = "Ann"});
const std::string one_user_console = banner + "Num Users = 1\r\r\nConverting user = Ann\r\r\n";

// Rows use designated initializers, which must follow the order of these fields. A function left
// out is empty and is skipped by the test.
struct fault_row {
    const char* label;
    std::function<void(const fs::path&)> setup;
    std::function<testing::run_options(const fs::path&)> options;
    int exit_code;  // -1: ended by `signal`
    int signal = 0;
    // No value means the console bytes are not compared, for runs cut short at a point that is not
    // fixed.
    std::optional<std::string> out;
    // Checks of the directory after the run, beyond the common ones.
    std::function<void(const fs::path&)> check;
    // Run without privilege, with the folder and its files owned by the
    // unprivileged user, so that permission bits apply even to root.
    bool unprivileged = false;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// fault_row. A failing row is then shown by its label.
void PrintTo(const fault_row& c, std::ostream* os)
{
    *os << c.label;
}

void with_old_users(const fs::path& dir)
{
    write_file(dir / "Users", old_users);
}

void give_to_unprivileged_user(const fs::path& dir)
{
    const auto id = testing::unprivileged_id;
    // The iterator below does not yield the folder itself, so it is handed over first. lchown
    // changes a symbolic link rather than the file it points to.
    ASSERT_EQ(::lchown(dir.c_str(), id, id), 0);
    for (const auto& entry : fs::recursive_directory_iterator{dir}) {
        ASSERT_EQ(::lchown(entry.path().c_str(), id, id), 0);
    }
}

// Full disk: a 256 KiB tmpfs of the row's own, in a private mount namespace.
// The shell copies the files in, runs the converter and copies out what the
// run left, since the mount ends with the namespace.
testing::run_options on_small_tmpfs(const fs::path& /*dir*/)
{
    // With sh -c the word after the script becomes $0, here the converter. Its status is saved at
    // once because the next command overwrites $?. The listing and the copy go outside the full
    // disk, and cd .. comes before umount because a mount in use as working directory is busy.
    // Exit 200 makes the test skip, while 201 fails it.
    const std::string script =
        "mkdir disk && mount -t tmpfs -o size=256k t2w-test disk 2>/dev/null || exit 200\n"
        "cp user.bbs Users disk/ && cd disk || exit 201\n"
        "\"$0\"; status=$?\n"
        "ls -A > ../listing.after; cp Users ../Users.after; cd ..; umount disk; rmdir disk\n"
        "exit $status\n";
    return {.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c", script}};
}

// Standard output is a pipe nobody reads, so the run stalls part-way with
// its temporary file open; the signal then arrives mid-conversion.
void wait_for_temporary_file(const fs::path& dir)
{
    // Three names are user.bbs, Users and the temporary file, so the setup must leave exactly the
    // first two. The wait gives up after 500 sleeps of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && testing::listing(dir).size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_EQ(testing::listing(dir).size(), 3U) << "no temporary file seen";
}

void with_large_board(const fs::path& dir)
{
    // At 21 bytes plus the name for each user's line, as in one_user_console, 20000 users print
    // over 420000 bytes. That is well past the usual 65536 bytes of a Linux pipe, so an unread
    // pipe does stall the run.
    write_file(dir / "user.bbs", board_of(20000));
    with_old_users(dir);
}

void with_one_user_and_old_users(const fs::path& dir)
{
    write_file(dir / "user.bbs", one_user_board);
    with_old_users(dir);
}

fault_row signal_row(const char* label, int signal_number)
{
    return {.label = label,
            .setup = with_large_board,
            .options =
                [signal_number](const fs::path& dir) {
                    // Both lambdas run after signal_row has returned, so the signal number is
                    // captured by copy.
                    return testing::run_options{.while_running =
                                                    [dir, signal_number](int pid) {
                                                        // A signal sent before the temporary file exists
                                                        // would prove nothing about its removal.
                                                        wait_for_temporary_file(dir);
                                                        ::kill(pid, signal_number);
                                                    },
                                                .stall_stdout = true};
                },
            .exit_code = -1,
            .signal = signal_number};
}

// The rows are built during static initialization, in order of definition within this file, so the
// strings and boards they copy must be defined above.
const fault_row fault_rows[] = {
    {.label = "no_source",
     .exit_code = 66,
     .out = banner + not_accessible,
     .check = [](const fs::path& dir) { EXPECT_TRUE(read_file(dir / "Users").empty()); }},
    {.label = "no_source_with_old_users",
     .setup = with_old_users,
     .exit_code = 66,
     .out = banner + not_accessible},
    {.label = "source_is_a_directory",
     .setup =
         [](const fs::path& dir) {
             fs::create_directory(dir / "user.bbs");
             with_old_users(dir);
         },
     .exit_code = 66,
     .out = banner + not_accessible},
    {.label = "source_unreadable",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             // The mode is set before the test hands the files over, and the new owner is still
             // refused because no permission bit is left.
             fs::permissions(dir / "user.bbs", fs::perms::none);
         },
     .exit_code = 66,
     .out = banner + not_accessible,
     .unprivileged = true},
    {.label = "empty_source",
     .setup =
         [](const fs::path& dir) {
             // An empty file can be opened, so this run ends with 65 and without the message of a
             // missing source, which ends with 66.
             write_file(dir / "user.bbs", {});
             with_old_users(dir);
         },
     .exit_code = 65,
     .out = banner},
    {.label = "source_of_100_bytes",
     .setup =
         [](const fs::path& dir) {
             // 100 bytes end before offset 161, the byte the next row sets to zero.
             write_file(dir / "user.bbs", std::vector<unsigned char>(100, 0x41));
             with_old_users(dir);
         },
     .exit_code = 65,
     .out = banner},
    {.label = "record_length_unit_zero",
     .setup =
         [](const fs::path& dir) {
             // Works on a copy, since other rows share one_user_board.
             auto board = one_user_board;
             board[161] = 0;
             write_file(dir / "user.bbs", board);
             with_old_users(dir);
         },
     .exit_code = 65,
     .out = banner},
    {.label = "target_is_a_directory",
     .setup =
         [](const fs::path& dir) {
             write_file(dir / "user.bbs", one_user_board);
             // A directory is not a regular file, so the common check of an untouched Users does
             // not apply and the row brings its own.
             fs::create_directory(dir / "Users");
         },
     .exit_code = 73,
     .out = banner,
     .check = [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "Users")); }},
    {.label = "folder_unwritable",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             // Without write permission no file can be created here, yet read and execute still
             // let the run list the folder and open user.bbs.
             fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
         },
     .exit_code = 73,
     .out = banner,
     .unprivileged = true},
    {.label = "target_is_a_symbolic_link",
     .setup =
         [](const fs::path& dir) {
             write_file(dir / "user.bbs", one_user_board);
             fs::create_directory(dir / "real");
             write_file(dir / "real" / "board-users", old_users);
             // The link's relative target is resolved from the folder that holds the link.
             fs::create_symlink("real/board-users", dir / "Users");
         },
     .exit_code = 0,
     .out = one_user_console,
     .check =
         [](const fs::path& dir) {
             EXPECT_TRUE(fs::is_symlink(dir / "Users"));
             EXPECT_EQ(fs::read_symlink(dir / "Users"), "real/board-users");
             EXPECT_EQ(read_file(dir / "real" / "board-users"), one_user_records);
             EXPECT_EQ(testing::listing(dir / "real"), std::vector<std::string>{"board-users"});
         }},
    // A backup that cannot be made stops the replacement it was asked for.
    {.label = "backup_name_taken_by_a_directory",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             // The expected console includes the converted user, so this failure comes after the
             // conversion, unlike target_is_a_directory, which stops after the banner.
             fs::create_directory(dir / "Users~");
         },
     .options = [](const fs::path&) { return testing::run_options{.arguments = {"--backup"}}; },
     .exit_code = 73,
     .out = one_user_console,
     .check = [](const fs::path& dir) { EXPECT_TRUE(fs::is_empty(dir / "Users~")); }},
    {.label = "target_mode_0640_is_kept",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             ::chmod((dir / "Users").c_str(), 0640);
         },
     .exit_code = 0,
     .out = one_user_console,
     .check =
         [](const fs::path& dir) {
             struct stat status {};
             ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
             // st_mode also carries the file type, which the mask 07777 removes.
             EXPECT_EQ(status.st_mode & 07777, 0640U);
             EXPECT_EQ(read_file(dir / "Users"), one_user_records);
         }},
    {.label = "new_target_gets_0666_less_umask",
     .setup = [](const fs::path& dir) { write_file(dir / "user.bbs", one_user_board); },
     .exit_code = 0,
     .out = one_user_console,
     .check =
         [](const fs::path& dir) {
             // The umask can only be read by setting it, so it is changed and put back at once. A
             // mask of 022 gives an expected mode of 0644.
             const auto mask = ::umask(022);
             ::umask(mask);
             struct stat status {};
             ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
             EXPECT_EQ(status.st_mode & 07777, 0666U & ~mask);
         }},
    {.label = "file_size_limit_stops_the_writes",
     .setup =
         [](const fs::path& dir) {
             // The limit of 100000 bytes is reached only if the 200 users take more than 500 bytes
             // each. The expected signal stays 0, so the run must end by itself with 74.
             write_file(dir / "user.bbs", board_of(200));
             with_old_users(dir);
         },
     .options = [](const fs::path&) { return testing::run_options{.file_size_limit = 100000}; },
     .exit_code = 74},
    {.label = "full_disk",
     .setup =
         [](const fs::path& dir) {
             // The count is bounded both ways: the board and the old Users must fit in 256 KiB,
             // but the new file must not fit beside them.
             write_file(dir / "user.bbs", board_of(300));
             with_old_users(dir);
         },
     .options = on_small_tmpfs,
     .exit_code = 74,
     .check =
         [](const fs::path& dir) {
             EXPECT_EQ(read_file(dir / "Users.after"), old_users);
             EXPECT_EQ(read_file(dir / "listing.after"), testing::to_bytes("Users\nuser.bbs\n"));
             // The script's two result files must go before the test compares the folder's
             // listing.
             fs::remove(dir / "Users.after");
             fs::remove(dir / "listing.after");
         }},
    {.label = "stdout_is_dev_full",
     .setup = with_one_user_and_old_users,
     .options = [](const fs::path&) { return testing::run_options{.stdout_path = "/dev/full"}; },
     .exit_code = 74},
    {.label = "stdout_closed",
     .setup = with_one_user_and_old_users,
     .options = [](const fs::path&) { return testing::run_options{.close_stdout = true}; },
     .exit_code = 74},
    signal_row("sigterm_during_conversion", SIGTERM),
    signal_row("sigint_during_conversion", SIGINT),
    signal_row("sighup_during_conversion", SIGHUP),
    // The reader of standard output goes away part-way, as `| head` does.
    {.label = "reader_of_stdout_goes_away",
     .setup = with_large_board,
     .options =
         [](const fs::path& dir) {
             return testing::run_options{
                 .while_running = [dir](int) { wait_for_temporary_file(dir); },
                 .stall_stdout = true,
                 .hang_up_stdout = true};
         },
     .exit_code = -1,
     .signal = SIGPIPE},
};

class fault_suite : public ::testing::TestWithParam<fault_row> {};

TEST_P(fault_suite, row)
{
    const auto& row = GetParam();
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    if (row.setup) {
        row.setup(dir);
    }
    // Comes after the setup so that everything it made changes owner. Without root the files
    // already belong to an ordinary user, and no handover is needed.
    if (row.unprivileged && ::geteuid() == 0) {
        give_to_unprivileged_user(dir);
    }
    const bool had_users = fs::is_regular_file(dir / "Users");
    const auto users_before = had_users ? read_file(dir / "Users") : std::vector<unsigned char>{};
    auto names_before = testing::listing(dir);
    // symlink_status does not follow links, so even a dangling link counts as present. Failed runs
    // are held to this too: no_source starts with no names and must end with Users alone. Sorting
    // turns user.bbs, Users into Users, user.bbs, as capitals come first.
    if (!fs::exists(fs::symlink_status(dir / "Users"))) {
        names_before.push_back("Users");  // created by the run
        std::ranges::sort(names_before);
    }

    auto options = row.options ? row.options(dir) : testing::run_options{};
    options.unprivileged = row.unprivileged;
    const auto result = testing::run_program(dir, options);
    // Tested before the expectations, or a host that cannot mount would be reported as a failure.
    if (result.exit_code == 200) {
        GTEST_SKIP() << "cannot mount a file system here";
    }

    EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
    EXPECT_EQ(result.signal, row.signal);
    if (row.out) {
        EXPECT_EQ(result.out, *row.out);
    }
    // Ends by signal, marked -1, fall in the other branch with the successes: both must leave
    // standard error empty.
    if (row.exit_code > 0) {
        // Searching backwards from position 0 can match only at the very start, so 0 means the
        // message begins with this prefix.
        EXPECT_EQ(result.err.rfind("tolvar2wendrith: ", 0), 0U) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    } else {
        EXPECT_EQ(result.err, "");
    }
    // The -1 of a signal also counts as a failure here, so an interrupted run must leave the old
    // file intact.
    if (row.exit_code != 0 && had_users) {
        EXPECT_EQ(read_file(dir / "Users"), users_before);
    }
    // Gives back the owner's rights that folder_unwritable took away, before the checks below look
    // into the folder.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    if (row.check) {
        row.check(dir);
    }
    EXPECT_EQ(testing::listing(dir), names_before) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(rows, fault_suite, ::testing::ValuesIn(fault_rows), testing::by_label{});

}  // namespace
}  // namespace t2w
