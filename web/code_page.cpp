#include "code_page.hpp"

#include "failure.hpp"

#include <array>
#include <memory>
#include <string>

#include <iconv.h>

namespace t2w::web {

dump::code_page load_code_page(const char* name)
{
    iconv_t to_utf8 = ::iconv_open("UTF-8", name);
    // iconv_open reports failure as (iconv_t)-1.
    if (to_utf8 == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        throw failure{exit_code::usage, name, "not a character set this system knows"};
    }
    const std::unique_ptr<void, int (*)(iconv_t)> closed{to_utf8, ::iconv_close};
    // Each byte on its own, from the initial state (the page's code pages
    // have no other): its UTF-8, or nothing for a byte the code page
    // leaves undefined.
    return dump::make_code_page([to_utf8](byte b) {
        std::array<char, 1> in{static_cast<char>(b)};
        std::array<char, 8> out{};
        char* in_at = in.data();
        char* out_at = out.data();
        std::size_t in_left = in.size();
        std::size_t out_left = out.size();
        ::iconv(to_utf8, nullptr, nullptr, nullptr, nullptr);
        const bool whole = ::iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) !=
                               static_cast<std::size_t>(-1) &&
                           in_left == 0;
        return whole ? std::string(out.data(), out_at) : std::string{};
    });
}

}  // namespace t2w::web
