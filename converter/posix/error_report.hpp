// The report of a failure on standard error.
#pragma once

#include "failure.hpp"

#include <string_view>

namespace t2w::host {

// Writes "<program>: <object>: <reason>" and a line feed to standard error,
// unbuffered and in one piece where the system allows.  When even that
// fails there is nobody left to tell.
void report_failure(std::string_view program, const failure& f);

// Writes "<program>: <text>" and a line feed the same way.  It needs no
// memory beyond the stack, so it can say that memory ran out.
void report_text(std::string_view program, std::string_view text);

// Writes `text` to standard error as it is.
void write_to_standard_error(std::string_view text);

}  // namespace t2w::host
