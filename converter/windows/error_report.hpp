// The report of a failure on standard error.
#pragma once

#include "failure.hpp"

#include <string_view>

namespace t2w::host {

// Writes "<program>: <object>: <reason>" and a line feed to standard error,
// unbuffered and in one piece.  When even that fails there is nobody left to
// tell.
void report_failure(std::string_view program, const failure& f);

// Writes "<program>: <text>" and a line feed the same way.  It needs no
// memory beyond the stack, so it can say that memory ran out.
void report_text(std::string_view program, std::string_view text);

// Writes `text` to standard error: as it is to a file or pipe, and to a
// console as the ANSI text it is (names and the system's messages come in
// the ANSI code page, while a console shows bytes in its own one).
void write_to_standard_error(std::string_view text);

}  // namespace t2w::host
