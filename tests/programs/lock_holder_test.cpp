// A run that finds Users locked names the process that holds it, for each
// kind of lock, by the name that process gave itself.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>
#endif

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

#ifndef _WIN32
// The lock holder, started in `dir`: its pid once it holds the lock.
class holder {
public:
    // Starts T2W_HOLD_LOCK on the Users in `dir` and returns once it has written a line or closed
    // its output. When a pipe cannot be made, pid_ stays -1 and locked_ false, so the test asserts
    // locked() before it relies on the lock.
    holder(const std::string& kind, const fs::path& dir, const std::string& name)
    {
        int to_child[2] = {-1, -1};
        int from_child[2] = {-1, -1};
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) {
            return;
        }
        pid_ = ::fork();
        // The child closes its copies of the parent's ends. With to_child[1] still open in it, its
        // own standard input would never reach end of file.
        if (pid_ == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            ::dup2(from_child[1], STDOUT_FILENO);
            ::close(to_child[1]);
            ::close(from_child[0]);
            const auto users = (dir / "Users").string();
            ::execl(T2W_HOLD_LOCK, T2W_HOLD_LOCK, kind.c_str(), users.c_str(), name.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        input_ = to_child[1];
        std::string said;
        char byte = 0;
        // Reads one byte at a time and stops at the newline. The parent has closed its copy of the
        // write end, so a holder that exits early, as after a failed exec, gives end of file here
        // and not an endless wait.
        while (said.find('\n') == std::string::npos && ::read(from_child[0], &byte, 1) == 1) {
            said += byte;
        }
        ::close(from_child[0]);
        locked_ = said == "locked\n";
    }
    holder(const holder&) = delete;
    holder& operator=(const holder&) = delete;
    // Closes the holder's input before waiting for it: the other order would hang with a holder
    // that stays until its input ends. After a failed fork pid_ is -1, which waitpid would take as
    // any child, so the wait is skipped.
    ~holder()
    {
        ::close(input_);
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    [[nodiscard]] bool locked() const { return locked_; }
    [[nodiscard]] int pid() const { return pid_; }

private:
    int pid_ = -1;
    int input_ = -1;
    bool locked_ = false;
};
#endif

TEST(lock_holder, is_named_for_each_kind_of_lock)
{
#ifdef _WIN32
    GTEST_SKIP() << "the kinds of lock are POSIX's; Windows' Restart Manager names a process "
                    "that has the file open";
#else
    if (const auto why = testing::emulated_skip("the emulator's processes have its own name");
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct row {
        std::string kind;
        std::string name;  // at most 15 bytes, as the kernel keeps a process's name
        std::string words;
    };
    const row rows[] = {
        {"flock", "board-flock", "which holds a flock lock on it"},
        {"posix", "board-fcntl", "which holds a record lock (fcntl, lockf) on it"},
        {"ofd", "board-ofd", "which holds an open file description lock (fcntl F_OFD_SETLK) on it"},
        // A name is outside text: its control bytes are escaped.
        {"flock", "bbs\x1b[2J", "which holds a flock lock on it"},
    };
    const std::vector<unsigned char> old_users(1266, 0x5A);
    for (const auto& r : rows) {
        testing::scratch_dir dir;
        write_file(dir.path() / "user.bbs", fixture::layout_board({{.name = "A"}}, 12));
        write_file(dir.path() / "Users", old_users);
        // Declared after `dir`, so destroyed before it: the holder has ended by the time the
        // scratch folder goes and the next row starts.
        const holder board{r.kind, dir.path(), r.name};
        ASSERT_TRUE(board.locked()) << r.kind;
        const auto result = testing::run_program(dir.path());
        EXPECT_EQ(result.exit_code, 75) << r.kind;
        // The one byte 0x1b is shown as the four characters \x1b; the printable [2J after it stays
        // as it is.
        const std::string shown = r.name == "bbs\x1b[2J" ? "bbs\\x1b[2J" : r.name;
        EXPECT_EQ(result.err, "tolvar2wendrith: Users: in use by process " +
                                  std::to_string(board.pid()) + " (" + shown + "), " + r.words +
                                  "; Users is left as it was; stop the board (or let the other "
                                  "conversion end), then run again\n")
            << r.kind;
        EXPECT_EQ(read_file(dir.path() / "Users"), old_users) << r.kind;
        EXPECT_EQ(testing::listing(dir.path()), (std::vector<std::string>{"Users", "user.bbs"}));
    }
#endif
}

}  // namespace
}  // namespace t2w
