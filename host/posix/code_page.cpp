/*
 * Builds a code page by asking iconv for the UTF-8 of single bytes. One conversion descriptor
 * serves them all, so each conversion first resets its shift state, and a byte that makes no
 * character alone yields an empty string.
 */
#include "host/code_page.hpp"

#include "failure.hpp"
#include "host/common/code_page_names.hpp"
#include "host/common/scope_end.hpp"

#include <array>
#include <cerrno>

#include <iconv.h>

namespace t2w::host {
namespace {

// The UTF-8 of one byte on its own through `cd`, or empty.
std::string one(iconv_t cd, byte b)
{
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::array<char, 1> in{static_cast<char>(b)};
    std::array<char, 8> out{};
    char* in_at = in.data();
    char* out_at = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    // The lead byte of a multibyte character fails here with EINVAL, since its input is
    // incomplete.
    if (::iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
        in_left != 0) {
        return {};
    }
    ::iconv(cd, nullptr, nullptr, &out_at, &out_left);
    // The length includes what the flush added: byte 0x80 of CP1252 gives E2 82 AC, so 3.
    return {out.data(), static_cast<std::size_t>(out_at - out.data())};
}

}  // namespace

dump::code_page load_code_page(const std::string& name, const std::string& shown_name)
{
    const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
    // iconv_open reports failure as (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        throw failure{exit_code::usage, shown_name, std::string{unknown_character_set}};
    }
    const at_scope_end close{[cd] { ::iconv_close(cd); }};
    return dump::make_code_page([cd](byte b) { return one(cd, b); });
}

}  // namespace t2w::host
