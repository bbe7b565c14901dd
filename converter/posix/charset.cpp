#include "charset.hpp"

#include "failure.hpp"

#include <array>
#include <cerrno>

#include <iconv.h>

namespace t2w::host {
namespace {

class converter {
public:
    explicit converter(const std::string& from) : cd_{::iconv_open("UTF-8", from.c_str())} {}
    converter(const converter&) = delete;
    converter& operator=(const converter&) = delete;
    ~converter()
    {
        if (valid()) {
            ::iconv_close(cd_);
        }
    }

    [[nodiscard]] bool valid() const
    {
        // iconv_open reports failure as (iconv_t)-1.
        return cd_ != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }

    // The UTF-8 of one byte on its own, or empty.
    std::string one(byte b)
    {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 1> in{static_cast<char>(b)};
        std::array<char, 8> out{};
        char* in_at = in.data();
        char* out_at = out.data();
        std::size_t in_left = in.size();
        std::size_t out_left = out.size();
        if (::iconv(cd_, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1) ||
            in_left != 0) {
            return {};
        }
        ::iconv(cd_, nullptr, nullptr, &out_at, &out_left);
        return {out.data(), static_cast<std::size_t>(out_at - out.data())};
    }

private:
    iconv_t cd_;
};

// Whether the UTF-8 of one character is a C0 or C1 control character, which
// would drive the terminal as surely as the raw byte.
bool is_control(const std::string& utf8)
{
    if (utf8.size() == 1) {
        const auto c = static_cast<byte>(utf8[0]);
        return c < 0x20 || c == 0x7F;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    return utf8.size() == 2 && static_cast<byte>(utf8[0]) == 0xC2 &&
           static_cast<byte>(utf8[1]) < 0xA0;
}

}  // namespace

dump::code_page load_code_page(const std::string& name, const std::string& shown_name)
{
    converter convert{name};
    if (!convert.valid()) {
        throw failure{exit_code::usage, shown_name, "not a character set this system knows"};
    }
    dump::code_page page;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        auto utf8 = convert.one(static_cast<byte>(b));
        if (!is_control(utf8)) {
            page.utf8[b - 0x80] = std::move(utf8);
        }
    }
    return page;
}

}  // namespace t2w::host
