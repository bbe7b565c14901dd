// Handles on a Windows host: the names this layer gives the host
// interface's file types, names in UTF-16, and the system's error messages.
#pragma once

#include "host/file_handle.hpp"

#include <string>

namespace t2w::host {

using unique_handle = unique_file;
using handle_writer = file_writer;

// The text of the system's message for a Win32 error code, in the ANSI code
// page, without the line break the message table ends it with.
std::string error_text(unsigned long error);
// The same for the calling thread's last error.
std::string last_error_text();

// A name from the command line (ANSI code page, as Windows hands it to
// `main`) in the UTF-16 that the wide calls take.
std::wstring wide_name(const std::string& name);
// The other way: a name Windows gave back, in the ANSI code page.
std::string narrow_name(const std::wstring& name);

// Why the object `handle` has open is not a file on disk, or nothing.
std::string regular_file_problem(void* handle);

}  // namespace t2w::host
