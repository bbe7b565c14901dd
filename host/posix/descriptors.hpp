// Descriptors on a POSIX host: the names this layer gives the host
// interface's file types, and the system's error messages.
#pragma once

#include "host/file_handle.hpp"

#include <string>

namespace t2w::host {

using unique_fd = unique_file;
using fd_writer = file_writer;

// The text of the system's message for an errno value.
std::string error_text(int error);

// Why the file open on `fd` is not a regular file, or nothing.
std::string regular_file_problem(int fd);

}  // namespace t2w::host
