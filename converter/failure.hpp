// How a run ends, and the error that carries a failed run to its report.
#pragma once

#include <exception>
#include <string>

namespace t2w {

// The process exit codes, after the BSD sysexits convention.
enum class exit_code : int {
    success = 0,
    usage = 64,          // a command line that could not be understood
    data_error = 65,     // the source has no usable record length
    no_input = 66,       // the source cannot be opened
    cannot_create = 73,  // the target cannot be opened or created
    io_error = 74,       // reading, writing, syncing, renaming or the console failed
};

// Reported as "<program>: <what>: <why>", with `what` the object that failed
// (a file name, "standard output") and `why` the reason.
class failure : public std::exception {
public:
    failure(exit_code code, std::string what, std::string why)
        : code_{code}, what_{std::move(what)}, why_{std::move(why)}
    {
    }

    [[nodiscard]] exit_code code() const noexcept { return code_; }
    [[nodiscard]] const std::string& object() const noexcept { return what_; }
    [[nodiscard]] const std::string& reason() const noexcept { return why_; }
    [[nodiscard]] const char* what() const noexcept override { return why_.c_str(); }

private:
    exit_code code_;
    std::string what_;
    std::string why_;
};

}  // namespace t2w
