#include "password_digest.hpp"

#include <algorithm>

namespace t2w {

void fill_password_digests(source::record_view source, target::record_span target)
{
    const auto password_room = bytes_of<source::password>(source);
    const auto length = text_length(password_room);
    const auto password = std::span<const byte>{password_room}.first(length);

    std::array<byte, source::password.size> reversed{};
    std::reverse_copy(password.begin(), password.end(), reversed.begin());

    store_le32(bytes_of<target::password_digest>(target), text_digest(password));
    store_le32(bytes_of<target::reversed_password_digest>(target),
               text_digest(std::span<const byte>{reversed}.first(length)) +
                   static_cast<std::uint32_t>(length));
}

}  // namespace t2w
