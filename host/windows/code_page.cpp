#include "host/code_page.hpp"

#include "failure.hpp"
#include "host/common/code_page_names.hpp"

#include <array>

#include <windows.h>

namespace t2w::host {
namespace {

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
    const auto code_page = windows_code_page_of(name);
    if (!code_page || ::IsValidCodePage(*code_page) == 0) {
        throw failure{exit_code::usage, shown_name, std::string{unknown_character_set}};
    }
    return dump::make_code_page([page = *code_page](byte b) { return one(page, b); });
}

}  // namespace t2w::host
