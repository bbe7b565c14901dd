/*
 * Escapes bytes one at a time through show_byte; both shown_safely overloads end in append_shown,
 * so they treat a byte alike.
 */
#include "safe_text.hpp"

namespace t2w {

void append_shown(std::string& out, std::span<const byte> text, text_form form)
{
    for (const byte c : text) {
        const auto shown = show_byte(c, form);
        out += shown.text();
    }
}

std::string shown_safely(std::span<const byte> text, text_form form)
{
    std::string out;
    // Only a lower bound, as an escaped byte grows to four characters.
    out.reserve(text.size());
    append_shown(out, text, form);
    return out;
}

std::string shown_safely(std::string_view text, text_form form)
{
    return shown_safely(
        std::span<const byte>{reinterpret_cast<const byte*>(text.data()), text.size()}, form);
}

}  // namespace t2w
