// The page's code pages, from the iconv of the C library it is built with
// (emscripten's), handed to the library as the decoder of its code pages.
#pragma once

#include "record_dump.hpp"

namespace t2w::web {

// The characters from 0x80 up of the single-byte code page `name`, as
// `dump::make_code_page` keeps them.  Throws `failure` with
// `exit_code::usage` for a name the C library does not know.
dump::code_page load_code_page(const char* name);

}  // namespace t2w::web
