#include "target_record.hpp"

#include <algorithm>
#include <cstring>

namespace t2w::target {
namespace {

// Text copies take the bytes up to and including the NUL and never more than
// the source room.  They run in this order: the room at 252 is one byte
// shorter than the source text at 36, so a 35-character text puts its NUL on
// byte 287, which the copy of the text at 93 then overwrites.
struct text_copy {
    field from;
    std::size_t to;
};

inline constexpr std::array text_copies{
    text_copy{source::user_name, user_name.offset},
    text_copy{source::text_72, text_36.offset},
    text_copy{source::text_36, text_252.offset},
    text_copy{source::text_93, text_287.offset},
};

// Every copy must land inside the record, and only the copy to 252 may spill
// into the next room (by the one byte that the following copy rewrites).
constexpr bool text_copies_fit()
{
    for (std::size_t i = 0; i < text_copies.size(); ++i) {
        const auto& copy = text_copies[i];
        if (copy.from.end() > source::buffer_size || copy.to + copy.from.size > record_size) {
            return false;
        }
        if (i + 1 < text_copies.size() && copy.to + copy.from.size > text_copies[i + 1].to + 1) {
            return false;
        }
    }
    return true;
}
static_assert(text_copies_fit());

void copy_text(std::span<const byte> from, std::span<byte> to)
{
    const auto length = std::min(text_length(from) + 1, from.size());
    std::memcpy(to.data(), from.data(), length);
}

}  // namespace

std::span<const byte> stored_name(record_view record)
{
    const auto room = bytes_of<user_name>(record);
    return room.first(text_length(room));
}

void fill_direct_fields(source::record_view source, std::int32_t record_number, record_span target)
{
    for (const auto& copy : text_copies) {
        copy_text(source.subspan(copy.from.offset, copy.from.size),
                  target.subspan(copy.to, copy.from.size));
    }

    // The 16-bit numbers are widened with zero bits.
    store_le32(bytes_of<number_586>(target), load_le16(bytes_of<source::number_128>(source)));
    store_le32(bytes_of<number_558>(target), load_le16(bytes_of<source::number_176>(source)));
    store_le32(bytes_of<number_678>(target), load_le16(bytes_of<source::number_178>(source)));

    store_le32_signed(bytes_of<user_number>(target), record_number);

    store_le32(bytes_of<number_598>(target), load_le32(bytes_of<source::number_202>(source)));
    store_le32(bytes_of<number_602>(target), load_le32(bytes_of<source::number_206>(source)));
}

}  // namespace t2w::target
