#include "code_page.hpp"

#include "failure.hpp"

#include <array>
#include <string>

#include <iconv.h>

namespace t2w::web {
namespace {

// One conversion to UTF-8, closed when it goes.
class to_utf8 {
public:
    explicit to_utf8(const char* from) : cd_{::iconv_open("UTF-8", from)} {}
    to_utf8(const to_utf8&) = delete;
    to_utf8& operator=(const to_utf8&) = delete;
    ~to_utf8()
    {
        if (opened()) {
            ::iconv_close(cd_);
        }
    }

    [[nodiscard]] bool opened() const
    {
        // iconv_open reports failure as (iconv_t)-1.
        return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }

    // The UTF-8 of byte `b` on its own, from the initial shift state; empty
    // for a byte the code page leaves undefined.
    std::string of(byte b)
    {
        std::array<char, 1> in{static_cast<char>(b)};
        std::array<char, 8> out{};
        char* in_at = in.data();
        char* out_at = out.data();
        std::size_t in_left = in.size();
        std::size_t out_left = out.size();
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(cd_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
            in_left != 0) {
            return {};
        }
        // The end of the text: a stateful code page returns to its initial state.
        ::iconv(cd_, nullptr, nullptr, &out_at, &out_left);
        return {out.data(), static_cast<std::size_t>(out_at - out.data())};
    }

private:
    iconv_t cd_;
};

}  // namespace

dump::code_page load_code_page(const char* name)
{
    to_utf8 conversion{name};
    if (!conversion.opened()) {
        throw failure{exit_code::usage, name, "not a character set this system knows"};
    }
    return dump::make_code_page([&conversion](byte b) { return conversion.of(b); });
}

}  // namespace t2w::web
