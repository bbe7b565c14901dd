// Standard error, written unbuffered.
#pragma once

#include <string_view>

namespace t2w::host {

// Writes `text` to standard error: as it is to a file or pipe, and to a
// console as the ANSI text it is (names and the system's messages come in
// the ANSI code page, while a console shows bytes in its own one).
void write_to_standard_error(std::string_view text);

}  // namespace t2w::host
