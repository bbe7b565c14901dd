// Handles on a Windows host: names in UTF-16, the system's error messages,
// and what an open handle is.
#pragma once

#include "failure.hpp"
#include "host/file_handle.hpp"

#include <optional>
#include <string>

namespace t2w::host {

// The text of the system's message for a Win32 error code, in the ANSI code
// page, without the line break the message table ends it with.
std::string error_text(unsigned long error);
// The failure, with `code` and naming `object`, that quotes the Win32 error
// `error`; without one, the calling thread's last error.
failure system_failure(exit_code code, const std::string& object, unsigned long error);
failure system_failure(exit_code code, const std::string& object);

// A name from the command line (ANSI code page, as Windows hands it to
// `main`) in the UTF-16 that the wide calls take.
std::wstring wide_name(const std::string& name);
// The other way: a name Windows gave back, in the ANSI code page.
std::string narrow_name(const std::wstring& name);

// The failure, with `code` and naming `name`, of the object `handle` has
// open when it is not a file on disk (with the Win32 error where there is
// one); nothing for a file on disk.
std::optional<failure> not_regular_file(void* handle, exit_code code, const std::string& name);

}  // namespace t2w::host
