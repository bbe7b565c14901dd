#include "password_digest.hpp"

namespace t2w {

void fill_password_digests(source::record_view source, target::record_span target)
{
    const auto password_room = bytes_of<source::password>(source);
    const auto length = text_length(password_room);
    const auto password = std::span<const byte>{password_room}.first(length);

    // Both digests in one loop: each is a chain of dependent table lookups,
    // and two chains side by side take the time of one.
    std::uint32_t forward = digest_start;
    std::uint32_t backward = digest_start;
    for (std::size_t i = 0; i < length; ++i) {
        forward = digest_step(forward, password[i]);
        backward = digest_step(backward, password[length - 1 - i]);
    }
    store_le32(bytes_of<target::password_digest>(target), forward);
    store_le32(bytes_of<target::reversed_password_digest>(target),
               backward + static_cast<std::uint32_t>(length));
}

}  // namespace t2w
