// Code pages for showing 8-bit texts, from the host's iconv.
#pragma once

#include "record_dump.hpp"

#include <string>

namespace t2w::host {

// The characters from 0x80 up of the single-byte code page `name` (any name
// iconv knows: CP437, CP850, ISO-8859-1, ...).  A byte the code page leaves
// undefined, or maps to a control character, stays escaped.  Throws
// `failure` with `exit_code::usage` for a name iconv does not know; the
// reason names it escaped as `shown_name`.
dump::code_page load_code_page(const std::string& name, const std::string& shown_name);

}  // namespace t2w::host
