// How a run ends, and the error that carries a failed run to its report.
#pragma once

#include <exception>
#include <string>

namespace t2w {

// The process exit codes, after the BSD sysexits convention.
enum class exit_code : int {
    success = 0,
    usage = 64,           // a command line that could not be understood
    data_error = 65,      // the source has no usable record length
    no_input = 66,        // the source cannot be opened
    internal_error = 70,  // out of memory, or an error no other code covers
    cannot_create = 73,   // the target cannot be opened or created, or is the source
    io_error = 74,        // reading, writing, syncing, renaming or the console failed
    busy = 75,            // another run is converting into the same target
};

// Reported as "<program>: <object>: <reason>", with `object` the thing that
// failed as the user knows it (a file name, "standard output") and `reason`
// why.
class failure : public std::exception {
public:
    failure(exit_code code, std::string object, std::string reason)
        : code_{code}, object_{std::move(object)}, reason_{std::move(reason)}
    {
    }

    [[nodiscard]] exit_code code() const noexcept { return code_; }
    [[nodiscard]] const std::string& object() const noexcept { return object_; }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
    [[nodiscard]] const char* what() const noexcept override { return reason_.c_str(); }

private:
    exit_code code_;
    std::string object_;
    std::string reason_;
};

}  // namespace t2w
