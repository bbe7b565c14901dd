// Runs either built program as a child process in a scratch directory and
// collects its exit, standard output and standard error.
#pragma once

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
    // Standard input is a pipe that receives these bytes and is then closed.
    std::optional<std::vector<unsigned char>> stdin_bytes;
    // Standard input and standard output are both pipes, handed to this
    // call while the program runs; afterwards standard input is closed and
    // the rest of standard output collected.
    std::function<void(int to_stdin, int from_stdout)> converse;
    std::optional<unsigned long> address_space_limit;
};

inline constexpr unsigned unprivileged_id = 65534;

struct run_result {
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs `options.program` (the converter by default) in `directory`.
run_result run_program(const fs::path& directory, const run_options& options = {});

std::string converter_path();
std::string users_dump_path();

std::vector<unsigned char> read_file(const fs::path& path);
void write_file(const fs::path& path, const std::vector<unsigned char>& contents);
// The names in `directory`, sorted, hidden ones included.
std::vector<std::string> listing(const fs::path& directory);

}  // namespace t2w::testing
