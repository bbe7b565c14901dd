/*
 * Starts a program with fork and exec, then gathers how it ended and what it wrote. run_program
 * builds the argument list and opens the pipes or pseudo-terminal before the fork, so that both
 * sides hold them. The child redirects its streams, applies limits and execs, while the parent
 * feeds input, calls the hooks, drains output and only then reaps the child. Output that needs no
 * pipe or terminal goes through files beside the run directory, read back after the wait. The
 * /proc pollers let a caller that knows the pid act at a chosen moment of the child's life.
 */
#include "program_runner.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace t2w::testing {
namespace {

// Runs only in the forked child. _Exit skips exit handlers and static destructors, so the child
// neither flushes its copy of the runner's buffers nor deletes the shared program folder.
[[noreturn]] void child_fail(const char* what)
{
    std::fprintf(stderr, "test runner: %s: %s\n", what, std::strerror(errno));
    std::_Exit(127);
}

std::string read_fd(int fd)
{
    std::string text;
    char chunk[65536];
    for (;;) {
        const auto got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An error other than an interrupted call ends the text just as end of file does, and what
        // was read so far is kept.
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// Removes `name` in `parent` and all it holds, by descriptors, so that
// trees deeper than a path can name go too.
void remove_tree_at(int parent, const char* name)
{
    // With flag 0 this removes anything but a folder, symbolic links included, so only folders
    // reach the code below.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) {
        return;
    }
    ::fchmodat(parent, name, 0700, 0);
    // The mode was just set to 0700 so that a folder left unreadable or unwritable can still be
    // listed and emptied. O_NOFOLLOW keeps the walk from leaving the tree through a link.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* entries = ::fdopendir(fd);
        if (entries != nullptr) {
            // The names are gathered before anything is removed, because deleting entries during a
            // readdir pass can change what the pass returns. After fdopendir the descriptor
            // belongs to the stream, and closedir closes it.
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(entries)) {
                const std::string_view n{entry->d_name};
                if (n != "." && n != "..") {
                    names.emplace_back(n);
                }
            }
            for (const auto& n : names) {
                remove_tree_at(::dirfd(entries), n.c_str());
            }
            ::closedir(entries);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Changes the working directory of the calling process, so it is for the child only. Empty
// components are skipped: "a//b/" enters a, then b.
void enter_folder(const std::string& folder)
{
    std::size_t start = 0;
    while (start < folder.size()) {
        auto end = folder.find('/', start);
        if (end == std::string::npos) {
            end = folder.size();
        }
        const auto component = folder.substr(start, end - start);
        if (!component.empty() && ::chdir(component.c_str()) != 0) {
            child_fail("chdir into the folder");
        }
        start = end + 1;
    }
}

std::string read_link(const std::string& path)
{
    std::array<char, 8192> text{};
    // readlink adds no terminating zero, so the returned length sets the end of the string. A
    // failure, such as a descriptor closed since it was listed, gives an empty string.
    const auto got = ::readlink(path.c_str(), text.data(), text.size());
    return got > 0 ? std::string{text.data(), static_cast<std::size_t>(got)} : std::string{};
}

// The child's side: its folder, its standard streams, its limits and its
// user, then the program.
[[noreturn]] void start_child(const fs::path& directory, const run_options& options,
                              std::vector<std::string>& argv, const fs::path& out_file,
                              const fs::path& err_file, const int (&stall)[2],
                              const int (&input)[2], const int (&terminal)[2])
{
    // The folders are entered before the user is changed, so the run can start below one that the
    // unprivileged user could not enter.
    if (::chdir(directory.c_str()) != 0) {
        child_fail("chdir");
    }
    enter_folder(options.folder);
    // Standard error is redirected before the other streams, so that child_fail messages from the
    // later steps land in the file that becomes run_result::err.
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, 2) < 0) {
        child_fail("stderr");
    }
    ::close(err);
    if (options.close_stdout) {
        ::close(1);
    } else if (options.stdout_terminal) {
        ::dup2(terminal[1], 1);
        ::close(terminal[1]);
        ::close(terminal[0]);
    } else if (options.stall_stdout || options.converse) {
        ::dup2(stall[1], 1);
        ::close(stall[0]);
        ::close(stall[1]);
    } else {
        // Opened after the folder change, so a relative stdout_path is taken from the folder the
        // program runs in.
        const auto& path = options.stdout_path ? fs::path{*options.stdout_path} : out_file;
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0) {
            child_fail("stdout");
        }
        ::close(out);
    }
    // The converter keeps ignoring a signal its caller ignores, so the
    // tests start it with the default dispositions whatever ran them.
    for (const int s : handled_signals) {
        ::signal(s, SIG_DFL);
    }
    // Must follow the loop that restores the defaults, or that loop would undo it. Ignored signals
    // stay ignored across exec.
    for (const int s : options.ignored_signals) {
        ::signal(s, SIG_IGN);
    }
    // A signal that dumps core must not leave a core file in the board.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (input[0] >= 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
    } else {
        // Without given input the program reads end of file at once instead of taking the runner's
        // own input.
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
    }
    if (options.address_space_limit) {
        const rlimit limit{*options.address_space_limit, *options.address_space_limit};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            child_fail("setrlimit");
        }
    }
    if (options.file_size_limit) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // program, and exec keeps it ignored.
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            child_fail("setrlimit");
        }
    }
    // The order matters: groups first, then the group id, then the user id, since a process that
    // has given up root may no longer change its groups. Real, effective and saved ids are all
    // set, so none is left to switch back to.
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 ||
         ::setresgid(unprivileged_id, unprivileged_id, unprivileged_id) != 0 ||
         ::setresuid(unprivileged_id, unprivileged_id, unprivileged_id) != 0)) {
        child_fail("dropping privileges");
    }
    // The pointers refer into argv's strings, which must stay unchanged until exec. The closing
    // null marks the end of the list.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    // Reached only when execvp fails; the caller then sees exit code 127 and this message.
    child_fail("exec");
}

// A copy of `program` that the unprivileged user can run: the checkout may
// sit in a folder that user cannot enter (a home folder, or one made by
// mktemp -d).  The copies live in one folder of mode 0755, made on first use
// and removed when the tests end.
std::string reachable_copy(const std::string& program)
{
    struct copies {
        scratch_dir folder;
        std::map<std::string, std::string> made;
        std::mutex lock;
    };
    static copies shared;
    // Held through the copying, so that two threads asking for the same program do not both write
    // it.
    const std::scoped_lock hold{shared.lock};
    auto& copy = shared.made[program];
    // An empty entry means not copied yet. It is filled in last, so a step that throws leaves it
    // empty and the next call tries again.
    if (copy.empty()) {
        // mkdtemp makes the folder with mode 0700, which would shut the unprivileged user out.
        if (::chmod(shared.folder.path().c_str(), 0755) != 0) {
            throw std::runtime_error{"chmod of the program folder failed"};
        }
        const auto target = shared.folder.path() / fs::path{program}.filename();
        fs::copy_file(program, target, fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms{0755});
        copy = target.string();
    }
    return copy;
}

}  // namespace

bool wait_for_open_temporary(int pid)
{
    const auto fds = "/proc/" + std::to_string(pid) + "/fd";
    // 500 rounds with a 10 ms pause make up the 5 seconds.
    for (int i = 0; i < 500; ++i) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator{fds, ignored}) {
            const auto target = read_link(entry.path().string());
            const auto slash = target.rfind('/');
            // Targets without a slash, such as "pipe:[123]", are not files in a folder and are
            // passed over.
            if (slash == std::string::npos || slash + 1 >= target.size()) {
                continue;
            }
            // For "/tmp/#77 (deleted)" this is '#' and the ending matches; for "/tmp/.Users.x" it
            // is '.' and the name matches. Other hidden files do not count.
            const char first = target[slash + 1];
            // An unnamed file shows as "#<inode> (deleted)", a hidden one by
            // its name.
            if ((first == '#' && target.ends_with(" (deleted)")) ||
                (first == '.' && target.find("/.Users.") != std::string::npos)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

bool wait_until_stopped(int pid)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
        std::string text{std::istreambuf_iterator<char>{stat}, std::istreambuf_iterator<char>{}};
        // The line reads "pid (name) state ...", and the name may itself hold spaces or
        // parentheses, so the last ')' is the one to find. In "42 (a) b) T 1" the state is two
        // characters after it.
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    return false;
}

int make_folders(const fs::path& base, const std::string& folder)
{
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t start = 0;
    while (fd >= 0 && start < folder.size()) {
        auto end = folder.find('/', start);
        if (end == std::string::npos) {
            end = folder.size();
        }
        const auto component = folder.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        ::mkdirat(fd, component.c_str(), 0755);
        // The result of mkdirat is not checked, since the folder may exist already; being able to
        // open it is what counts.
        const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // The parent is closed by now, so one descriptor is held at a time. A failed open puts -1
        // here, which ends the loop and is returned. An empty `folder` returns the descriptor of
        // `base`.
        fd = next;
    }
    return fd;
}

scratch_dir::scratch_dir()
{
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which then
    // holds the real name.
    auto pattern = (fs::temp_directory_path() / "t2w-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error{"mkdtemp failed"};
    }
    path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    remove_tree_at(AT_FDCWD, path_.c_str());
}

run_result run_program(const fs::path& directory, const run_options& options)
{
    // The command is put together as wrapper, launcher, program, arguments, so a wrapper starts
    // the launcher and the launcher starts the program.
    std::vector<std::string> argv = options.wrapper;
    if (!options.host_program) {
        const auto start = launcher();
        argv.insert(argv.end(), start.begin(), start.end());
    }
    const auto& program = options.program.empty() ? converter_path() : options.program;
    argv.push_back(options.unprivileged ? reachable_copy(program) : program);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());

    // The files lie beside the directory, not in it, so that a listing of it shows only what the
    // program made: "/tmp/x" gives "/tmp/x.out" and "/tmp/x.err". Runs that overlap need different
    // directories.
    const auto out_file = directory.parent_path() / (directory.filename().string() + ".out");
    const auto err_file = directory.parent_path() / (directory.filename().string() + ".err");

    // -1 marks a pipe that was not made; the child and the code below test input[0] for it.
    int stall[2] = {-1, -1};
    if ((options.stall_stdout || options.converse) && ::pipe(stall) != 0) {
        throw std::runtime_error{"pipe failed"};
    }
    int input[2] = {-1, -1};
    if ((options.stdin_bytes || options.converse) && ::pipe(input) != 0) {
        throw std::runtime_error{"pipe failed"};
    }
    int terminal = -1;
    int terminal_side = -1;
    if (options.stdout_terminal) {
        if (::openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error{"openpty failed"};
        }
        termios mode{};
        ::tcgetattr(terminal_side, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(terminal_side, TCSANOW, &mode);
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error{"fork failed"};
    }
    if (pid == 0) {
        start_child(directory, options, argv, out_file, err_file, stall, input,
                    {terminal, terminal_side});
    }

    // The parent must give up its copy of the write end, or reading the pipe would never reach end
    // of file.
    if (options.stall_stdout || options.converse) {
        ::close(stall[1]);
    }
    std::string terminal_out;
    if (options.stdout_terminal) {
        ::close(terminal_side);
        // Read until the last holder of the terminal's other side is gone
        // (EIO), so nothing the program wrote is lost.
        terminal_out = read_fd(terminal);
        ::close(terminal);
    }
    if (input[0] >= 0) {
        ::close(input[0]);
        // A program that stops reading early must not kill the runner.
        ::signal(SIGPIPE, SIG_IGN);
        if (options.stdin_bytes) {
            const auto& bytes = *options.stdin_bytes;
            // A write may take only part of the bytes, so `done` advances by what went in. An
            // interrupted write adds 0 and is tried again; a reader that has gone ends the loop
            // without failing the run.
            for (std::size_t done = 0; done < bytes.size();) {
                const auto put = ::write(input[1], bytes.data() + done, bytes.size() - done);
                if (put <= 0 && errno != EINTR) {
                    break;
                }
                done += put > 0 ? static_cast<std::size_t>(put) : 0;
            }
        }
        if (options.converse) {
            // Both descriptors are only lent to the call: they are closed here afterwards, so it
            // must leave them open.
            options.converse(input[1], stall[0]);
        }
        ::close(input[1]);
    }
    // The child has not been waited for yet, so its pid cannot have passed to another process
    // while the hook uses it.
    if (options.while_running) {
        options.while_running(pid);
    }
    std::string stalled_out;
    if (options.stall_stdout || options.converse) {
        // Draining comes before the wait, because a program blocked on a full pipe would never
        // exit. On a hang-up the pipe is closed unread, and the program's next write fails or
        // raises SIGPIPE.
        if (!options.hang_up_stdout) {
            stalled_out = read_fd(stall[0]);
        }
        ::close(stall[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    run_result result;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (options.stall_stdout || options.converse) {
        result.out = std::move(stalled_out);
    } else if (options.stdout_terminal) {
        result.out = std::move(terminal_out);
    } else if (!options.stdout_path && !options.close_stdout) {
        // With stdout_path or close_stdout no branch applies and `out` stays empty.
        const auto bytes = read_file(out_file);
        result.out.assign(bytes.begin(), bytes.end());
    }
    const auto err_bytes = read_file(err_file);
    result.err.assign(err_bytes.begin(), err_bytes.end());
    // The .out file does not exist after a pipe or terminal run, so errors from the removal are
    // ignored.
    std::error_code ignored;
    fs::remove(out_file, ignored);
    fs::remove(err_file, ignored);
    return result;
}

}  // namespace t2w::testing
