#include "program_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace t2w::testing {
namespace {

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
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// The child's side: its folder, its standard streams, its limits and its
// user, then the program.
[[noreturn]] void start_child(const fs::path& directory, const run_options& options,
                              std::vector<std::string>& argv, const fs::path& out_file,
                              const fs::path& err_file, const int (&stall)[2],
                              const int (&input)[2])
{
    if (::chdir(directory.c_str()) != 0) {
        child_fail("chdir");
    }
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || ::dup2(err, 2) < 0) {
        child_fail("stderr");
    }
    ::close(err);
    if (options.close_stdout) {
        ::close(1);
    } else if (options.stall_stdout || options.converse) {
        ::dup2(stall[1], 1);
        ::close(stall[0]);
        ::close(stall[1]);
    } else {
        const auto& path = options.stdout_path ? fs::path{*options.stdout_path} : out_file;
        const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0) {
            child_fail("stdout");
        }
        ::close(out);
    }
    // The converter keeps ignoring a signal its caller ignores, so the
    // tests start it with the default dispositions whatever ran them.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        ::signal(s, SIG_DFL);
    }
    if (input[0] >= 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
    } else {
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
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            child_fail("setrlimit");
        }
    }
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 ||
         ::setresgid(unprivileged_id, unprivileged_id, unprivileged_id) != 0 ||
         ::setresuid(unprivileged_id, unprivileged_id, unprivileged_id) != 0)) {
        child_fail("dropping privileges");
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    child_fail("exec");
}

}  // namespace

scratch_dir::scratch_dir()
{
    auto pattern = (fs::temp_directory_path() / "t2w-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error{"mkdtemp failed"};
    }
    path_ = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string converter_path()
{
    return T2W_CONVERTER_PATH;
}

std::string users_dump_path()
{
    return T2W_USERS_DUMP_PATH;
}

run_result run_program(const fs::path& directory, const run_options& options)
{
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(options.program.empty() ? converter_path() : options.program);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());

    const auto out_file = directory.parent_path() / (directory.filename().string() + ".out");
    const auto err_file = directory.parent_path() / (directory.filename().string() + ".err");

    int stall[2] = {-1, -1};
    if ((options.stall_stdout || options.converse) && ::pipe(stall) != 0) {
        throw std::runtime_error{"pipe failed"};
    }
    int input[2] = {-1, -1};
    if ((options.stdin_bytes || options.converse) && ::pipe(input) != 0) {
        throw std::runtime_error{"pipe failed"};
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error{"fork failed"};
    }
    if (pid == 0) {
        start_child(directory, options, argv, out_file, err_file, stall, input);
    }

    if (options.stall_stdout || options.converse) {
        ::close(stall[1]);
    }
    if (input[0] >= 0) {
        ::close(input[0]);
        // A program that stops reading early must not kill the runner.
        ::signal(SIGPIPE, SIG_IGN);
        if (options.stdin_bytes) {
            const auto& bytes = *options.stdin_bytes;
            for (std::size_t done = 0; done < bytes.size();) {
                const auto put = ::write(input[1], bytes.data() + done, bytes.size() - done);
                if (put <= 0 && errno != EINTR) {
                    break;
                }
                done += put > 0 ? static_cast<std::size_t>(put) : 0;
            }
        }
        if (options.converse) {
            options.converse(input[1], stall[0]);
        }
        ::close(input[1]);
    }
    if (options.while_running) {
        options.while_running(pid);
    }
    std::string stalled_out;
    if (options.stall_stdout || options.converse) {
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
    } else if (!options.stdout_path && !options.close_stdout) {
        const auto bytes = read_file(out_file);
        result.out.assign(bytes.begin(), bytes.end());
    }
    const auto err_bytes = read_file(err_file);
    result.err.assign(err_bytes.begin(), err_bytes.end());
    std::error_code ignored;
    fs::remove(out_file, ignored);
    fs::remove(err_file, ignored);
    return result;
}

std::vector<unsigned char> read_file(const fs::path& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

void write_file(const fs::path& path, const std::vector<unsigned char>& contents)
{
    std::ofstream out{path, std::ios::binary | std::ios::trunc};
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
    if (!out.flush()) {
        throw std::runtime_error{"cannot write " + path.string()};
    }
}

std::vector<std::string> listing(const fs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{directory}) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

}  // namespace t2w::testing
