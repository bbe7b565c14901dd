#include "target_record.hpp"

#include "byte_lanes.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

namespace t2w::target {
namespace {

// Text copies take the bytes up to the NUL and zeros after it, the whole
// source room.  They run in this order: the room at 252 is one byte
// shorter than the source text at 36, so a 35-character text puts its NUL on
// byte 287, which the copy of the text at 93 then overwrites.
struct text_copy {
    field from;
    std::size_t to;
};

inline constexpr std::array text_copies{
    text_copy{source::user_name, user_name.offset},
    text_copy{source::text_72, text_72_to_36.offset},
    text_copy{source::text_36, text_36_to_252.offset},
    text_copy{source::text_93, text_93_to_287.offset},
};

// Where the host has 16-byte vectors, copies are made sixteen bytes at a
// time, so each one stores its source room rounded up to a multiple of 16;
// the bytes past the room are stored as zeros.  Elsewhere they are made
// eight bytes at a time and store the room exactly.
inline constexpr std::size_t lane_count = 16;

constexpr std::size_t stored_size(const text_copy& copy)
{
    return (copy.from.size + lane_count - 1) / lane_count * lane_count;
}

// Each copy reads inside the source buffer and stores inside the record.
// Only the copy to 252 may spill past its room with text (by the one byte
// that the following copy rewrites).  What a copy stores past its own room
// otherwise is zeros inside that room (where every record holds zeros) or
// bytes that the next copy stores again.
constexpr bool text_copies_fit()
{
    const std::array room_ends{text_72_to_36.offset, text_36_to_252.offset, text_93_to_287.offset,
                               user_number.offset};
    static_assert(room_ends.size() == text_copies.size());
    for (std::size_t i = 0; i < text_copies.size(); ++i) {
        const auto& copy = text_copies[i];
        const auto stored_end = copy.to + stored_size(copy);
        const bool next_starts_at_end =
            i + 1 < text_copies.size() && text_copies[i + 1].to == room_ends[i];
        if (copy.from.offset + stored_size(copy) > source::buffer_size ||
            stored_end > record_size || copy.to + copy.from.size > room_ends[i] + 1) {
            return false;
        }
        if (copy.to + copy.from.size > room_ends[i] && !next_starts_at_end) {
            return false;
        }
        if (stored_end > room_ends[i] &&
            !(next_starts_at_end && stored_end <= room_ends[i] + stored_size(text_copies[i + 1]))) {
            return false;
        }
    }
    return true;
}
static_assert(text_copies_fit());

#ifdef T2W_BYTE_LANES
using byte_lanes::lanes;
using byte_lanes::load;
using byte_lanes::store;
static_assert(byte_lanes::lane_count == lane_count);

// Copies a text room whole: its bytes up to the NUL, and zeros from there to
// the end of what is stored, sixteen bytes at a time.  The NUL is found and
// the bytes after it cleared without a branch on where it is: the texts'
// lengths vary from user to user, and a mispredicted loop exit costs more
// than the copy.
template <field From, std::size_t To> void copy_text(source::record_view source, record_span target)
{
    constexpr std::size_t chunks = (From.size + lane_count - 1) / lane_count;
    static_assert(chunks * lane_count < 64 && From.size < 128);
    const byte* from = source.data() + From.offset;
    byte* to = target.data() + To;
    // Each piece is loaded once: the stores may be to bytes the compiler
    // cannot tell apart from the source's, so a second load would be made
    // again after them.
    std::array<lanes, chunks> pieces{};
    // One bit per byte that is zero, and one just past the room, so the
    // lowest bit set is where the text ends.
    std::uint64_t zeros = std::uint64_t{1} << From.size;
    for (std::size_t c = 0; c < chunks; ++c) {
        pieces[c] = load(from + c * lane_count);
        zeros |= byte_lanes::equal_bits(pieces[c], 0) << (c * lane_count);
    }
    const lanes limit = lanes{} + static_cast<char>(std::countr_zero(zeros));
    const lanes numbers{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t c = 0; c < chunks; ++c) {
        const lanes kept =
            static_cast<lanes>((numbers + static_cast<char>(c * lane_count)) < limit);
        store(to + c * lane_count, pieces[c] & kept);
    }
}
#else
// `Size` bytes, up to eight, as a little-endian number, and back.  On a
// little-endian host these are plain loads and stores.
template <std::size_t Size> std::uint64_t load_word(const byte* at)
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, at, Size);
    } else {
        for (std::size_t i = 0; i < Size; ++i) {
            word |= std::uint64_t{at[i]} << (8 * i);
        }
    }
    return word;
}

template <std::size_t Size> void store_word(byte* at, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &word, Size);
    } else {
        for (std::size_t i = 0; i < Size; ++i) {
            at[i] = static_cast<byte>(word >> (8 * i));
        }
    }
}

// Copies `Size` bytes of a text room and returns `keep` for the next ones:
// the bytes up to the room's NUL are kept, those from it on become zero.
// The lowest high bit set in `zero_marks` marks the first zero byte exactly
// (those above it may be false marks, which do not matter).  Eight bytes
// are always read, so a room's last bytes are read with some of the next
// field's: a zero byte only marks itself and the bytes above it, so those
// change nothing below, and they are not stored.
template <std::size_t Size>
std::uint64_t copy_text_word(const byte* from, byte* to, std::uint64_t keep)
{
    constexpr std::uint64_t low_bits = 0x0101010101010101U;
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    const auto word = load_word<8>(from);
    const auto zero_marks = (word - low_bits) & ~word & high_bits;
    const auto below_first_zero = ((zero_marks & (0 - zero_marks)) >> 7) - 1;
    store_word<Size>(to, word & keep & below_first_zero);
    return keep & (0 - std::uint64_t{zero_marks == 0});
}

// Copies a text room whole: its bytes up to the NUL, and zeros from there
// on (all of it when it holds no NUL).  It works eight bytes at a time and
// never branches on where the NUL is: the texts' lengths vary from user to
// user, and a mispredicted loop exit costs more than the copy.
template <field From, std::size_t To> void copy_text(source::record_view source, record_span target)
{
    const byte* from = source.data() + From.offset;
    byte* to = target.data() + To;
    std::uint64_t keep = ~std::uint64_t{0};
    for (std::size_t at = 0; at + 8 <= From.size; at += 8) {
        keep = copy_text_word<8>(from + at, to + at, keep);
    }
    constexpr std::size_t tail = From.size % 8;
    static_assert(From.end() - tail + 8 <= source::buffer_size);
    if constexpr (tail != 0) {
        constexpr std::size_t at = From.size - tail;
        copy_text_word<tail>(from + at, to + at, keep);
    }
}

#endif

template <std::size_t... I>
void copy_texts(source::record_view source, record_span target,
                std::index_sequence<I...> /*copies*/)
{
    // In list order, left to right.
    (copy_text<text_copies[I].from, text_copies[I].to>(source, target), ...);
}

}  // namespace

std::span<const byte> stored_name(record_view record)
{
    const auto room = bytes_of<user_name>(record);
    return room.first(text_length(room));
}

void fill_direct_fields(source::record_view source, std::size_t record_length,
                        std::int32_t record_number, record_span target)
{
    copy_texts(source, target, std::make_index_sequence<text_copies.size()>{});

    // The 16-bit numbers are widened with zero bits.
    store_le32(bytes_of<number_586>(target), load_le16(bytes_of<source::number_128>(source)));
    store_le32(bytes_of<number_558>(target), load_le16(bytes_of<source::number_176>(source)));
    store_le32(bytes_of<number_678>(target), load_le16(bytes_of<source::number_178>(source)));

    store_le32_signed(bytes_of<user_number>(target), record_number);

    // Only these two lie past the end of a record of the shortest length.
    const auto within = [record_length](field f) {
        return std::uint32_t{0} - std::uint32_t{f.end() <= record_length};
    };
    store_le32(bytes_of<number_598>(target),
               load_le32(bytes_of<source::number_202>(source)) & within(source::number_202));
    store_le32(bytes_of<number_602>(target),
               load_le32(bytes_of<source::number_206>(source)) & within(source::number_206));
}

}  // namespace t2w::target
