// Code pages for showing 8-bit texts, from the host's own tables (iconv on
// POSIX, the code pages of Windows).
#pragma once

#include "record_dump.hpp"

#include <string>

namespace t2w::host {

// The characters from 0x80 up of the single-byte code page `name`: CP437,
// CP850 and the other "CP<number>" or "IBM<number>" names, ISO-8859-1 to
// ISO-8859-15 (LATIN1 too), windows-1250 to windows-1258, KOI8-R, KOI8-U
// and MACINTOSH, in any case (on POSIX, any name iconv knows).  A byte the
// code page leaves undefined, or maps to a control character, stays
// escaped.  Throws `failure` with `exit_code::usage` for a name the host
// does not know; the reason names it escaped as `shown_name`.
dump::code_page load_code_page(const std::string& name, const std::string& shown_name);

}  // namespace t2w::host
