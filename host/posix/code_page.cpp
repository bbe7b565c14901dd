#include "host/code_page.hpp"

#include "failure.hpp"
#include "host/common/code_page_names.hpp"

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

}  // namespace

dump::code_page load_code_page(const std::string& name, const std::string& shown_name)
{
    converter convert{name};
    if (!convert.valid()) {
        throw failure{exit_code::usage, shown_name, std::string{unknown_character_set}};
    }
    return dump::make_code_page([&convert](byte b) { return convert.one(b); });
}

}  // namespace t2w::host
