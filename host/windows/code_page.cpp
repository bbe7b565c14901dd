/*
 * Turns a character set name into a Windows code page number and hands make_code_page a converter
 * from one byte to UTF-8. The name is upper-cased, looked up among the fixed names, then tried as
 * a known prefix followed by a number. The system must also accept the number, else the call
 * throws a usage failure. Each byte is converted on its own, through UTF-16.
 */
#include "host/code_page.hpp"

#include "failure.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string_view>

#include <windows.h>

namespace t2w::host {
namespace {

// The names iconv gives the code pages, as prefixes before a number and
// the code page that number 0 would be.
struct numbered_family {
    std::string_view prefix;
    unsigned base;
};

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

// Changes ASCII letters only, so the result does not depend on the locale.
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

std::optional<unsigned> code_page_of(const std::string& name)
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
        // Everything after the prefix must be digits, so CP1252X is refused. ISO-8859-15 gives
        // 28590 + 15 = 28605. The upper bound turns away CP65001; the name UTF-8 gives that page
        // instead.
        if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty() &&
            number > 0 && number < 65000) {
            return family.base + number;
        }
    }
    return std::nullopt;
}

// The UTF-8 of one byte on its own in `code_page`, or empty.
std::string one(unsigned code_page, byte b)
{
    const char in = static_cast<char>(b);
    std::array<wchar_t, 4> wide{};
    // The flag makes a byte that means nothing alone fail instead of becoming a substitute
    // character: in UTF-8, 0x41 gives "A", but the lead byte 0xC3 gives an empty string.
    const int length = ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &in, 1, wide.data(),
                                             static_cast<int>(wide.size()));
    if (length <= 0) {
        return {};
    }
    std::array<char, 16> utf8{};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    return {utf8.data(), static_cast<std::size_t>(size)};
}

}  // namespace

dump::code_page load_code_page(const std::string& name, const std::string& shown_name)
{
    const auto code_page = code_page_of(name);
    // A number after CP can be one the system does not have, so finding a number is not enough.
    if (!code_page || ::IsValidCodePage(*code_page) == 0) {
        throw failure{exit_code::usage, shown_name, "not a character set this system knows"};
    }
    return dump::make_code_page([page = *code_page](byte b) { return one(page, b); });
}

}  // namespace t2w::host
