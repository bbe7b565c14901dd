// Runs that must fail, or that meet an unusual target, each in a fresh
// directory.  Every row checks the exit, the console bytes where they are
// fixed, that a failure was explained on standard error, that a Users that
// existed before is untouched, and that no temporary file is left.
//
// Rows that need a POSIX host (signals, permission bits, resource limits,
// mount namespaces, /dev/full, symbolic links) are written with
// T2W_POSIX_ONLY: a Windows build lists each of them as skipped, with the
// reason, instead of leaving it out.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string banner = "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";
const std::string not_accessible = "user.bbs not accessable\r\r\n";

std::vector<unsigned char> board_of(std::size_t users, unsigned unit = 12)
{
    std::vector<fixture::tolvar_user> list;
    for (std::size_t i = 0; i < users; ++i) {
        list.push_back(fixture::generated_user(static_cast<std::uint32_t>(i + 1)));
    }
    return fixture::layout_board(list, unit);
}

const std::vector<unsigned char> old_users(2 * 1266, 0x5A);
const std::vector<unsigned char> one_user_board = fixture::layout_board({{.name = "Ann"}}, 12);
const std::vector<unsigned char> one_user_records = fixture::expected_record({.name = "Ann"});
const std::string one_user_console = banner + "Num Users = 1\r\r\nConverting user = Ann\r\r\n";

struct fault_row {
    const char* label;
    std::function<void(const fs::path&)> setup;
    std::function<testing::run_options(const fs::path&)> options;
    int exit_code;  // -1: ended by `signal`
    int signal = 0;
    std::optional<std::string> out;
    // Checks of the directory after the run, beyond the common ones.
    std::function<void(const fs::path&)> check;
    // Skip the row when this says why it cannot run here.
    std::function<std::optional<std::string>()> unavailable;
};

void PrintTo(const fault_row& c, std::ostream* os)
{
    *os << c.label;
}

#ifdef _WIN32
fault_row posix_only_row(const char* label, const char* why)
{
    return {.label = label, .unavailable = [why]() -> std::optional<std::string> {
                return std::string{"POSIX-only: "} + why;
            }};
}
#define T2W_POSIX_ONLY(why, label, ...) posix_only_row(label, why)
// Windows has no SIGPIPE: the write fails and the run reports it.
constexpr int broken_pipe_exit = 74;
constexpr int broken_pipe_signal = 0;
#else
#define T2W_POSIX_ONLY(why, label, ...)                                                            \
    fault_row                                                                                      \
    {                                                                                              \
        label, __VA_ARGS__                                                                         \
    }
constexpr int broken_pipe_exit = -1;
constexpr int broken_pipe_signal = SIGPIPE;
#endif

void with_old_users(const fs::path& dir)
{
    write_file(dir / "Users", old_users);
}

#ifndef _WIN32
std::optional<std::string> needs_unprivileged()
{
    if (::geteuid() == 0) {
        return "root ignores permission bits";
    }
    return std::nullopt;
}

// Full disk: a 256 KiB tmpfs of the row's own, in a private mount namespace.
// The shell copies the files in, runs the converter and copies out what the
// run left, since the mount ends with the namespace.
testing::run_options on_small_tmpfs(const fs::path&)
{
    const std::string script =
        "mkdir disk && mount -t tmpfs -o size=256k t2w-test disk 2>/dev/null || exit 200\n"
        "cp user.bbs Users disk/ && cd disk || exit 201\n"
        "\"$0\"; status=$?\n"
        "ls -A > ../listing.after; cp Users ../Users.after; cd ..; umount disk; rmdir disk\n"
        "exit $status\n";
    return {.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c", script}};
}
#endif

// Standard output is a pipe nobody reads, so the run stalls part-way with
// its temporary file open; the signal then arrives mid-conversion.
void wait_for_temporary_file(const fs::path& dir)
{
    for (int i = 0; i < 500 && testing::listing(dir).size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_EQ(testing::listing(dir).size(), 3U) << "no temporary file seen";
}

void with_large_board(const fs::path& dir)
{
    write_file(dir / "user.bbs", board_of(20000));
    with_old_users(dir);
}

#ifndef _WIN32
std::function<testing::run_options(const fs::path&)> signalled_at_stall(int signal_number)
{
    return [signal_number](const fs::path& dir) {
        return testing::run_options{.while_running =
                                        [dir, signal_number](int pid) {
                                            wait_for_temporary_file(dir);
                                            ::kill(pid, signal_number);
                                        },
                                    .stall_stdout = true};
    };
}
#endif

const fault_row fault_rows[] = {
    {"no_source",
     {},
     {},
     66,
     0,
     banner + not_accessible,
     [](const fs::path& dir) { EXPECT_TRUE(read_file(dir / "Users").empty()); }},
    {"no_source_with_old_users", with_old_users, {}, 66, 0, banner + not_accessible},
    {"source_is_a_directory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "user.bbs");
         with_old_users(dir);
     },
     {},
     66,
     0,
     banner + not_accessible},
    T2W_POSIX_ONLY(
        "permission bits", "source_unreadable",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", one_user_board);
            fs::permissions(dir / "user.bbs", fs::perms::none);
            with_old_users(dir);
        },
        {}, 66, 0, banner + not_accessible, {}, needs_unprivileged),
    {"empty_source",
     [](const fs::path& dir) {
         write_file(dir / "user.bbs", {});
         with_old_users(dir);
     },
     {},
     65,
     0,
     banner},
    {"source_of_100_bytes",
     [](const fs::path& dir) {
         write_file(dir / "user.bbs", std::vector<unsigned char>(100, 0x41));
         with_old_users(dir);
     },
     {},
     65,
     0,
     banner},
    {"record_length_unit_zero",
     [](const fs::path& dir) {
         auto board = one_user_board;
         board[161] = 0;
         write_file(dir / "user.bbs", board);
         with_old_users(dir);
     },
     {},
     65,
     0,
     banner},
    {"target_is_a_directory",
     [](const fs::path& dir) {
         write_file(dir / "user.bbs", one_user_board);
         fs::create_directory(dir / "Users");
     },
     {},
     73,
     0,
     banner,
     [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "Users")); }},
    T2W_POSIX_ONLY(
        "permission bits", "folder_unwritable",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", one_user_board);
            with_old_users(dir);
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        },
        {}, 73, 0, banner, {}, needs_unprivileged),
    T2W_POSIX_ONLY(
        "symbolic links", "target_is_a_symbolic_link",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", one_user_board);
            fs::create_directory(dir / "real");
            write_file(dir / "real" / "board-users", old_users);
            fs::create_symlink("real/board-users", dir / "Users");
        },
        {}, 0, 0, one_user_console,
        [](const fs::path& dir) {
            EXPECT_TRUE(fs::is_symlink(dir / "Users"));
            EXPECT_EQ(fs::read_symlink(dir / "Users"), "real/board-users");
            EXPECT_EQ(read_file(dir / "real" / "board-users"), one_user_records);
            EXPECT_EQ(testing::listing(dir / "real"), std::vector<std::string>{"board-users"});
        }),
    T2W_POSIX_ONLY(
        "permission bits", "target_mode_0640_is_kept",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", one_user_board);
            with_old_users(dir);
            ::chmod((dir / "Users").c_str(), 0640);
        },
        {}, 0, 0, one_user_console,
        [](const fs::path& dir) {
            struct stat status {};
            ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640U);
            EXPECT_EQ(read_file(dir / "Users"), one_user_records);
        }),
    T2W_POSIX_ONLY(
        "permission bits", "new_target_gets_0666_less_umask",
        [](const fs::path& dir) { write_file(dir / "user.bbs", one_user_board); }, {}, 0, 0,
        one_user_console,
        [](const fs::path& dir) {
            const auto mask = ::umask(022);
            ::umask(mask);
            struct stat status {};
            ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0666U & ~mask);
        }),
    T2W_POSIX_ONLY(
        "resource limits", "file_size_limit_stops_the_writes",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", board_of(200));
            with_old_users(dir);
        },
        [](const fs::path&) { return testing::run_options{.file_size_limit = 100000}; }, 74),
    T2W_POSIX_ONLY(
        "mount namespaces", "full_disk",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", board_of(300));
            with_old_users(dir);
        },
        on_small_tmpfs, 74, 0, std::nullopt,
        [](const fs::path& dir) {
            EXPECT_EQ(read_file(dir / "Users.after"), old_users);
            EXPECT_EQ(read_file(dir / "listing.after"),
                      (std::vector<unsigned char>{'U', 's', 'e', 'r', 's', '\n', 'u', 's', 'e', 'r',
                                                  '.', 'b', 'b', 's', '\n'}));
            fs::remove(dir / "Users.after");
            fs::remove(dir / "listing.after");
        }),
    T2W_POSIX_ONLY(
        "/dev/full", "stdout_is_dev_full",
        [](const fs::path& dir) {
            write_file(dir / "user.bbs", one_user_board);
            with_old_users(dir);
        },
        [](const fs::path&) { return testing::run_options{.stdout_path = "/dev/full"}; }, 74),
    {"stdout_closed",
     [](const fs::path& dir) {
         write_file(dir / "user.bbs", one_user_board);
         with_old_users(dir);
     },
     [](const fs::path&) { return testing::run_options{.close_stdout = true}; }, 74},
    T2W_POSIX_ONLY("signals", "sigterm_during_conversion", with_large_board,
                   signalled_at_stall(SIGTERM), -1, SIGTERM),
    T2W_POSIX_ONLY("signals", "sigint_during_conversion", with_large_board,
                   signalled_at_stall(SIGINT), -1, SIGINT),
    T2W_POSIX_ONLY("signals", "sighup_during_conversion", with_large_board,
                   signalled_at_stall(SIGHUP), -1, SIGHUP),
    // The reader of standard output goes away part-way, as `| head` does.
    {"reader_of_stdout_goes_away", with_large_board,
     [](const fs::path& dir) {
         return testing::run_options{.while_running = [dir](int) { wait_for_temporary_file(dir); },
                                     .stall_stdout = true,
                                     .hang_up_stdout = true};
     },
     broken_pipe_exit, broken_pipe_signal},
#ifdef _WIN32
    // However the process ends, the temporary file goes with it: it is open
    // for delete-on-close.  TerminateProcess gives the run no chance to
    // clean up at all; its exit code -1 marks the row as one ended from
    // outside, like a signal row.
    {"terminated_during_conversion", with_large_board,
     [](const fs::path& dir) {
         return testing::run_options{
             .while_running =
                 [dir](int pid) {
                     wait_for_temporary_file(dir);
                     const HANDLE process =
                         ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
                     ASSERT_NE(process, nullptr);
                     EXPECT_NE(::TerminateProcess(process, static_cast<UINT>(-1)), 0);
                     ::CloseHandle(process);
                 },
             .stall_stdout = true,
             .hang_up_stdout = true};
     },
     -1},
    // The share mode of the open Users keeps a second run in the same folder
    // out while the first converts; the first then finishes as usual.
    {"second_run_is_kept_out", with_large_board,
     [](const fs::path& dir) {
         return testing::run_options{
             .while_running =
                 [dir](int) {
                     wait_for_temporary_file(dir);
                     const auto second = testing::run_program(dir);
                     EXPECT_EQ(second.exit_code, 73);
                     EXPECT_EQ(second.out, banner);
                     EXPECT_EQ(second.err, "tolvar2wendrith: Users: " +
                                               testing::system_message(ERROR_SHARING_VIOLATION) +
                                               "\n");
                 },
             .stall_stdout = true};
     },
     0, 0, std::nullopt,
     [](const fs::path& dir) { EXPECT_EQ(fs::file_size(dir / "Users"), 20000U * 1266U); }},
    // ReplaceFileW gives the new file the old one's attributes.
    {"target_attributes_are_kept",
     [](const fs::path& dir) {
         write_file(dir / "user.bbs", one_user_board);
         with_old_users(dir);
         ASSERT_NE(::SetFileAttributesW((dir / "Users").c_str(),
                                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                   0);
     },
     {},
     0,
     0,
     one_user_console,
     [](const fs::path& dir) {
         EXPECT_EQ(::GetFileAttributesW((dir / "Users").c_str()) & FILE_ATTRIBUTE_HIDDEN,
                   DWORD{FILE_ATTRIBUTE_HIDDEN});
         EXPECT_EQ(read_file(dir / "Users"), one_user_records);
     },
     []() -> std::optional<std::string> {
         // Wine's ReplaceFileW moves the new file into place without them.
         if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
             return "Wine's ReplaceFileW keeps no attributes";
         }
         return std::nullopt;
     }},
#endif
};

class fault_suite : public ::testing::TestWithParam<fault_row> {};

TEST_P(fault_suite, row)
{
    const auto& row = GetParam();
    if (row.unavailable) {
        if (const auto why = row.unavailable()) {
            GTEST_SKIP() << *why;
        }
    }
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    if (row.setup) {
        row.setup(dir);
    }
    const bool had_users = fs::is_regular_file(dir / "Users");
    const auto users_before = had_users ? read_file(dir / "Users") : std::vector<unsigned char>{};
    auto names_before = testing::listing(dir);
    if (!fs::exists(fs::symlink_status(dir / "Users"))) {
        names_before.push_back("Users");  // created by the run
        std::ranges::sort(names_before);
    }

    const auto options = row.options ? row.options(dir) : testing::run_options{};
    const auto result = testing::run_program(dir, options);
    if (result.exit_code == 200) {
        GTEST_SKIP() << "cannot mount a file system here";
    }

    EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
    EXPECT_EQ(result.signal, row.signal);
    if (row.out) {
        EXPECT_EQ(result.out, *row.out);
    }
    if (row.exit_code > 0) {
        EXPECT_EQ(result.err.rfind("tolvar2wendrith: ", 0), 0U) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    } else {
        EXPECT_EQ(result.err, "");
    }
    if (row.exit_code != 0 && had_users) {
        EXPECT_EQ(read_file(dir / "Users"), users_before);
    }
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    if (row.check) {
        row.check(dir);
    }
    EXPECT_EQ(testing::listing(dir), names_before) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(rows, fault_suite, ::testing::ValuesIn(fault_rows), testing::by_label{});

}  // namespace
}  // namespace t2w
