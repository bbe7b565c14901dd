// Descriptors on a POSIX host: the system's error messages, and what an
// open descriptor is.
#pragma once

#include "failure.hpp"
#include "host/file_handle.hpp"

#include <optional>
#include <string>

namespace t2w::host {

// The text of the system's message for an errno value.
std::string error_text(int error);

// The failure, with `code` and naming `name`, of a file open on `fd` that
// is not a regular file (with the errno value where there is one); nothing
// for a regular file.
std::optional<failure> not_regular_file(int fd, exit_code code, const std::string& name);

}  // namespace t2w::host
