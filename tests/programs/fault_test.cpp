// Runs that must fail, or that meet an unusual target, each in a fresh
// directory.  Every row checks the exit, the console bytes where they are
// fixed, standard error (exactly where the row gives it, else that a failure
// was explained), that user.bbs is untouched, that Users is what the row
// expects (by default: untouched by a failed run), and that no temporary
// file is left.
//
// Rows that need a POSIX host (signals, permission bits and owners, resource
// limits, mount namespaces, /dev/full, symbolic links, strace, terminals)
// are written with T2W_POSIX_ONLY: a Windows build lists each of them as
// skipped, with the reason, instead of leaving it out.
#include "in_use_line.hpp"
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string banner = "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";
const std::string not_accessible = "user.bbs not accessable\r\r\n";

#ifndef _WIN32
std::vector<unsigned char> board_of(std::size_t users, unsigned unit = 12)
{
    std::vector<fixture::tolvar_user> list;
    for (std::size_t i = 0; i < users; ++i) {
        list.push_back(fixture::generated_user(static_cast<std::uint32_t>(i + 1)));
    }
    return fixture::layout_board(list, unit);
}
#endif

const std::vector<unsigned char> old_users(std::size_t{2} * 1266, 0x5A);
// A backup that an earlier run made, which a failing run must not touch.
const std::vector<unsigned char> earlier_backup(1266, 0xA5);
const std::string interrupted_line = "tolvar2wendrith: interrupted; Users is left as it was\n";
const std::vector<unsigned char> one_user_board = fixture::layout_board({{.name = "Ann"}}, 12);
const std::vector<unsigned char> one_user_records = fixture::expected_record({.name = "Ann"});
const std::string one_user_console = banner + "Num Users = 1\r\r\nConverting user = Ann\r\r\n";

// A board big enough that its console lines overfill a pipe nobody reads,
// so that a run with a stalled standard output stops part-way, with its
// temporary file open.  Only names are set, so its records and console
// lines are easily worked out from the formats.
struct named_board {
    std::vector<unsigned char> source;
    std::vector<unsigned char> records;
    std::string console;
};

const named_board& big_board()
{
    static const named_board board = [] {
        constexpr std::int32_t users = 8000;
        named_board b;
        std::vector<fixture::tolvar_user> list;
        b.console = banner + "Num Users = " + std::to_string(users) + "\r\r\n";
        for (std::int32_t n = 1; n <= users; ++n) {
            const auto name = "Caller " + std::to_string(n);
            list.push_back({.name = name});
            const auto record = fixture::expected_record({.name = name, .user_number = n});
            b.records.insert(b.records.end(), record.begin(), record.end());
            b.console += "Converting user = " + name + "\r\r\n";
        }
        b.source = fixture::layout_board(list, 12);
        return b;
    }();
    return board;
}

// Names as remote callers may type them: escape sequences, carriage
// return, line feed, a byte above ASCII and the backslash.
const std::vector<std::string> hostile_names{"\x1b[2J\x1b]0;owned\x07", "Eve\r\nroot", "\xff\\x"};
const std::vector<unsigned char> hostile_board = fixture::layout_board(
    {{.name = hostile_names[0]}, {.name = hostile_names[1]}, {.name = hostile_names[2]}}, 12);

std::vector<unsigned char> hostile_records()
{
    std::vector<unsigned char> out;
    for (std::int32_t n = 1; n <= 3; ++n) {
        const auto record = fixture::expected_record(
            {.name = hostile_names[static_cast<std::size_t>(n - 1)], .user_number = n});
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

// How often a look for a step of a traced run is made, 10 ms apart: a
// minute, as a loaded machine can take many seconds to reach the step, and
// the look ends as soon as it is seen.
constexpr int polls = 6000;

#ifndef _WIN32
// The name of `id` in a database file of lines "name:password:id:...", as
// /etc/passwd and /etc/group are, or the number where it has none.
std::string name_in(const char* database, unsigned id)
{
    std::ifstream in{database};
    for (std::string line; std::getline(in, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        const auto third = line.find(':', second + 1);
        if (third != std::string::npos &&
            line.substr(second + 1, third - second - 1) == std::to_string(id)) {
            return line.substr(0, first);
        }
    }
    return std::to_string(id);
}

std::string skip_unless_root()
{
    return ::geteuid() == 0 ? "" : "needs root to hand the board to another user";
}

// Whether `strace` can run a program here (it needs ptrace).
std::string skip_unless_strace()
{
    const int status = std::system("strace -o /dev/null true >/dev/null 2>&1");
    return status == 0 ? "" : "strace is missing or cannot trace here";
}

// Whether a file here can be made immutable (chattr +i): root, and a file
// system with the attribute.
std::string skip_unless_immutable_files()
{
    if (::geteuid() != 0) {
        return "needs root to make a file immutable";
    }
    const auto probe = fs::temp_directory_path() / ("t2w-chattr-" + std::to_string(::getpid()));
    testing::write_file(probe, {});
    const int status = std::system(
        ("chattr +i '" + probe.string() + "' 2>/dev/null && chattr -i '" + probe.string() + "'")
            .c_str());
    fs::remove(probe);
    return status == 0 ? "" : "chattr +i is refused here";
}

// The rows that cannot run where each program is emulated on its own: why,
// there; elsewhere `otherwise`'s reason, if any.
std::function<std::string()> unless_emulated(const char* why,
                                             const std::function<std::string()>& otherwise = {})
{
    return [why, otherwise] {
        const auto reason = testing::emulated_skip(why);
        return !reason.empty() || !otherwise ? reason : otherwise();
    };
}

const char* const no_preloading = "a statically linked program loads no preloaded library";
const char* const emulated_address_space =
    "qemu maps the program's memory itself, so a limit on the address space does not stand for "
    "the program's";

bool built_with_address_sanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

bool built_with_thread_sanitizer()
{
#if defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// AddressSanitizer and ThreadSanitizer reserve terabytes of address space
// up front, so that an address-space limit stops the program before it
// starts: why a row that sets one cannot run, or nothing.
std::string sanitizer_in_the_way()
{
    if (built_with_address_sanitizer() || built_with_thread_sanitizer()) {
        return "the sanitizer reserves terabytes of address space up front, so an "
               "address-space limit stops the program before it starts";
    }
    return "";
}

// A wrapper that runs the program under strace, making the calls `inject`
// names fail; strace's own report goes nowhere.
testing::run_options under_strace(std::initializer_list<std::string> injections)
{
    testing::run_options options;
    if (built_with_address_sanitizer()) {
        // LeakSanitizer cannot work under ptrace and fails the run at its
        // end; the leak check has its own runs without strace.
        options.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    }
    options.wrapper.insert(options.wrapper.end(), {"strace", "-f", "-o", "/dev/null"});
    for (const auto& injection : injections) {
        options.wrapper.insert(options.wrapper.end(), {"-e", "inject=" + injection});
    }
    return options;
}

// Under strace, the file system of the board's folder refuses unnamed
// files: of the calls that reach into the folder, the second openat is the
// one that asks for an unnamed file (the first opens Users).
testing::run_options without_unnamed_files(const fs::path& dir)
{
    auto options = under_strace({"openat:error=EOPNOTSUPP:when=2"});
    options.wrapper.insert(options.wrapper.end(), {"-P", fs::canonical(dir).string()});
    return options;
}

// The word of process `pid`'s command line after the first `skip`.
std::string command_word(int pid, std::size_t skip)
{
    std::ifstream in{"/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary};
    std::string word;
    for (std::size_t i = 0; std::getline(in, word, '\0'); ++i) {
        if (i == skip) {
            return word;
        }
    }
    return {};
}

// The converter strace runs: the child running its file, or the emulator
// running it (strace forks probes of its own too).
int traced_program(int strace_pid)
{
    const auto children =
        "/proc/" + std::to_string(strace_pid) + "/task/" + std::to_string(strace_pid) + "/children";
    const auto converter = fs::canonical(testing::converter_path());
    const auto launcher = testing::launcher();
    for (int i = 0; i < polls; ++i) {
        std::ifstream in{children};
        for (int pid = 0; in >> pid;) {
            std::error_code ignored;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored) == converter ||
                (!launcher.empty() &&
                 command_word(pid, launcher.size()) == testing::converter_path())) {
                return pid;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return -1;
}

// The largest address-space limit under which the converter still fails on
// `board`, found by bisection in a scratch folder of its own: just below
// what a whole run needs, so that memory runs out part-way through it.
unsigned long tightest_address_space(const std::vector<unsigned char>& board)
{
    unsigned long fails = 1UL << 20U;  // too little even to start
    unsigned long works = 1UL << 30U;
    while (works - fails > 4096) {
        const auto middle = (fails + (works - fails) / 2) & ~4095UL;
        testing::scratch_dir trial;
        write_file(trial.path() / "user.bbs", board);
        const auto result = testing::run_program(
            trial.path(), {.wrapper = {"prlimit", "--as=" + std::to_string(middle), "--"}});
        (result.exit_code == 0 ? works : fails) = middle;
    }
    return fails;
}

// Which openat call of a run on `board` with old Users creates the
// temporary file, and which close call closes it, counted from the start of
// the process (the loader's own calls included): found in a trial run under
// strace, as the open that asks for an unnamed file, and the first close of
// the descriptor it gave.
struct temporary_calls {
    std::string open;
    std::string close;
};

temporary_calls temporary_file_calls(const std::vector<unsigned char>& board = one_user_board)
{
    testing::scratch_dir trial;
    write_file(trial.path() / "user.bbs", board);
    write_file(trial.path() / "Users", old_users);
    const auto trace = trial.path().string() + ".trace";
    auto options = under_strace({});
    options.wrapper.back() = trace;  // in place of -o's /dev/null
    options.wrapper.insert(options.wrapper.end(), {"-e", "trace=openat,close"});
    testing::run_program(trial.path(), options);
    std::ifstream in{trace};
    std::string temporary_fd;
    temporary_calls found;
    int opens = 0;
    int closes = 0;
    for (std::string line; std::getline(in, line);) {
        // Each line is the pid, padded with spaces, then the call.
        const auto call = line.find_first_not_of("0123456789 ");
        if (call == std::string::npos) {
            continue;
        }
        if (line.compare(call, 7, "openat(") == 0) {
            ++opens;
        }
        if (line.find("O_TMPFILE", call) != std::string::npos ||
            line.find("\".Users.", call) != std::string::npos) {
            temporary_fd = line.substr(line.rfind(' ') + 1);
            found.open = std::to_string(opens);
        } else if (line.compare(call, 6, "close(") == 0) {
            ++closes;
            if (!temporary_fd.empty() &&
                line.compare(call + 6, temporary_fd.size() + 1, temporary_fd + ")") == 0) {
                found.close = std::to_string(closes);
                break;
            }
        }
    }
    std::error_code ignored;
    fs::remove(trace, ignored);
    return found;
}

std::string temporary_close_call()
{
    return temporary_file_calls().close;
}

// Whether this folder's file system creates unnamed files (O_TMPFILE).
bool makes_unnamed_files(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// A path of 20 folders of 250 bytes each: longer than any path the system
// takes in one piece.
std::string deep_folder()
{
    std::string path;
    for (int i = 0; i < 20; ++i) {
        path += (i == 0 ? "" : "/") + std::string(250, static_cast<char>('a' + i));
    }
    return path;
}

#endif

// Every function of a row gets the board's folder.
struct fault_row {
    const char* label;
    std::function<void(const fs::path&)> setup;
    std::function<testing::run_options(const fs::path&)> options;
    int exit_code;  // -1: ended by `signal`
    int signal = 0;
    std::optional<std::string> out;
    // Standard error, exactly; or worked out from the folder after the run.
    std::optional<std::string> err;
    std::function<std::string(const fs::path&)> err_of;
    // Users afterwards, exactly; without it a run that fails must leave an
    // existing Users as it was.
    std::optional<std::vector<unsigned char>> users_after;
    // Checks of the directory after the run, beyond the common ones.
    std::function<void(const fs::path&)> check;
    // Run without privilege, with the folder and its files owned by the
    // unprivileged user, so that permission bits apply even to root.
    bool unprivileged = false;
    // Any failing exit will do (`exit_code` > 0 stands for them), where the
    // code is not settled.
    bool any_failure = false;
    // strace's own lines are left out of standard error: it complains of a
    // program killed while strace holds one of its calls.
    bool without_strace_lines = false;
    // Called once the board has been handed to the unprivileged user.
    std::function<void(const fs::path&)> after_handover;
    // The board's folder below the scratch folder, made before `setup` (the
    // scratch folder itself when empty).
    std::string folder;
    // Why the row cannot run on this machine; empty when it can.
    std::function<std::string()> skip_reason;
};

void PrintTo(const fault_row& c, std::ostream* os)
{
    *os << c.label;
}

// A row written with T2W_POSIX_ONLY(why, label, fields...) runs on POSIX
// hosts; on Windows it is the same label, skipped because of `why`.
// T2W_POSIX_ONLY_ROW(why, label, expression) does the same for a row made
// by an expression.  T2W_HOST_TEXT(posix, windows) is the system's text of
// an error: the POSIX one as written, or Windows' message for its code.
#ifdef _WIN32
fault_row posix_only_row(const char* label, const char* why)
{
    return {.label = label, .exit_code = 0, .skip_reason = [why] {
                return std::string{"POSIX-only: "} + why;
            }};
}
#define T2W_POSIX_ONLY(why, row_label, ...) posix_only_row(row_label, why)
#define T2W_POSIX_ONLY_ROW(why, row_label, ...) posix_only_row(row_label, why)
#define T2W_HOST_TEXT(posix, windows) testing::system_message(windows)
// The Win32 codes the rows expect.  Named here, outside the macros above,
// because MinGW spells them by pasting a suffix onto the number.
constexpr unsigned long file_not_found = ERROR_FILE_NOT_FOUND;
constexpr unsigned long access_denied = ERROR_ACCESS_DENIED;
constexpr unsigned long invalid_handle = ERROR_INVALID_HANDLE;
#else
// clang-format off
#define T2W_POSIX_ONLY(why, row_label, ...) fault_row{.label = row_label, __VA_ARGS__}
#define T2W_POSIX_ONLY_ROW(why, row_label, ...) __VA_ARGS__
#define T2W_HOST_TEXT(posix, windows) std::string{posix}
// clang-format on
#endif

void with_old_users(const fs::path& dir)
{
    write_file(dir / "Users", old_users);
}

#ifndef _WIN32
void give_to_unprivileged_user(const fs::path& dir)
{
    const auto id = testing::unprivileged_id;
    ASSERT_EQ(::chown(dir.c_str(), id, id), 0);
    for (const auto& entry : fs::recursive_directory_iterator{dir}) {
        ASSERT_EQ(::lchown(entry.path().c_str(), id, id), 0);
    }
}

// Full disk: a 256 KiB tmpfs of the row's own, in a private mount namespace.
// The shell copies the files in, notes the free space (in free.before, as
// stat(1) counts it: free blocks and their size), runs the converter and
// copies out what the run left, since the mount ends with the namespace.
testing::run_options on_small_tmpfs(const fs::path& /*dir*/)
{
    const std::string script =
        "mkdir disk && mount -t tmpfs -o size=256k t2w-test disk 2>/dev/null || exit 200\n"
        "cp user.bbs Users disk/ && cd disk || exit 201\n"
        "stat -f -c '%f %S' . > ../free.before || exit 202\n"
        "\"$0\" \"$@\"; status=$?\n"
        "ls -A > ../listing.after; cp Users ../Users.after; cd ..; umount disk; rmdir disk\n"
        "exit $status\n";
    return {.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c", script}};
}

// What a run on the small disk left there (Users as it was, and nothing
// beside it), and the files that tell of it removed.
void expect_as_before_on_the_disk(const fs::path& dir)
{
    EXPECT_EQ(read_file(dir / "Users.after"), old_users);
    EXPECT_EQ(read_file(dir / "listing.after"), testing::to_bytes("Users\nuser.bbs\n"));
    for (const char* name : {"Users.after", "listing.after", "free.before"}) {
        fs::remove(dir / name);
    }
}

// The bytes free on that file system before the run, from free.before,
// which goes with it.
std::uint64_t free_before(const fs::path& dir)
{
    std::ifstream in{dir / "free.before"};
    std::uint64_t blocks = 0;
    std::uint64_t size = 0;
    in >> blocks >> size;
    return blocks * size;
}

#endif

// Standard output is a pipe nobody reads, so the run stalls part-way with
// its temporary file open; the signal then arrives mid-conversion.  On
// Windows the file has a name in the board's folder until the run ends.
void wait_for_temporary_file([[maybe_unused]] int pid, [[maybe_unused]] const fs::path& board)
{
#ifdef _WIN32
    const auto seen = [&board] {
        const auto names = testing::listing(board);
        return std::any_of(names.begin(), names.end(),
                           [](const std::string& name) { return name.starts_with(".Users."); });
    };
    for (int i = 0; i < polls && !seen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    EXPECT_TRUE(seen()) << "no temporary file seen";
#else
    EXPECT_TRUE(testing::wait_for_open_temporary(pid)) << "no temporary file seen";
#endif
}

void with_large_board(const fs::path& dir)
{
    write_file(dir / "user.bbs", big_board().source);
    with_old_users(dir);
}

// A board whose record length unit is 0, so no record length.
void with_unit_zero_and_old_users(const fs::path& dir)
{
    auto board = one_user_board;
    board[161] = 0;
    write_file(dir / "user.bbs", board);
    with_old_users(dir);
}

void with_one_user_and_old_users(const fs::path& dir)
{
    write_file(dir / "user.bbs", one_user_board);
    with_old_users(dir);
}

#ifndef _WIN32
// Users made immutable, as root can and even root cannot then write it.
void with_immutable_users(const fs::path& dir)
{
    with_one_user_and_old_users(dir);
    ASSERT_EQ(std::system(("chattr +i '" + (dir / "Users").string() + "'").c_str()), 0);
}

void make_users_mutable(const fs::path& dir)
{
    EXPECT_EQ(std::system(("chattr -i '" + (dir / "Users").string() + "'").c_str()), 0);
}
#endif

// A file the system refuses to write: mode 0444 (for a run without
// privilege), or Windows' read-only attribute.
void set_read_only(const fs::path& path, bool read_only)
{
#ifdef _WIN32
    ASSERT_NE(::SetFileAttributesW(path.c_str(),
                                   read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL),
              0);
#else
    ASSERT_EQ(::chmod(path.c_str(), read_only ? 0444 : 0644), 0);
#endif
}

#ifdef _WIN32
constexpr bool without_privilege = false;  // the runner has no other user
#else
constexpr bool without_privilege = true;
#endif

#ifndef _WIN32
fault_row signal_row(const char* label, int signal_number)
{
    return {.label = label,
            .setup = with_large_board,
            .options =
                [signal_number](const fs::path&) {
                    return testing::run_options{.while_running =
                                                    [signal_number](int pid) {
                                                        wait_for_temporary_file(pid, {});
                                                        ::kill(pid, signal_number);
                                                    },
                                                .stall_stdout = true};
                },
            .exit_code = -1,
            .signal = signal_number,
            .err = ""};
}

// A handled signal mid-run while the temporary file has a name (the
// board's file system makes no unnamed ones, so the fallback runs): the
// handler must remove that file before the run ends by the signal.  With an
// unnamed file nothing would be left whatever the handler did.
fault_row handled_signal_row(const char* label, int signal_number)
{
    auto row = signal_row(label, signal_number);
    row.options = [signal_number](const fs::path& dir) {
        auto options = without_unnamed_files(dir);
        options.stall_stdout = true;
        options.while_running = [signal_number, board = fs::canonical(dir)](int strace_pid) {
            const int pid = traced_program(strace_pid);
            ASSERT_GT(pid, 0);
            wait_for_temporary_file(pid, board);
            const auto names = testing::listing(board);
            EXPECT_EQ(
                std::count_if(names.begin(), names.end(),
                              [](const std::string& name) { return name.starts_with(".Users."); }),
                1)
                << "no named temporary file before the signal";
            ::kill(pid, signal_number);
        };
        return options;
    };
    row.err = interrupted_line;
    row.skip_reason = skip_unless_strace;
    return row;
}

#endif

// Standard output is a stalled pipe; once the run has its temporary file,
// `act` is done to it (given the pid and the board's real path), and then
// the pipe is read to its end.
fault_row mid_run_row(const char* label,
                      const std::function<void(int pid, const fs::path& board)>& act)
{
    return {.label = label,
            .setup = with_large_board,
            .options =
                [act](const fs::path& dir) {
                    return testing::run_options{.while_running =
                                                    [act, board = fs::canonical(dir)](int pid) {
                                                        wait_for_temporary_file(pid, board);
                                                        act(pid, board);
                                                    },
                                                .stall_stdout = true};
                },
            .exit_code = 0,
            .out = big_board().console,
            .err = "",
            .users_after = big_board().records};
}

#ifndef _WIN32
void expect_only_the_board(const fs::path& dir)
{
    EXPECT_EQ(testing::listing(dir), (std::vector<std::string>{"Users", "user.bbs"}));
}
#endif

// The line after a failure once records were being written: how many
// whole records of `of` the new file held.
std::string written(std::uint64_t n, std::uint64_t of)
{
    return "tolvar2wendrith: " + std::to_string(n) + " of " + std::to_string(of) +
           (of == 1 ? " user" : " users") + (n == 1 ? " was" : " were") +
           " written before the failure\n";
}
const std::string one_of_one = written(1, 1);
// A console that fails at the end of a one-user run: on POSIX the writer
// has written the one record by then; Windows' writer still buffers it.
#ifdef _WIN32
const std::string written_when_the_console_fails = written(0, 1);
#else
const std::string written_when_the_console_fails = one_of_one;
#endif

// The closing words of a failure, written out from what each says: what
// became of Users, then the usual remedy of the cause.
const std::string kept = "; Users is left as it was";
// The members a failed run's summary object starts with: nothing converted
// into a new Users.
const std::string summary_head =
    R"({"program":"tolvar2wendrith","version":")" T2W_PROJECT_VERSION
    R"(","dry_run":false,"users_converted":0,"bytes_written":0,"bytes_not_converted":0,)";
const std::string created_empty = "; an empty Users was created, where there was none";
const std::string space_remedy =
    "; free space on its file system (or have the quota raised), then run again";
const std::string size_limit_remedy =
    "; raise the file size limit (ulimit -f) or free space on its file system, then run again";
const std::string write_remedy =
    "; give the user who runs the converter the right to write the file and its folder (chmod, "
    "chown), or run it as the board's owner, then run again";
// EPERM, where the permission bits would give EACCES: an attribute that
// not even root passes.
const std::string attribute_remedy =
    "; look for the immutable or append-only attribute (lsattr -d Users .) and clear it as root "
    "(chattr -i -a Users, or chattr -i -a . for the folder), then run again";
const std::string read_remedy = "; give the user who runs it the right to read the file and "
                                "search its folder (" +
                                testing::rights_commands + "), then run again";
const std::string io_remedy =
    "; check the disk and the system log (dmesg) for errors of its device, then run again";
// Once Users is replaced, running again would convert over it.
const std::string io_remedy_after_replacing =
    "; check the disk and the system log (dmesg) for errors of its device";
const std::string read_only_media_remedy = "; the file system is read-only: remount it for "
                                           "writing, or convert in a copy of the board, then run "
                                           "again";
#ifdef _WIN32
// Windows says "Access is denied." for a read-only file and for a folder
// alike.
const std::string denied_writing = "; clear the file's read-only attribute (attrib -r Users) or "
                                   "give the user the right to write the folder, then run again";
const std::string directory_source_remedy = read_remedy;
const std::string directory_target_remedy = denied_writing;
#else
const std::string denied_writing = write_remedy;
const std::string directory_source_remedy =
    "; user.bbs is a folder, not a file: put the Tolvar user file in its place, or convert in the "
    "folder that holds it (-C DIR), then run again";
const std::string directory_target_remedy =
    "; Users is a folder, not a file: move it out of the way (mv Users Users.folder), then run "
    "again";
#endif
const std::string same_file_remedy = "; Users is another name (a link) for user.bbs: remove that "
                                     "name (" +
                                     testing::remove_command +
                                     "Users), which leaves user.bbs as it is, then run again";

// The folder of a run as its failures name it when no -C was given: for
// a user.bbs that is not there, with the hint that it may be elsewhere.
std::string folder_named(const fs::path& dir)
{
    return " in the folder " + fs::canonical(dir).string() + " (-C DIR converts in another)";
}

// The same for a user.bbs that is there but cannot be read.
std::string folder_holding(const fs::path& dir)
{
    return " in the folder " + fs::canonical(dir).string();
}

#ifndef _WIN32
// A full disk's failure, from the free space noted before the run: the
// 300 users need 300 records of 1266 bytes; the new file fills what was
// free, so it holds as many whole records as fit.
std::string full_disk_lines(const fs::path& dir)
{
    const auto free = free_before(dir);
    return "tolvar2wendrith: Users: No space left on device (379800 bytes needed, " +
           std::to_string(free) + " free)" + kept + space_remedy + "\n" + written(free / 1266, 300);
}
#endif

void with_earlier_backup(const fs::path& dir)
{
    with_one_user_and_old_users(dir);
    write_file(dir / "Users~", earlier_backup);
}

void expect_earlier_backup(const fs::path& dir)
{
    EXPECT_EQ(read_file(dir / "Users~"), earlier_backup);
}

testing::run_options with_backup(testing::run_options options)
{
    options.arguments.emplace_back("-b");
    return options;
}

#ifndef _WIN32
// The hidden names of the old Users held for its backup.
std::vector<std::string> backup_holds(const fs::path& dir)
{
    std::vector<std::string> held;
    for (const auto& name : testing::listing(dir)) {
        if (name.starts_with(".Users~.")) {
            held.push_back(name);
        }
    }
    return held;
}

// The second rename fails: the one that gives the old Users, held under
// its hidden name, the backup's name once the new Users is in place.
testing::run_options backup_cannot_be_named(const fs::path& /*dir*/)
{
    return with_backup(under_strace({"rename,renameat,renameat2:error=EIO:when=2"}));
}

// A folder named to drive a terminal: ESC ] 0 ; t BEL sets a window title,
// and 0x9B is the eight-bit CSI.  `shown` is how messages show it.
const std::string terminal_folder = "l\x1b]0;t\x07\x9b";
const std::string terminal_folder_shown = "l\\x1b]0;t\\x07\\x9b";

// The run is held in the folder sync that follows the making of the old
// Users' hidden second name, and `signal_number` arrives then.
fault_row interrupted_while_the_backup_is_held(const char* label, bool links_refused)
{
    return {.label = label,
            .setup = with_earlier_backup,
            .options =
                [links_refused](const fs::path& dir) {
                    auto options = with_backup(under_strace({"fsync:delay_enter=3000000:when=2"}));
                    if (links_refused) {
                        options.wrapper.insert(
                            options.wrapper.end(),
                            {"-E", std::string{"LD_PRELOAD="} + T2W_REFUSE_LINKS, "-E",
                             "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
                    }
                    options.while_running = [board = fs::canonical(dir)](int strace_pid) {
                        const int pid = traced_program(strace_pid);
                        ASSERT_GT(pid, 0);
                        for (int i = 0; i < polls && backup_holds(board).empty(); ++i) {
                            std::this_thread::sleep_for(std::chrono::milliseconds{10});
                        }
                        EXPECT_EQ(backup_holds(board).size(), 1U) << "no held backup seen";
                        ::kill(pid, SIGTERM);
                    };
                    return options;
                },
            .exit_code = -1,
            .signal = SIGTERM,
            .out = one_user_console,
            .err = interrupted_line,
            .check = expect_earlier_backup,
            .skip_reason = links_refused ? unless_emulated(no_preloading, skip_unless_strace)
                                         : skip_unless_strace};
}
#endif

#ifndef _WIN32
// The large board's records go to the temporary file in blocks of 210
// users (38 of them, then 20), written with writev in whole writes of
// 256 KiB, each with the end of one block at its head; the rest of the
// last block past its last whole page goes out at the end.  `injection`
// makes one of the calls of that write path fail: whichever it is, the run
// stops with 74 and Users as it was.
// Users belongs to root and the group of the user who runs the converter,
// writable through the group: the run may replace it but cannot give the
// new file away; with `trial`, a dry run.
fault_row owner_not_kept_row(const char* label, bool trial)
{
    return {
        .label = label,
        .setup = with_one_user_and_old_users,
        .options =
            [trial](const fs::path&) {
                return testing::run_options{.arguments = trial ? std::vector<std::string>{"-n"}
                                                               : std::vector<std::string>{}};
            },
        .exit_code = 0,
        .out = one_user_console,
        .err_of =
            [trial](const fs::path&) {
                // Names where the system has them, as chown(1) takes them.
                const auto nobody = testing::unprivileged_id;
                return "tolvar2wendrith: Users: the owner " + name_in("/etc/passwd", 0) + ":" +
                       name_in("/etc/group", nobody) +
                       (trial ? " would not be kept; it would be "
                              : " could not be kept; it is now ") +
                       name_in("/etc/passwd", nobody) + ":" + name_in("/etc/group", nobody) + "\n" +
                       (trial ? "tolvar2wendrith: dry run: a real run would have replaced Users; "
                                "nothing was changed\n"
                              : "");
            },
        .users_after = trial ? old_users : one_user_records,
        .check =
            [trial](const fs::path& dir) {
                struct stat status {};
                ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
                EXPECT_EQ(status.st_uid, trial ? 0U : testing::unprivileged_id);
                EXPECT_EQ(status.st_mode & 07777, 0664U);
            },
        .unprivileged = true,
        .after_handover =
            [](const fs::path& dir) {
                ASSERT_EQ(::chown((dir / "Users").c_str(), 0, testing::unprivileged_id), 0);
                ASSERT_EQ(::chmod((dir / "Users").c_str(), 0664), 0);
            },
        .skip_reason = skip_unless_root};
}

fault_row write_path_row(const char* label, const std::function<std::string()>& injection,
                         std::uint64_t writes_made)
{
    // What the writes made before the failing call hold, in whole records;
    // all of them once every write is made.
    const auto held = std::min<std::uint64_t>(writes_made * 256 * 1024 / 1266, 8000);
    return {.label = label,
            .setup = with_large_board,
            .options = [injection](const fs::path&) { return under_strace({injection()}); },
            .exit_code = 74,
            .err = "tolvar2wendrith: Users: Input/output error" + kept + io_remedy + "\n" +
                   written(held, 8000),
            .skip_reason = skip_unless_strace};
}

// Whether a thread of `pid` is in a writev: the writer holding a block,
// whichever thread makes the writes.
bool writer_in_writev(int pid)
{
    const auto tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator{tasks, ignored}) {
        std::ifstream in{task.path() / "syscall"};
        long number = -1;
        if (in >> number && number == SYS_writev) {
            return true;
        }
    }
    return false;
}

// The writer is held in the writev of the second block (a full one) when
// `signal_number` arrives; the
// board's file system makes no unnamed files, so the temporary file has a
// name, which the handler must remove.
fault_row signal_while_writing_row(const char* label, int signal_number)
{
    return {.label = label,
            .setup = with_large_board,
            .options =
                [signal_number](const fs::path& dir) {
                    const auto calls = temporary_file_calls(big_board().source);
                    auto options = under_strace({"openat:error=EOPNOTSUPP:when=" + calls.open,
                                                 "writev:delay_enter=10000000:when=2"});
                    options.while_running = [signal_number,
                                             board = fs::canonical(dir)](int strace_pid) {
                        const int pid = traced_program(strace_pid);
                        ASSERT_GT(pid, 0);
                        for (int i = 0; i < polls && !writer_in_writev(pid); ++i) {
                            std::this_thread::sleep_for(std::chrono::milliseconds{10});
                        }
                        EXPECT_TRUE(writer_in_writev(pid)) << "the writer was not seen writing";
                        // The writer is held for 10 s, room for a test thread
                        // that a busy machine starves; the signal comes a
                        // little after the write began.  ThreadSanitizer sets up a thread's record
                        // of held-back signals when the thread first waits, and a signal that
                        // arrives while it is being made is lost.
                        std::this_thread::sleep_for(std::chrono::milliseconds{300});
                        EXPECT_TRUE(writer_in_writev(pid)) << "the writer was not held long enough";
                        const auto names = testing::listing(board);
                        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                                [](const std::string& name) {
                                                    return name.starts_with(".Users.");
                                                }),
                                  1)
                            << "no named temporary file before the signal";
                        ::kill(pid, signal_number);
                    };
                    return options;
                },
            .exit_code = -1,
            .signal = signal_number,
            .err = interrupted_line,
            .check = expect_only_the_board,
            .without_strace_lines = true,
            .skip_reason =
                unless_emulated("the writer is found in its write by the system call /proc shows, "
                                "which under qemu is qemu's own",
                                skip_unless_strace)};
}
#endif

#ifdef _WIN32
// Windows has no SIGPIPE: the write fails and the run reports it.
constexpr int broken_pipe_exit = 74;
constexpr int broken_pipe_signal = 0;
const std::optional<std::string> broken_pipe_err;
#else
constexpr int broken_pipe_exit = -1;
constexpr int broken_pipe_signal = SIGPIPE;
const std::optional<std::string> broken_pipe_err =
    "tolvar2wendrith: standard output was closed; Users is left as it was\n";
#endif

#ifndef _WIN32
// A run with `arguments` on a full disk, which leaves the old Users and
// says so, then what `err_after` makes of the folder on standard error.
fault_row full_disk_row(const char* label, const std::vector<std::string>& arguments,
                        const std::function<std::string(const fs::path&)>& err_after = {})
{
    return {.label = label,
            .setup =
                [](const fs::path& dir) {
                    write_file(dir / "user.bbs", board_of(300));
                    with_old_users(dir);
                },
            .options =
                [arguments](const fs::path& dir) {
                    auto options = on_small_tmpfs(dir);
                    options.arguments = arguments;
                    return options;
                },
            .exit_code = 74,
            .err_of =
                [err_after](const fs::path& dir) {
                    return full_disk_lines(dir) + (err_after ? err_after(dir) : std::string{});
                },
            .check = expect_as_before_on_the_disk};
}
#endif

const fault_row fault_rows[] = {
    {.label = "no_source",
     .exit_code = 66,
     .out = banner + not_accessible,
     .err_of =
         [](const fs::path& dir) {
             return "tolvar2wendrith: user.bbs: " +
                    T2W_HOST_TEXT("No such file or directory", file_not_found) + folder_named(dir) +
                    created_empty + "\n";
         },
     .check = [](const fs::path& dir) { EXPECT_TRUE(read_file(dir / "Users").empty()); }},
    {.label = "no_source_with_old_users",
     .setup = with_old_users,
     .exit_code = 66,
     .out = banner + not_accessible,
     .err_of =
         [](const fs::path& dir) {
             return "tolvar2wendrith: user.bbs: " +
                    T2W_HOST_TEXT("No such file or directory", file_not_found) + folder_named(dir) +
                    kept + "\n";
         }},
    {.label = "source_is_a_directory",
     .setup =
         [](const fs::path& dir) {
             fs::create_directory(dir / "user.bbs");
             with_old_users(dir);
         },
     .exit_code = 66,
     .out = banner + not_accessible,
     .err_of =
         [](const fs::path& dir) {
             return "tolvar2wendrith: user.bbs: " + T2W_HOST_TEXT("Is a directory", access_denied) +
                    folder_holding(dir) + kept + directory_source_remedy + "\n";
         }},
    T2W_POSIX_ONLY(
        "permission bits", "source_unreadable",
        .setup =
            [](const fs::path& dir) {
                with_one_user_and_old_users(dir);
                fs::permissions(dir / "user.bbs", fs::perms::none);
            },
        .exit_code = 66, .out = banner + not_accessible,
        .err_of =
            [](const fs::path& dir) {
                return "tolvar2wendrith: user.bbs: Permission denied" + folder_holding(dir) + kept +
                       read_remedy + "\n";
            },
        .unprivileged = true),
    {.label = "empty_source",
     .setup =
         [](const fs::path& dir) {
             write_file(dir / "user.bbs", {});
             with_old_users(dir);
         },
     .exit_code = 65,
     .out = banner,
     .err = "tolvar2wendrith: user.bbs: shorter than 162 bytes, so it holds no record length" +
            kept + "\n"},
    {.label = "source_of_100_bytes",
     .setup =
         [](const fs::path& dir) {
             write_file(dir / "user.bbs", std::vector<unsigned char>(100, 0x41));
             with_old_users(dir);
         },
     .exit_code = 65,
     .out = banner,
     .err = "tolvar2wendrith: user.bbs: shorter than 162 bytes, so it holds no record length" +
            kept + "\n"},
    {.label = "record_length_unit_zero",
     .setup = with_unit_zero_and_old_users,
     .exit_code = 65,
     .out = banner,
     .err = "tolvar2wendrith: user.bbs: record length unit at offset 161 is 0" + kept + "\n"},
    {.label = "target_is_a_directory",
     .setup =
         [](const fs::path& dir) {
             write_file(dir / "user.bbs", one_user_board);
             fs::create_directory(dir / "Users");
         },
     .exit_code = 73,
     .out = banner,
     .err = "tolvar2wendrith: Users: " + T2W_HOST_TEXT("Is a directory", access_denied) + kept +
            directory_target_remedy + "\n",
     .check = [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "Users")); }},
    T2W_POSIX_ONLY(
        "permission bits", "folder_unwritable",
        .setup =
            [](const fs::path& dir) {
                with_one_user_and_old_users(dir);
                fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
            },
        .exit_code = 73, .out = banner,
        .err_of =
            [](const fs::path& dir) {
                return "tolvar2wendrith: " + fs::canonical(dir).string() +
                       ": cannot create a temporary file in this folder: Permission denied" + kept +
                       write_remedy + "\n";
            },
        .unprivileged = true),
    T2W_POSIX_ONLY(
        "symbolic links", "target_is_a_symbolic_link",
        .setup =
            [](const fs::path& dir) {
                write_file(dir / "user.bbs", one_user_board);
                fs::create_directory(dir / "real");
                write_file(dir / "real" / "board-users", old_users);
                fs::create_symlink("real/board-users", dir / "Users");
            },
        .exit_code = 0, .out = one_user_console, .err = "",
        .check =
            [](const fs::path& dir) {
                EXPECT_TRUE(fs::is_symlink(dir / "Users"));
                EXPECT_EQ(fs::read_symlink(dir / "Users"), "real/board-users");
                EXPECT_EQ(read_file(dir / "real" / "board-users"), one_user_records);
                EXPECT_EQ(testing::listing(dir / "real"), std::vector<std::string>{"board-users"});
            }),
    // A read-only Users is refused before anything is written, on Windows
    // as on POSIX: Users and the earlier backup stay as they were.
    {.label = "read_only_users_keeps_the_earlier_backup",
     .setup =
         [](const fs::path& dir) {
             with_earlier_backup(dir);
             set_read_only(dir / "Users", true);
         },
     .options = [](const fs::path&) { return with_backup({}); },
     .exit_code = 73,
     .out = banner,
     .err = "tolvar2wendrith: Users: " + T2W_HOST_TEXT("Permission denied", access_denied) + kept +
            denied_writing + "\n",
     .check =
         [](const fs::path& dir) {
             expect_earlier_backup(dir);
             set_read_only(dir / "Users", false);
         },
     .unprivileged = without_privilege},
    // A backup that cannot be made stops the replacement it was asked for.
    {.label = "backup_name_taken_by_a_directory",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             fs::create_directory(dir / "Users~");
         },
     .options = [](const fs::path&) { return testing::run_options{.arguments = {"--backup"}}; },
     .exit_code = 73,
     .out = one_user_console,
     .check = [](const fs::path& dir) { EXPECT_TRUE(fs::is_empty(dir / "Users~")); }},
    // A backup never costs an earlier one: whichever step fails after the
    // old Users is held for it, Users and the earlier Users~ stay as they
    // were, and the held name goes.  The first rename puts the new file in
    // place, the second names the backup.
    T2W_POSIX_ONLY(
        "strace", "earlier_backup_kept_if_rename_refused", .setup = with_earlier_backup,
        .options =
            [](const fs::path&) {
                return with_backup(under_strace({"rename,renameat,renameat2:error=EIO:when=1"}));
            },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: Input/output error" + kept + io_remedy + "\n" + one_of_one,
        .check = expect_earlier_backup, .skip_reason = skip_unless_strace),
    // The first fsync is the new file's, the second the folder's once the
    // old Users is held, the third the folder's after the renames.
    T2W_POSIX_ONLY(
        "strace", "earlier_backup_kept_if_folder_sync_fails", .setup = with_earlier_backup,
        .options =
            [](const fs::path&) { return with_backup(under_strace({"fsync:error=EIO:when=2"})); },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: the folder could not be synced before the replacement: "
               "Input/output error" +
               kept + io_remedy + "\n" + one_of_one,
        .check = expect_earlier_backup, .skip_reason = skip_unless_strace),
    T2W_POSIX_ONLY(
        "strace", "backup_made_if_last_folder_sync_fails", .setup = with_earlier_backup,
        .options =
            [](const fs::path&) { return with_backup(under_strace({"fsync:error=EIO:when=3"})); },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: replaced, but the folder could not be synced: "
               "Input/output error" +
               io_remedy_after_replacing + "\n",
        .users_after = one_user_records,
        .check = [](const fs::path& dir) { EXPECT_EQ(read_file(dir / "Users~"), old_users); },
        .skip_reason = skip_unless_strace),
    // The backup cannot be named once Users is replaced: the message says
    // where the old Users is, and that file is kept.
    T2W_POSIX_ONLY(
        "strace", "old_users_kept_if_backup_unnamable", .setup = with_earlier_backup,
        .options = backup_cannot_be_named, .exit_code = 73, .out = one_user_console,
        .err_of =
            [](const fs::path& dir) {
                const auto held = backup_holds(dir);
                const auto name = held.empty() ? std::string{"<none>"} : held.front();
                return "tolvar2wendrith: Users~: replaced Users, but its backup could not be given "
                       "this name: Input/output error; the old Users is kept as " +
                       name + ": to give it that name, mv " + name + " Users~\n";
            },
        .users_after = one_user_records,
        .check =
            [](const fs::path& dir) {
                expect_earlier_backup(dir);
                const auto held = backup_holds(dir);
                ASSERT_EQ(held.size(), 1U);
                EXPECT_EQ(read_file(dir / held.front()), old_users);
                fs::remove(dir / held.front());
            },
        .skip_reason = skip_unless_strace),
    // The same where Users is a link into a folder named to drive a
    // terminal: the path of the kept file shows its ESC, BEL and eight-bit
    // CSI escaped.
    T2W_POSIX_ONLY(
        "strace", "kept_old_users_shown_escaped",
        .setup =
            [](const fs::path& dir) {
                const fs::path linked = dir / terminal_folder;
                fs::create_directory(linked);
                write_file(dir / "user.bbs", one_user_board);
                write_file(linked / "Users", old_users);
                write_file(linked / "Users~", earlier_backup);
                fs::create_symlink(fs::path{terminal_folder} / "Users", dir / "Users");
            },
        .options = backup_cannot_be_named, .exit_code = 73, .out = one_user_console,
        .err_of =
            [](const fs::path& dir) {
                const auto held = backup_holds(dir / terminal_folder);
                const auto name = terminal_folder_shown + "/" +
                                  (held.empty() ? std::string{"<none>"} : held.front());
                return "tolvar2wendrith: " + terminal_folder_shown +
                       "/Users~: replaced Users, but its backup could not be given this name: "
                       "Input/output error; the old Users is kept as " +
                       name + ": to give it that name, mv " + name + " " + terminal_folder_shown +
                       "/Users~\n";
            },
        .users_after = one_user_records,
        .check =
            [](const fs::path& dir) {
                const fs::path linked = dir / terminal_folder;
                EXPECT_EQ(read_file(linked / "Users~"), earlier_backup);
                const auto held = backup_holds(linked);
                ASSERT_EQ(held.size(), 1U);
                EXPECT_EQ(read_file(linked / held.front()), old_users);
                fs::remove(linked / held.front());
            },
        .skip_reason = skip_unless_strace),
    // Where hard links are refused the old Users is copied; the second fsync
    // is the copy's.  The copy goes again, the earlier backup stays.
    T2W_POSIX_ONLY(
        "strace", "earlier_backup_kept_if_copy_not_synced", .setup = with_earlier_backup,
        .options =
            [](const fs::path&) {
                auto options = with_backup(under_strace({"fsync:error=EIO:when=2"}));
                options.wrapper.insert(options.wrapper.end(),
                                       {"-E", std::string{"LD_PRELOAD="} + T2W_REFUSE_LINKS, "-E",
                                        "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"});
                return options;
            },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users~: Input/output error" + kept + io_remedy + "\n" + one_of_one,
        .check = expect_earlier_backup,
        .skip_reason = unless_emulated(no_preloading, skip_unless_strace)),
    T2W_POSIX_ONLY_ROW(
        "strace", "earlier_backup_kept_on_interrupt_at_link",
        interrupted_while_the_backup_is_held("earlier_backup_kept_on_interrupt_at_link", false)),
    T2W_POSIX_ONLY_ROW(
        "strace", "earlier_backup_kept_on_interrupt_at_copy",
        interrupted_while_the_backup_is_held("earlier_backup_kept_on_interrupt_at_copy", true)),
    // Where the file system has no locks, the run goes on without one and
    // says so; other refusals of the lock keep their codes.
    T2W_POSIX_ONLY(
        "strace", "lock_unsupported_converts_with_warning", .setup = with_one_user_and_old_users,
        .options = [](const fs::path&) { return under_strace({"flock:error=ENOLCK"}); },
        .exit_code = 0, .out = one_user_console,
        .err = "tolvar2wendrith: Users: cannot be locked here with one kind of lock (flock: No "
               "locks available); converting with the other only, so a board that takes only "
               "this kind would not be noticed\n",
        .users_after = one_user_records, .skip_reason = skip_unless_strace),
    T2W_POSIX_ONLY(
        "strace", "lock_refused_otherwise_stops_the_run", .setup = with_one_user_and_old_users,
        .options = [](const fs::path&) { return under_strace({"flock:error=EIO"}); },
        .exit_code = 73, .out = banner,
        .err = "tolvar2wendrith: Users: Input/output error" + kept + io_remedy + "\n",
        .skip_reason = skip_unless_strace),
    // Users locked by a program that is not a conversion (flock(1) stands
    // in for the board), which the run names: the shell gives flock its
    // process id and says it in flock.pid.
    T2W_POSIX_ONLY(
        "flock(1)", "users_locked_by_another_program", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return testing::run_options{
                    .wrapper = {"sh", "-c",
                                "echo $$ >flock.pid && exec flock --nonblock Users \"$0\" \"$@\""}};
            },
        .exit_code = 75, .out = banner,
        .err_of =
            [](const fs::path& dir) {
                const auto pid = read_file(dir / "flock.pid");
                return testing::in_use_line(std::stoi(std::string{pid.begin(), pid.end()}), "flock",
                                            "a flock lock");
            },
        .check = [](const fs::path& dir) { fs::remove(dir / "flock.pid"); }),
    // Hidden files of an earlier run that was killed are named, not removed.
    {.label = "files_left_by_a_killed_run_are_named",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             write_file(dir / ".Users.Ab3dE9zQ", one_user_records);
             write_file(dir / ".Users~.4242.1a2b3c.2", old_users);
         },
     .exit_code = 0,
     .out = one_user_console,
     .err = testing::left_temporary_line(".Users.Ab3dE9zQ") +
            testing::left_held_line(".Users~.4242.1a2b3c.2"),
     .users_after = one_user_records,
     .check =
         [](const fs::path& dir) {
             EXPECT_EQ(read_file(dir / ".Users.Ab3dE9zQ"), one_user_records);
             EXPECT_EQ(read_file(dir / ".Users~.4242.1a2b3c.2"), old_users);
         }},
    T2W_POSIX_ONLY(
        "permission bits", "target_mode_0640_is_kept",
        .setup =
            [](const fs::path& dir) {
                with_one_user_and_old_users(dir);
                ::chmod((dir / "Users").c_str(), 0640);
            },
        .exit_code = 0, .out = one_user_console, .err = "",
        .check =
            [](const fs::path& dir) {
                struct stat status {};
                ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0640U);
                EXPECT_EQ(read_file(dir / "Users"), one_user_records);
            }),
    T2W_POSIX_ONLY(
        "permission bits", "new_target_gets_0666_less_umask",
        .setup = [](const fs::path& dir) { write_file(dir / "user.bbs", one_user_board); },
        .exit_code = 0, .out = one_user_console, .err = "",
        .check =
            [](const fs::path& dir) {
                const auto mask = ::umask(022);
                ::umask(mask);
                struct stat status {};
                ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0666U & ~mask);
            }),
    T2W_POSIX_ONLY(
        "resource limits", "file_size_limit_stops_the_writes",
        .setup =
            [](const fs::path& dir) {
                write_file(dir / "user.bbs", board_of(200));
                with_old_users(dir);
            },
        .options = [](const fs::path&) { return testing::run_options{.file_size_limit = 100000}; },
        .exit_code = 74,
        // The limit cuts the file at 100000 bytes: 78 whole records.
        .err = "tolvar2wendrith: Users: File too large" + kept + size_limit_remedy + "\n" +
               written(78, 200)),
    T2W_POSIX_ONLY_ROW("mount namespaces", "full_disk", full_disk_row("full_disk", {})),
    // A trial meets the full disk where the real run would, and says so in
    // the same words.
    T2W_POSIX_ONLY_ROW("mount namespaces", "dry_run_on_a_full_disk",
                       full_disk_row("dry_run_on_a_full_disk", {"--dry-run"},
                                     [](const fs::path&) { return testing::failed_trial(74); })),
    // A trial that fits on a disk where a real run would leave less free
    // than it writes says what it needs and what is free: 100 users need
    // 126600 bytes, where about 230 KiB of the 256 are free.
    T2W_POSIX_ONLY(
        "mount namespaces", "dry_run_short_of_space",
        .setup =
            [](const fs::path& dir) {
                write_file(dir / "user.bbs", board_of(100));
                with_old_users(dir);
            },
        .options =
            [](const fs::path& dir) {
                auto options = on_small_tmpfs(dir);
                options.arguments = {"-n"};
                return options;
            },
        .exit_code = 0,
        .err_of =
            [](const fs::path& dir) {
                return "tolvar2wendrith: Users: little free space (126600 bytes needed, " +
                       std::to_string(free_before(dir)) +
                       " free): a real run would leave less free than it writes\n"
                       "tolvar2wendrith: dry run: a real run would have replaced Users; nothing "
                       "was changed\n";
            },
        .check = expect_as_before_on_the_disk),
    // A quota a network file system enforces when the file is synced: the
    // file holds its one record, in more room than it needed.
    T2W_POSIX_ONLY(
        "strace", "quota_exceeded", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path& dir) {
                auto options = on_small_tmpfs(dir);
                const auto traced = under_strace({"fsync:error=EDQUOT:when=1"});
                options.wrapper.insert(options.wrapper.end(), traced.wrapper.begin(),
                                       traced.wrapper.end());
                return options;
            },
        .exit_code = 74, .out = one_user_console,
        .err_of =
            [](const fs::path& dir) {
                return "tolvar2wendrith: Users: Disk quota exceeded (1266 bytes needed, " +
                       std::to_string(free_before(dir)) + " free)" + kept + space_remedy + "\n" +
                       one_of_one;
            },
        .check = expect_as_before_on_the_disk, .skip_reason = skip_unless_strace),
    // Of the calls that reach into the folder, the first openat opens Users.
    T2W_POSIX_ONLY(
        "strace", "read_only_file_system", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path& dir) {
                auto options = under_strace({"openat:error=EROFS:when=1"});
                options.wrapper.insert(options.wrapper.end(), {"-P", fs::canonical(dir).string()});
                return options;
            },
        .exit_code = 73, .out = banner,
        .err =
            "tolvar2wendrith: Users: Read-only file system" + kept + read_only_media_remedy + "\n",
        .skip_reason = skip_unless_strace),
    T2W_POSIX_ONLY(
        "strace", "operation_not_permitted", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path& dir) {
                auto options = under_strace({"openat:error=EPERM:when=1"});
                options.wrapper.insert(options.wrapper.end(), {"-P", fs::canonical(dir).string()});
                return options;
            },
        .exit_code = 73, .out = banner,
        .err = "tolvar2wendrith: Users: Operation not permitted" + kept + attribute_remedy + "\n",
        .skip_reason = skip_unless_strace),
    // The same from a real attribute: the remedy names it, not chmod.
    T2W_POSIX_ONLY(
        "chattr", "immutable_users", .setup = with_immutable_users, .exit_code = 73, .out = banner,
        .err = "tolvar2wendrith: Users: Operation not permitted" + kept + attribute_remedy + "\n",
        .check = make_users_mutable, .skip_reason = skip_unless_immutable_files),
    T2W_POSIX_ONLY(
        "chattr", "dry_run_on_immutable_users", .setup = with_immutable_users,
        .options = [](const fs::path&) { return testing::run_options{.arguments = {"-n"}}; },
        .exit_code = 73, .out = banner,
        .err = "tolvar2wendrith: Users: Operation not permitted" + kept + attribute_remedy + "\n" +
               testing::failed_trial(73),
        .check = make_users_mutable, .skip_reason = skip_unless_immutable_files),
    T2W_POSIX_ONLY(
        "/dev/full", "stdout_is_dev_full", .setup = with_one_user_and_old_users,
        .options = [](const fs::path&) { return testing::run_options{.stdout_path = "/dev/full"}; },
        .exit_code = 74,
        .err = "tolvar2wendrith: standard output: No space left on device" + kept + space_remedy +
               "\n" + one_of_one),
    {.label = "stdout_closed",
     .setup = with_one_user_and_old_users,
     .options = [](const fs::path&) { return testing::run_options{.close_stdout = true}; },
     .exit_code = 74,
     .err = "tolvar2wendrith: standard output: " +
            T2W_HOST_TEXT("Bad file descriptor", invalid_handle) + kept + "\n" +
            written_when_the_console_fails},
    T2W_POSIX_ONLY_ROW("signals", "sigterm_during_conversion",
                       handled_signal_row("sigterm_during_conversion", SIGTERM)),
    T2W_POSIX_ONLY_ROW("signals", "sigint_during_conversion",
                       handled_signal_row("sigint_during_conversion", SIGINT)),
    T2W_POSIX_ONLY_ROW("signals", "sighup_during_conversion",
                       handled_signal_row("sighup_during_conversion", SIGHUP)),
    // --summary=- puts the run's object on standard error after its lines.
    {.label = "summary_of_a_refused_source",
     .setup = with_unit_zero_and_old_users,
     .options = [](const fs::path&) { return testing::run_options{.arguments = {"--summary=-"}}; },
     .exit_code = 65,
     .out = banner,
     .err = "tolvar2wendrith: user.bbs: record length unit at offset 161 is 0" + kept + "\n" +
            summary_head +
            R"("users":{"path":"Users","fate":"left_as_it_was"},"backup":null,"findings":null,)"
            R"("failure":{"object":"user.bbs","reason":"record length unit at offset 161 is 0",)"
            R"("cause":null,"remedy":null},"status":65})"
            "\n"},
    T2W_POSIX_ONLY_ROW(
        "mount namespaces", "summary_of_a_full_disk",
        full_disk_row("summary_of_a_full_disk", {"--summary=-"},
                      [](const fs::path& dir) {
                          return summary_head +
                                 R"("users":{"path":"Users","fate":"left_as_it_was"},"backup":null,)"
                                 R"("findings":null,"failure":{"object":"Users",)"
                                 R"("reason":"No space left on device (379800 bytes needed, )" +
                                 std::to_string(free_before(dir)) +
                                 R"x( free)","cause":"no_space",)x"
                                 R"("remedy":"free space on its file system (or have the quota raised), then run )"
                                 R"(again"},"status":74})"
                                 "\n";
                      })),
    T2W_POSIX_ONLY_ROW("signals", "summary_of_an_interrupted_run",
                       [] {
                           auto row = signal_row("summary_of_an_interrupted_run", SIGTERM);
                           const auto options = row.options;
                           row.options = [options](const fs::path& dir) {
                               auto o = options(dir);
                               o.arguments = {"--summary=-"};
                               return o;
                           };
                           row.err =
                               interrupted_line + summary_head +
                               R"("users":{"path":"Users","fate":"left_as_it_was"},"backup":null,)"
                               R"("findings":null,"failure":{"object":null,"reason":"interrupted",)"
                               R"("cause":null,"remedy":null},"status":143})"
                               "\n";
                           return row;
                       }()),
    // The reader of standard output goes away part-way, as `| head` does.
    {.label = "reader_of_stdout_goes_away",
     .setup = with_large_board,
     .options =
         [](const fs::path& dir) {
             return testing::run_options{
                 .while_running =
                     [board = fs::canonical(dir)](int pid) { wait_for_temporary_file(pid, board); },
                 .stall_stdout = true,
                 .hang_up_stdout = true};
         },
     .exit_code = broken_pipe_exit,
     .signal = broken_pipe_signal,
     .err = broken_pipe_err},
    T2W_POSIX_ONLY_ROW("signals", "sigquit_during_conversion",
                       [] {
                           auto row = handled_signal_row("sigquit_during_conversion", SIGQUIT);
                           row.skip_reason =
                               unless_emulated("qemu writes a line of its own on standard error "
                                               "when a signal dumps core",
                                               row.skip_reason);
                           return row;
                       }()),
    T2W_POSIX_ONLY_ROW("signals", "sigusr1_during_conversion",
                       handled_signal_row("sigusr1_during_conversion", SIGUSR1)),
    T2W_POSIX_ONLY_ROW("signals", "sigusr2_during_conversion",
                       handled_signal_row("sigusr2_during_conversion", SIGUSR2)),
    T2W_POSIX_ONLY_ROW("signals", "sigalrm_during_conversion",
                       handled_signal_row("sigalrm_during_conversion", SIGALRM)),
    T2W_POSIX_ONLY_ROW("signals", "sigxcpu_during_conversion",
                       handled_signal_row("sigxcpu_during_conversion", SIGXCPU)),
    T2W_POSIX_ONLY_ROW("signals", "sigvtalrm_during_conversion",
                       handled_signal_row("sigvtalrm_during_conversion", SIGVTALRM)),
    T2W_POSIX_ONLY_ROW("signals", "sigprof_during_conversion",
                       handled_signal_row("sigprof_during_conversion", SIGPROF)),
    T2W_POSIX_ONLY_ROW("signals", "sigkill_during_conversion_leaves_nothing",
                       [] {
                           // Killed outright, the run cannot clean up: only an unnamed
                           // temporary file leaves nothing behind.
                           auto row =
                               signal_row("sigkill_during_conversion_leaves_nothing", SIGKILL);
                           row.skip_reason = [] {
                               return makes_unnamed_files(fs::temp_directory_path())
                                          ? ""
                                          : "the file system here makes no unnamed files "
                                            "(O_TMPFILE)";
                           };
                           row.check = expect_only_the_board;
                           return row;
                       }()),
    T2W_POSIX_ONLY_ROW("signals", "ignored_signal_stays_ignored",
                       [] {
                           auto row =
                               mid_run_row("ignored_signal_stays_ignored",
                                           [](int pid, const fs::path&) { ::kill(pid, SIGUSR1); });
                           auto options = row.options;
                           row.options = [options](const fs::path& dir) {
                               auto o = options(dir);
                               o.ignored_signals = {SIGUSR1};
                               return o;
                           };
                           return row;
                       }()),
    // The folder is renamed while the run writes: the run still replaces
    // Users in it, and leaves nothing in it but the board.
    T2W_POSIX_ONLY_ROW("stopping a process while its folder moves", "folder_moved_mid_run",
                       [] {
                           auto row = mid_run_row(
                               "folder_moved_mid_run", [](int pid, const fs::path& board) {
                                   ::kill(pid, SIGSTOP);
                                   EXPECT_TRUE(testing::wait_until_stopped(pid));
                                   fs::rename(board, board.parent_path() / "moved-board");
                                   ::kill(pid, SIGCONT);
                               });
                           row.folder = "board";
                           row.check = [](const fs::path& dir) {
                               expect_only_the_board(dir);
                               EXPECT_EQ(fs::read_symlink(dir).filename(), "moved-board");
                           };
                           return row;
                       }()),
    // A second run while the first is held on its full standard output.
    mid_run_row("second_run_while_one_runs",
                [](int first, const fs::path& board) {
                    const auto name = testing::process_name(first);
                    const auto second = testing::run_program(board);
                    EXPECT_EQ(second.exit_code, 75);
                    EXPECT_EQ(second.out, banner);
                    EXPECT_EQ(second.err,
                              testing::in_use_line(first, name, testing::conversion_locks));
                    EXPECT_EQ(read_file(board / "Users"), old_users);
                    EXPECT_EQ(read_file(board / "user.bbs"), big_board().source);
                }),
    T2W_POSIX_ONLY(
        "symbolic links", "users_is_a_symbolic_link_to_user_bbs",
        .setup =
            [](const fs::path& dir) {
                write_file(dir / "user.bbs", one_user_board);
                fs::create_symlink("user.bbs", dir / "Users");
            },
        .exit_code = 73, .out = banner,
        .err = "tolvar2wendrith: Users: is the same file as user.bbs; nothing is written" + kept +
               same_file_remedy + "\n",
        .check =
            [](const fs::path& dir) {
                EXPECT_EQ(fs::read_symlink(dir / "Users"), "user.bbs");
                EXPECT_EQ(read_file(dir / "user.bbs"), one_user_board);
            }),
    {.label = "users_is_a_hard_link_to_user_bbs",
     .setup =
         [](const fs::path& dir) {
             write_file(dir / "user.bbs", one_user_board);
             fs::create_hard_link(dir / "user.bbs", dir / "Users");
         },
     .exit_code = 73,
     .out = banner,
     .err = "tolvar2wendrith: Users: is the same file as user.bbs; nothing is written" + kept +
            same_file_remedy + "\n",
     .check =
         [](const fs::path& dir) {
#ifdef _WIN32
             // The C++ library of MinGW counts no links; the two names must
             // still be one file.
             EXPECT_TRUE(fs::equivalent(dir / "user.bbs", dir / "Users"));
#else
             EXPECT_EQ(fs::hard_link_count(dir / "user.bbs"), 2U);
#endif
             EXPECT_EQ(read_file(dir / "user.bbs"), one_user_board);
         }},
    T2W_POSIX_ONLY("folders entered one by one through open descriptors",
                   "board_folder_deeper_than_a_path_can_name", .setup = with_one_user_and_old_users,
                   .exit_code = 0, .out = one_user_console, .err = "",
                   .users_after = one_user_records, .folder = deep_folder()),
    // The board's parent is closed to the user who runs the converter; the
    // board itself is theirs.
    T2W_POSIX_ONLY(
        "users and permission bits", "parent_not_searchable_by_the_user",
        .setup = with_one_user_and_old_users, .exit_code = 0, .out = one_user_console, .err = "",
        .users_after = one_user_records, .unprivileged = true,
        .after_handover = [](const fs::path& dir) { ::chmod((dir / "..").c_str(), 0); },
        .folder = "locked/board", .skip_reason = skip_unless_root),
    // Users belongs to someone else; the folder is the user's own, so the
    // run may replace it, but cannot give the new file away.  A trial tells
    // what a real run would do, and leaves Users and its owner as they were.
    T2W_POSIX_ONLY_ROW("owners", "owner_cannot_be_kept",
                       owner_not_kept_row("owner_cannot_be_kept", false)),
    T2W_POSIX_ONLY_ROW("owners", "dry_run_where_the_owner_cannot_be_kept",
                       owner_not_kept_row("dry_run_where_the_owner_cannot_be_kept", true)),
    // The first fsync is the temporary file's, the second the folder's,
    // after the rename.
    T2W_POSIX_ONLY(
        "strace", "folder_sync_fails_after_the_rename", .setup = with_one_user_and_old_users,
        .options = [](const fs::path&) { return under_strace({"fsync:error=EIO:when=2"}); },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: replaced, but the folder could not be synced: "
               "Input/output error" +
               io_remedy_after_replacing + "\n",
        .users_after = one_user_records, .skip_reason = skip_unless_strace),
    // The temporary file's own fsync (the first), then its close: either
    // failing stops the run before the rename.
    T2W_POSIX_ONLY(
        "strace", "temporary_file_sync_fails", .setup = with_one_user_and_old_users,
        .options = [](const fs::path&) { return under_strace({"fsync:error=EIO:when=1"}); },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: Input/output error" + kept + io_remedy + "\n" + one_of_one,
        .skip_reason = skip_unless_strace),
    T2W_POSIX_ONLY(
        "strace", "temporary_file_close_fails", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return under_strace({"close:error=EIO:when=" + temporary_close_call()});
            },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: Input/output error" + kept + io_remedy + "\n" + one_of_one,
        .skip_reason = skip_unless_strace),
    // The write path of a board of many blocks: a write refused at the first
    // block, at one in the middle, at the last (after the run has built
    // everything), and the sync and the close that follow the blocks.
    T2W_POSIX_ONLY_ROW(
        "strace", "write_of_the_first_block_fails",
        write_path_row(
            "write_of_the_first_block_fails", [] { return "writev:error=EIO:when=1"; }, 0)),
    T2W_POSIX_ONLY_ROW(
        "strace", "write_of_a_middle_block_fails",
        write_path_row(
            "write_of_a_middle_block_fails", [] { return "writev:error=EIO:when=10"; }, 9)),
    T2W_POSIX_ONLY_ROW(
        "strace", "write_of_the_last_block_fails",
        write_path_row(
            "write_of_the_last_block_fails", [] { return "writev:error=EIO:when=20"; }, 19)),
    T2W_POSIX_ONLY_ROW(
        "strace", "sync_after_many_blocks_fails",
        write_path_row(
            "sync_after_many_blocks_fails", [] { return "fsync:error=EIO:when=1"; }, 100)),
    T2W_POSIX_ONLY_ROW(
        "strace", "close_after_many_blocks_fails",
        write_path_row(
            "close_after_many_blocks_fails",
            [] { return "close:error=EIO:when=" + temporary_file_calls(big_board().source).close; },
            100)),
    T2W_POSIX_ONLY_ROW("signals", "sigterm_while_writer_holds_a_block",
                       signal_while_writing_row("sigterm_while_writer_holds_a_block", SIGTERM)),
    // With --backup the second fsync is the folder's, once the old Users is
    // held under its hidden name: the run stops with Users as it was, and
    // no backup made, since nothing was replaced.
    T2W_POSIX_ONLY(
        "strace", "folder_sync_fails_after_the_backup", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                auto options = under_strace({"fsync:error=EIO:when=2"});
                options.arguments = {"--backup"};
                return options;
            },
        .exit_code = 74, .out = one_user_console,
        .err = "tolvar2wendrith: Users: the folder could not be synced before the replacement: "
               "Input/output error" +
               kept + io_remedy + "\n" + one_of_one,
        .check = [](const fs::path& dir) { EXPECT_FALSE(fs::exists(dir / "Users~")); },
        .skip_reason = skip_unless_strace),
    // The rename fails, and so does the removal of the named temporary file:
    // the message names the file left behind.
    T2W_POSIX_ONLY(
        "strace", "temporary_file_that_cannot_be_removed", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return under_strace({"renameat,renameat2:error=EIO", "unlinkat:error=EROFS"});
            },
        .exit_code = 74, .out = one_user_console,
        .err_of =
            [](const fs::path& dir) {
                const auto names = testing::listing(dir);
                const auto left =
                    std::find_if(names.begin(), names.end(), [](const std::string& name) {
                        return name.starts_with(".Users.");
                    });
                return "tolvar2wendrith: Users: Input/output error" + kept + io_remedy +
                       "\ntolvar2wendrith: " +
                       (left == names.end() ? std::string{"<none left>"} : *left) +
                       ": the temporary file could not be removed: Read-only file system" +
                       read_only_media_remedy + "\n" + one_of_one;
            },
        .check =
            [](const fs::path& dir) {
                std::vector<std::string> left;
                for (const auto& name : testing::listing(dir)) {
                    if (name.starts_with(".Users.")) {
                        left.push_back(name);
                    }
                }
                ASSERT_EQ(left.size(), 1U);
                EXPECT_EQ(read_file(dir / left[0]), one_user_records);
                fs::remove(dir / left[0]);
            },
        .skip_reason = skip_unless_strace),
    T2W_POSIX_ONLY(
        "address-space limits (prlimit)", "out_of_memory", .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return testing::run_options{
                    .wrapper = {"prlimit",
                                "--as=" + std::to_string(tightest_address_space(one_user_board)),
                                "--"}};
            },
        .exit_code = 70, .err = "tolvar2wendrith: out of memory" + kept + "\n",
        .skip_reason = unless_emulated(emulated_address_space, sanitizer_in_the_way)),
    // Where the file system has no unnamed files, the temporary file is a
    // hidden named one, and Users still keeps its mode.
    T2W_POSIX_ONLY(
        "strace", "named_temporary_file_if_unnamed_refused",
        .setup =
            [](const fs::path& dir) {
                with_one_user_and_old_users(dir);
                ::chmod((dir / "Users").c_str(), 0644);
            },
        .options = without_unnamed_files, .exit_code = 0, .out = one_user_console, .err = "",
        .users_after = one_user_records,
        .check =
            [](const fs::path& dir) {
                struct stat status {};
                ASSERT_EQ(::stat((dir / "Users").c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0644U);
            },
        .skip_reason = skip_unless_strace),
    // The named temporary file is readable by nobody else while it holds
    // the digests, and a signal removes it.
    T2W_POSIX_ONLY(
        "strace", "named_temporary_file_removed_on_sigterm",
        .setup =
            [](const fs::path& dir) {
                with_large_board(dir);
                ::chmod((dir / "Users").c_str(), 0644);
            },
        .options =
            [](const fs::path& dir) {
                auto options = without_unnamed_files(dir);
                options.stall_stdout = true;
                options.while_running = [board = fs::canonical(dir)](int strace_pid) {
                    const int pid = traced_program(strace_pid);
                    ASSERT_GT(pid, 0);
                    wait_for_temporary_file(pid, board);
                    int named = 0;
                    for (const auto& name : testing::listing(board)) {
                        if (name.starts_with(".Users.")) {
                            ++named;
                            struct stat status {};
                            ASSERT_EQ(::stat((board / name).c_str(), &status), 0);
                            EXPECT_EQ(status.st_mode & 07777, 0600U) << name;
                        }
                    }
                    EXPECT_EQ(named, 1);
                    ::kill(pid, SIGTERM);
                };
                return options;
            },
        .exit_code = -1, .signal = SIGTERM, .err = interrupted_line,
        .skip_reason = skip_unless_strace),
    T2W_POSIX_ONLY(
        "pseudo-terminals", "names_escaped_on_a_terminal",
        .setup = [](const fs::path& dir) { write_file(dir / "user.bbs", hostile_board); },
        .options = [](const fs::path&) { return testing::run_options{.stdout_terminal = true}; },
        .exit_code = 0,
        .out = banner + "Num Users = 3\r\r\n" +
               "Converting user = \\x1b[2J\\x1b]0;owned\\x07\r\r\n" +
               "Converting user = Eve\\x0d\\x0aroot\r\r\n" + "Converting user = \\xff\\\\x\r\r\n",
        .err = "", .users_after = hostile_records()),
    // ESC and the four characters \x1b look different on a terminal.
    T2W_POSIX_ONLY(
        "pseudo-terminals", "name_and_its_escape_text_on_a_terminal",
        .setup =
            [](const fs::path& dir) {
                write_file(dir / "user.bbs", fixture::layout_board({{.name = "\x1b|\\x1b"}}, 12));
            },
        .options = [](const fs::path&) { return testing::run_options{.stdout_terminal = true}; },
        .exit_code = 0,
        .out = banner + "Num Users = 1\r\r\n" + "Converting user = \\x1b|\\\\x1b\r\r\n", .err = "",
        .users_after = fixture::expected_record({.name = "\x1b|\\x1b"})),
    // Option words and folder names reach standard error with ESC, BEL and
    // the eight-bit CSI escaped, before any file is touched.
    T2W_POSIX_ONLY(
        "bytes that Windows' command line does not carry", "long_option_with_control_bytes",
        .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return testing::run_options{.arguments = {"--\x1b[31m\x07\x9bred"}};
            },
        .exit_code = 64, .out = "",
        .err = "tolvar2wendrith: unknown option '--\\x1b[31m\\x07\\x9bred'\n"
               "Try 'tolvar2wendrith --help'.\n"),
    T2W_POSIX_ONLY(
        "bytes that Windows' command line does not carry", "short_options_with_control_bytes",
        .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) { return testing::run_options{.arguments = {"-b\x1b[2J\x9b"}}; },
        .exit_code = 64, .out = "",
        .err = "tolvar2wendrith: unknown option '-\\x1b' in '-b\\x1b[2J\\x9b'\n"
               "Try 'tolvar2wendrith --help'.\n"),
    T2W_POSIX_ONLY(
        "bytes that Windows' command line does not carry", "directory_with_control_bytes",
        .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return testing::run_options{.arguments = {"-C", "a\\\x1b]0;x\x07\x9b"}};
            },
        .exit_code = 66, .out = "",
        .err = "tolvar2wendrith: a\\\\x1b]0;x\\x07\\x9b: cannot change to this directory: "
               "No such file or directory; Users is left as it was\n"),
    T2W_POSIX_ONLY(
        "bytes that Windows' command line does not carry", "operand_with_control_bytes",
        .setup = with_one_user_and_old_users,
        .options =
            [](const fs::path&) {
                return testing::run_options{.arguments = {"C:\\BBS\x1b\x07\x9b"}};
            },
        .exit_code = 0, .out = one_user_console,
        .err = "tolvar2wendrith: ignoring 'C:\\BBS\\x1b\\x07\\x9b': the converter reads user.bbs "
               "in the current folder (-C DIR runs it in another)\n",
        .users_after = one_user_records),
    {.label = "names_byte_exact_to_a_pipe",
     .setup = [](const fs::path& dir) { write_file(dir / "user.bbs", hostile_board); },
     .options = [](const fs::path&) { return testing::run_options{.stall_stdout = true}; },
     .exit_code = 0,
     .out = banner + "Num Users = 3\r\r\n" + "Converting user = \x1b[2J\x1b]0;owned\x07\r\r\n" +
            "Converting user = Eve\r\r\nroot\r\r\n" + "Converting user = \xff\\x\r\r\n",
     .err = "",
     .users_after = hostile_records()},
#ifdef _WIN32
    // However the process ends, the temporary file goes with it: it is open
    // for delete-on-close.  TerminateProcess gives the run no chance to
    // clean up at all; its exit code -1 marks the row as one ended from
    // outside, like a signal row.
    {.label = "terminated_during_conversion",
     .setup = with_large_board,
     .options =
         [](const fs::path& dir) {
             return testing::run_options{
                 .while_running =
                     [board = fs::canonical(dir)](int pid) {
                         wait_for_temporary_file(pid, board);
                         const HANDLE process =
                             ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
                         ASSERT_NE(process, nullptr);
                         EXPECT_NE(::TerminateProcess(process, static_cast<UINT>(-1)), 0);
                         ::CloseHandle(process);
                     },
                 .stall_stdout = true,
                 .hang_up_stdout = true};
         },
     .exit_code = -1,
     .err = ""},
    // ReplaceFileW gives the new file the old one's attributes.
    {.label = "target_attributes_are_kept",
     .setup =
         [](const fs::path& dir) {
             with_one_user_and_old_users(dir);
             ASSERT_NE(::SetFileAttributesW((dir / "Users").c_str(),
                                            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
                       0);
         },
     .exit_code = 0,
     .out = one_user_console,
     .err = "",
     .users_after = one_user_records,
     .check =
         [](const fs::path& dir) {
             EXPECT_EQ(::GetFileAttributesW((dir / "Users").c_str()) & FILE_ATTRIBUTE_HIDDEN,
                       DWORD{FILE_ATTRIBUTE_HIDDEN});
         },
     .skip_reason = []() -> std::string {
         // Wine's ReplaceFileW moves the new file into place without them.
         if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
             return "Wine's ReplaceFileW keeps no attributes";
         }
         return "";
     }},
#endif
};

class fault_suite : public ::testing::TestWithParam<fault_row> {};

TEST_P(fault_suite, row)
{
    const auto& row = GetParam();
    if (row.skip_reason) {
        if (const auto reason = row.skip_reason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
    testing::scratch_dir scratch;
#ifdef _WIN32
    // Rows with folders of their own are POSIX-only.
    const fs::path& dir = scratch.path();
#else
    // The board is reached through its open folder, which follows the
    // folder when it moves and is not limited in depth.
    const int folder_fd = testing::make_folders(scratch.path(), row.folder);
    ASSERT_GE(folder_fd, 0);
    const fs::path dir =
        row.folder.empty() ? scratch.path() : fs::path{"/proc/self/fd"} / std::to_string(folder_fd);
#endif
    if (row.setup) {
        row.setup(dir);
    }
#ifndef _WIN32
    if (row.unprivileged && ::geteuid() == 0) {
        give_to_unprivileged_user(dir);
    }
#endif
    if (row.after_handover) {
        row.after_handover(dir);
    }
    const auto read_source = [&dir] {
        return fs::is_regular_file(dir / "user.bbs") ? read_file(dir / "user.bbs")
                                                     : std::vector<unsigned char>{};
    };
    const auto source_before = read_source();
    const bool had_users = fs::is_regular_file(dir / "Users");
    const auto users_before = had_users ? read_file(dir / "Users") : std::vector<unsigned char>{};
    auto names_before = testing::listing(dir);
    if (!fs::exists(fs::symlink_status(dir / "Users"))) {
        names_before.push_back("Users");  // created by the run
        std::sort(names_before.begin(), names_before.end());
    }

    auto options = row.options ? row.options(dir) : testing::run_options{};
    options.unprivileged = row.unprivileged;
    options.folder = row.folder;
    auto result = testing::run_program(scratch.path(), options);
#ifndef _WIN32
    if (result.exit_code == 200) {
        ::close(folder_fd);
        GTEST_SKIP() << "cannot mount a file system here";
    }
#endif

    if (row.any_failure) {
        EXPECT_GT(result.exit_code, 0) << result.err;
    } else {
        EXPECT_EQ(result.exit_code, row.exit_code) << result.err;
    }
    EXPECT_EQ(result.signal, row.signal);
    if (row.out) {
        EXPECT_EQ(result.out, *row.out);
    }
    if (row.without_strace_lines) {
        std::string own;
        std::istringstream lines{result.err};
        for (std::string line; std::getline(lines, line);) {
            if (!line.starts_with("strace: ")) {
                own += line + "\n";
            }
        }
        result.err = own;
    }
    if (row.err) {
        EXPECT_EQ(result.err, *row.err);
    } else if (row.err_of) {
        EXPECT_EQ(result.err, row.err_of(dir));
    } else if (row.exit_code > 0) {
        EXPECT_EQ(result.err.rfind("tolvar2wendrith: ", 0), 0U) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
    } else {
        EXPECT_EQ(result.err, "");
    }
#ifdef _WIN32
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
#else
    ::chmod(dir.c_str(), 0700);
#endif
    EXPECT_EQ(read_source(), source_before) << "user.bbs was changed";
    if (row.users_after) {
        EXPECT_EQ(read_file(dir / "Users"), *row.users_after);
    } else if (row.exit_code != 0 && had_users) {
        EXPECT_EQ(read_file(dir / "Users"), users_before);
    }
    if (row.check) {
        row.check(dir);
    }
    EXPECT_EQ(testing::listing(dir), names_before) << "a temporary file was left behind";
#ifndef _WIN32
    ::close(folder_fd);
#endif
}

#ifndef _WIN32
// Memory that runs out as soon as the program starts: just above the
// tightest address-space limit under which it gets past loading at all,
// every limit either lets the run through or ends it with exit 70 and the
// one line, never with std::terminate, and leaves both files as they were.
void starts_with_too_little_memory(const std::string& program, const std::string& name)
{
    if (const auto reason = sanitizer_in_the_way(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (const auto reason = testing::emulated_skip(emulated_address_space); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const auto run_under = [&program](unsigned long limit, const fs::path& dir) {
        return testing::run_program(
            dir,
            {.program = program, .wrapper = {"prlimit", "--as=" + std::to_string(limit), "--"}});
    };
    // Exit 127: the loader could not map the program and its libraries.
    unsigned long fails = 1UL << 20U;
    unsigned long starts = 1UL << 30U;
    while (starts - fails > 4096) {
        const auto middle = (fails + (starts - fails) / 2) & ~4095UL;
        testing::scratch_dir trial;
        (run_under(middle, trial.path()).exit_code == 127 ? fails : starts) = middle;
    }
    int out_of_memory = 0;
    for (unsigned long limit = starts; limit < starts + 64UL * 4096; limit += 4096) {
        testing::scratch_dir dir;
        write_file(dir.path() / "user.bbs", one_user_board);
        write_file(dir.path() / "Users", one_user_records);
        const auto result = run_under(limit, dir.path());
        SCOPED_TRACE("limit " + std::to_string(limit));
        ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 70)
            << "exit " << result.exit_code << ", signal " << result.signal << ": " << result.err;
        if (result.exit_code == 70) {
            ++out_of_memory;
            EXPECT_EQ(result.err, name + ": out of memory" +
                                      (name == "tolvar2wendrith" ? kept : std::string{}) + "\n");
        }
        EXPECT_EQ(read_file(dir.path() / "user.bbs"), one_user_board);
        EXPECT_EQ(read_file(dir.path() / "Users"), one_user_records);
        EXPECT_EQ(testing::listing(dir.path()), (std::vector<std::string>{"Users", "user.bbs"}));
    }
    EXPECT_GT(out_of_memory, 0) << "no limit tried ran out of memory";
}

TEST(out_of_memory_at_start, converter)
{
    starts_with_too_little_memory(testing::converter_path(), "tolvar2wendrith");
}

TEST(out_of_memory_at_start, users_dump)
{
    starts_with_too_little_memory(testing::users_dump_path(), "users-dump");
}
#endif

INSTANTIATE_TEST_SUITE_P(, fault_suite, ::testing::ValuesIn(fault_rows), testing::by_label{});

#ifdef _WIN32
// Ctrl+C while another thread prints: the handler's line is the last thing
// written, with nothing of the run's after it (raised in-process, see
// console_event_probe_windows.cpp).
TEST(console_event, nothing_after_the_interrupted_line)
{
    testing::scratch_dir dir;
    const auto result = testing::run_program(dir.path(), {.program = T2W_CONSOLE_EVENT_PROBE});
    EXPECT_EQ(static_cast<unsigned long>(result.exit_code), 0xC000013AUL);
    const auto written = read_file(dir.path() / "probe.out");
    const std::string text{written.begin(), written.end()};
    const std::string line = "probe: interrupted; Users is left as it was\n";
    ASSERT_GE(text.size(), line.size());
    EXPECT_EQ(text.substr(text.size() - line.size()), line)
        << "after the line: " << text.substr(text.rfind('\n', text.size() - 2));
    EXPECT_EQ(text.find(line), text.size() - line.size());
    EXPECT_EQ(text.rfind("Converting user = Caller 1\r\r\n", 0), 0U);
}
#endif

}  // namespace
}  // namespace t2w
