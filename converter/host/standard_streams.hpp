// Standard output, buffered, and standard error, written unbuffered.
#pragma once

#include "host/file_handle.hpp"

#include <string_view>

namespace t2w::host {

// Standard output as a buffered writer.  The bytes reach it as they are:
// the console layer already puts in any carriage return.
file_writer standard_output();
// Whether standard output is a terminal or console (where each message is
// pushed out at once).
bool standard_output_is_terminal();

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
