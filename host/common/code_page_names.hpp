// The names of the single-byte code pages, as iconv spells them, and the
// numbers Windows knows them by, so that users-dump takes the same names on
// every host.
#pragma once

#include <optional>
#include <string_view>

namespace t2w::host {

// The words of a code page's name that the host does not know.
inline constexpr std::string_view unknown_character_set = "not a character set this system knows";

// The Windows code page that `name` stands for, in any case: "CP<number>",
// "IBM<number>" and "windows-<number>" are that number, "ISO-8859-<n>" and
// "ISO8859-<n>" 28590 + n, and LATIN1, KOI8-R, KOI8-U, MACINTOSH, US-ASCII,
// ASCII and UTF-8 their own.  None for any other name, or a number that is
// 0, not below 65000, or followed by anything.
std::optional<unsigned> windows_code_page_of(std::string_view name);

}  // namespace t2w::host
