#include "safe_text.hpp"

namespace t2w {

std::string shown_safely(std::span<const byte> text)
{
    std::string out;
    out.reserve(text.size());
    for (const byte c : text) {
        out += show_byte(c).text();
    }
    return out;
}

std::string shown_safely(std::string_view text)
{
    return shown_safely(
        std::span<const byte>{reinterpret_cast<const byte*>(text.data()), text.size()});
}

}  // namespace t2w
