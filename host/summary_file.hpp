// Where a run's summary object goes (--summary=FILE): a file created, or
// emptied, before the run begins, so that a name that cannot be written is
// refused before Users is touched; or standard error for "-".
#pragma once

#include "host/file_handle.hpp"

#include <string>
#include <string_view>

namespace t2w::host {

class summary_file {
public:
    // Opens `path` for writing, creating it (mode 0666 less the umask) or
    // emptying it; "-" is standard error.  A file that cannot be opened
    // throws `failure` with `exit_code::cannot_create`, naming `path`.
    static summary_file open(const std::string& path);

    // The file the signal handlers write an interrupted run's object to.
    [[nodiscard]] native_file native() const;

    // Writes `text` whole and closes the file; a failed write or close
    // throws `failure` with `exit_code::io_error`, naming the file.
    // Standard error is written as every message is, and never fails.
    void write(std::string_view text);

private:
    // The host's create or emptying of the file at `path`, for `open`.
    static unique_file create(const std::string& path);

    summary_file(unique_file file, std::string path)
        : file_{std::move(file)}, path_{std::move(path)}
    {
    }

    unique_file file_;  // none for standard error
    std::string path_;
};

}  // namespace t2w::host
