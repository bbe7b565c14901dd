/*
 * Turns a character set's name into a Windows code page number: the name is put in capitals,
 * looked up whole, and then tried as a known prefix followed by a decimal number. Both tables must
 * therefore be spelt in capitals.
 */
#include "host/common/code_page_names.hpp"

#include <array>
#include <charconv>
#include <string>

namespace t2w::host {
namespace {

// The names iconv gives the code pages, as prefixes before a number and
// the code page that number 0 would be.
struct numbered_family {
    std::string_view prefix;
    unsigned base;
};

// No prefix here begins another, so a name matches one family at most and their order does not
// matter.
constexpr std::array<numbered_family, 5> families{{
    {"CP", 0},
    {"IBM", 0},
    {"WINDOWS-", 0},
    // ISO-8859-1 is code page 28591.
    {"ISO-8859-", 28590},
    {"ISO8859-", 28590},
}};

struct named_page {
    std::string_view name;
    unsigned code_page;
};

constexpr std::array<named_page, 7> named_pages{{
    {"LATIN1", 28591},
    {"KOI8-R", 20866},
    {"KOI8-U", 21866},
    {"MACINTOSH", 10000},
    {"US-ASCII", 20127},
    {"ASCII", 20127},
    {"UTF-8", 65001},
}};

// Changes ASCII letters only, whatever the locale.
std::string upper(std::string_view text)
{
    std::string out{text};
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

std::optional<unsigned> windows_code_page_of(std::string_view name)
{
    const auto key = upper(name);
    for (const auto& page : named_pages) {
        if (key == page.name) {
            return page.code_page;
        }
    }
    for (const auto& family : families) {
        if (!key.starts_with(family.prefix)) {
            continue;
        }
        const std::string_view digits{key.data() + family.prefix.size(),
                                      key.size() - family.prefix.size()};
        unsigned number = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The number must reach the end of the name, so "CP1252X" gives none, as does one that
        // overflows. "iso-8859-15" gives 28590 + 15 = 28605. "CP65001" is over the bound, though
        // "UTF-8" gives 65001 from the table.
        if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty() &&
            number > 0 && number < 65000) {
            return family.base + number;
        }
    }
    return std::nullopt;
}

}  // namespace t2w::host
