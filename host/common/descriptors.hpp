// Open files on every host: the system's error messages, what an open file
// is, and the few calls on one that the shared parts of the layer build on.
// Each host's file_handle.cpp and input_file.cpp give the bodies; a body
// makes its one call and reads what it returned, with no loop around it.
#pragma once

#include "failure.hpp"
#include "host/file_handle.hpp"
#include "this_host.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace t2w::host {

// The text of the system's message for the system error `error` (on
// Windows in the ANSI code page, without the line break the message table
// ends it with).
std::string error_text(error_number error);
// The failure, with `code` and naming `object`, that quotes the system
// error `error`; without one, the calling thread's last error.
failure system_failure(exit_code code, const std::string& object, error_number error);
failure system_failure(exit_code code, const std::string& object);

// The failure, with `code` and naming `name`, of the object `file` has open
// when it is not a regular file, a file on disk (with the system error
// where there is one); nothing for a file on disk.
std::optional<failure> not_regular_file(native_file file, exit_code code, const std::string& name);

// Closes `file`; false when the system reports a failure, as the thread's
// last error.  The file is closed either way.
bool close_file(native_file file);

// One write of the start of `bytes` to `file`: how many bytes it took, or 0
// when a signal interrupted it before it took any.  A failure, or a write
// that took nothing, throws with `exit_code::io_error`, naming `name`.
std::size_t write_once(native_file file, std::span<const byte> bytes, const std::string& name);

// One write of the start of `text` to `file`: how many bytes it took; 0
// when it took none or failed.  Safe in a signal handler.
std::size_t write_some(native_file file, std::string_view text) noexcept;
// Writes `text` to `file` until a write takes nothing: what is left then
// has nobody to tell.  Safe in a signal handler.
void write_while_taken(native_file file, std::string_view text) noexcept;

}  // namespace t2w::host
