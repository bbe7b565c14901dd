// Standard output, buffered, and standard error, written unbuffered.
#pragma once

#include "console.hpp"
#include "host/file_handle.hpp"

#include <memory>
#include <string_view>

namespace t2w::host {

// Standard output as a buffered writer.  The bytes reach it as they are:
// the console layer already puts in any carriage return.
file_writer standard_output();
// Whether standard output is a terminal or console (where each message is
// pushed out at once).
bool standard_output_is_terminal();
// What standard output is: a file or pipe; on POSIX a terminal; on Windows
// a console, which shows each byte as a character of its output code page,
// as the boards' own consoles showed their names.
output_kind standard_output_kind();
// Standard output for UTF-8 text (users-dump's rows): the bytes as they are
// to a file or pipe, and to a terminal, which decodes them itself; on a
// Windows console the characters they encode, through WriteConsoleW,
// whatever the console's code page.
std::unique_ptr<byte_writer> standard_output_utf8();

// Readies the standard streams before anything is opened: on POSIX, gives
// descriptors 0 to 2 a placeholder when they are closed, so that no file
// opened later takes their place and writes to a closed standard output
// still fail; on Windows, puts the C library's streams in binary mode (a
// handle opened later never takes a closed standard handle's place).
void reserve_standard_descriptors();

// Writes `text` to standard error, in one piece where the system allows:
// as it is to a file or pipe, and on a Windows console as the ANSI text it
// is.  When even that fails there is nobody left to tell.
void write_to_standard_error(std::string_view text);

}  // namespace t2w::host
