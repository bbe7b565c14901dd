// Runs either built program as a child process in a scratch directory and
// collects its exit, standard output and standard error.  On Windows the
// options that need a POSIX host (limits, wrappers, signals, users, a
// pseudo-terminal, folders entered one by one) are refused.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace t2w::testing {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary folder, removed with all
// it holds.
class scratch_dir {
public:
    scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    ~scratch_dir();

    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct run_options {
    std::vector<std::string> arguments;
    // The program to run; the converter when empty.
    std::string program;
    // Standard output goes to this file instead of being captured.
    std::optional<std::string> stdout_path;
    bool close_stdout = false;
    std::optional<unsigned long> file_size_limit;
    // Called with the child's pid once it runs; for sending signals.
    std::function<void(int pid)> while_running;
    // Runs `argv` (with the converter's path appended) instead of the
    // converter itself, for wrappers such as unshare.
    std::vector<std::string> wrapper;
    // Standard output is a pipe that is not read until `while_running`
    // returns, so the converter blocks once the pipe is full.
    bool stall_stdout = false;
    // With `stall_stdout`: the pipe is closed unread instead, as by a reader
    // that went away.
    bool hang_up_stdout = false;
    // Run as the unprivileged user 65534 when the tests run as root, so that
    // permission bits apply; as anyone else, run as that user.
    bool unprivileged = false;
    // `program` is one of this machine's own (cp, say), started without the
    // build's emulator.
    bool host_program = false;
    // Standard input is a pipe that receives these bytes and is then closed.
    std::optional<std::vector<unsigned char>> stdin_bytes;
    // Standard input and standard output are both pipes, handed to this
    // call while the program runs; afterwards standard input is closed and
    // the rest of standard output collected.
    std::function<void(int to_stdin, int from_stdout)> converse;
    std::optional<unsigned long> address_space_limit;
    // The folder below `directory` to run in, entered one component at a
    // time so that it may be deeper than a path can name.
    std::string folder;
    // Standard output is a pseudo-terminal (in raw mode, so the bytes come
    // back as written).
    bool stdout_terminal = false;
    // Signals the program is started with ignored, as by nohup.
    std::vector<int> ignored_signals;
};

#ifndef _WIN32
// Every signal the converter handles; the runner starts it with all of them
// at their default action unless told to ignore some.
inline constexpr int handled_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT, SIGUSR1,
                                          SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

inline constexpr unsigned unprivileged_id = 65534;
#endif

struct run_result {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// The converter's last line of a trial that fails with `code`, as the
// operator reads it.
inline std::string failed_trial(int code)
{
    return "tolvar2wendrith: dry run: a real run would have stopped here with exit code " +
           std::to_string(code) + "; nothing was changed\n";
}

// The commands the converter's remedies name, as the operator types them
// in the host's shell: cmd's on Windows, sh's elsewhere.
#ifdef _WIN32
inline const std::string move_command = "move ";
inline const std::string remove_command = "del ";
inline const std::string copy_command = "copy ";
inline const std::string rights_commands = "icacls";
inline const std::string unset_suffix_command = "set SIMPLE_BACKUP_SUFFIX=";
#else
inline const std::string move_command = "mv ";
inline const std::string remove_command = "rm ";
inline const std::string copy_command = "cp -p ";
inline const std::string rights_commands = "chmod, chown";
inline const std::string unset_suffix_command = "unset SIMPLE_BACKUP_SUFFIX";
#endif

// The converter's lines for the hidden files of a run that was killed,
// which say what each holds, with the host's commands that remove it: its
// temporary file, and the old Users it held for its backup.
inline std::string left_temporary_line(const std::string& name)
{
    return "tolvar2wendrith: " + name +
           ": left by an earlier run that was killed; it holds only the records that run was "
           "writing, never put in place, so removing it is safe (" +
           remove_command + name + ")\n";
}
inline std::string left_held_line(const std::string& name)
{
    return "tolvar2wendrith: " + name +
           ": left by an earlier run that was killed; it holds the Users from before that run, "
           "held for its backup, and is not removed: copy it to keep it (" +
           copy_command + name + " Users.before), then removing it is safe (" + remove_command +
           name + ")\n";
}

// Runs `options.program` (the converter by default) in `directory`, through
// `launcher()`.
run_result run_program(const fs::path& directory, const run_options& options = {});

std::string converter_path();
std::string users_dump_path();
// What a program of this build is started through, its path and arguments
// following: the build's emulator in a cross build whose emulator runs one
// process at a time (qemu-user), else nothing.  run_program uses it; a test
// that starts a program by other means puts it first too.
std::vector<std::string> launcher();
// Why a test cannot run here, "under EMULATOR: `why`", where the programs
// are started through an emulator; empty elsewhere.
std::string emulated_skip(const std::string& why);

#ifdef _WIN32
// The system's message for a Win32 error code, as the programs report it.
std::string system_message(unsigned long error);
#endif

std::vector<unsigned char> read_file(const fs::path& path);
void write_file(const fs::path& path, const std::vector<unsigned char>& contents);
// The names in `directory`, sorted, hidden ones included.
std::vector<std::string> listing(const fs::path& directory);

#ifndef _WIN32
// Waits (up to 5 s) until process `pid` has a temporary file open: one
// without a name, or a hidden one.  Returns whether it saw one.
bool wait_for_open_temporary(int pid);
// Waits (up to 5 s) until process `pid` is stopped.
bool wait_until_stopped(int pid);

// Makes the folders of the relative path `folder` below `base`, one
// component at a time, and returns the descriptor of the last (-1 on
// failure).  The caller closes it.
int make_folders(const fs::path& base, const std::string& folder);
#endif

}  // namespace t2w::testing
