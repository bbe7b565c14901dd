#include "password_digest.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace t2w {
namespace {

inline constexpr std::size_t password_size = source::password.size;
static_assert(password_size == 16, "the digest works on the room as two eight-byte words");

// The digest is linear: the digest of a text from `digest_start` is the
// digest of the same text from zero, XORed with the digest of as many zero
// bytes from `digest_start`; and zero bytes in front of a text leave a
// digest from zero at zero.  So each digest is taken from zero over the 8
// or 16 bytes with the text moved to their end, every byte a table lookup
// of its own, instead of one dependent lookup per byte and a loop that ends
// where the text does.
//
// slice_tables[k][b] is the digest, from zero, of byte b followed by k zero
// bytes; zero_run_digests[n] the digest, from `digest_start`, of n zero
// bytes.
using digest_table = std::array<std::uint32_t, 256>;

constexpr std::array<digest_table, password_size> make_slice_tables()
{
    std::array<digest_table, password_size> tables{};
    tables[0] = crc32_table;
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t b = 0; b < tables[k].size(); ++b) {
            tables[k][b] = digest_step(tables[k - 1][b], 0);
        }
    }
    return tables;
}

constexpr std::array<std::uint32_t, password_size + 1> make_zero_run_digests()
{
    std::array<std::uint32_t, password_size + 1> digests{};
    digests[0] = digest_start;
    for (std::size_t n = 1; n < digests.size(); ++n) {
        digests[n] = digest_step(digests[n - 1], 0);
    }
    return digests;
}

inline constexpr auto slice_tables = make_slice_tables();
inline constexpr auto zero_run_digests = make_zero_run_digests();
// A zero byte adds nothing to a digest from zero.
static_assert(slice_tables[0][0] == 0 && slice_tables[password_size - 1][0] == 0);

inline constexpr std::uint64_t low_bits = 0x0101010101010101U;
inline constexpr std::uint64_t high_bits = 0x8080808080808080U;

// All ones in the lowest `count` bytes (count 0 to 8).
constexpr std::uint64_t low_bytes(std::size_t count)
{
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
}

// `fold_case` on eight bytes at once: a byte below 0x80 whose low seven
// bits lie from 0x61 to 0x7A loses 0x20.  No byte carries into the next.
constexpr std::uint64_t fold_case_word(std::uint64_t word)
{
    const auto low_seven = word & ~high_bits;
    const auto from_a = low_seven + low_bits * (0x80 - 0x61);
    const auto past_z = low_seven + low_bits * (0x80 - 0x7B);
    const auto letters = from_a & ~past_z & ~word & high_bits;
    return word - (letters >> 2);
}

struct digest_pair {
    std::uint32_t forward;
    std::uint32_t backward;  // without the length added
    std::size_t length;
};

// The two digests of a text of `length` bytes, up to `Size` (8 or 16), in
// the words `low` and `high` (folded, zeros past the text), each over the
// `Size` bytes with its text at their end.  The reversed text there is the
// text's bytes in reverse order, so its byte i takes the lookup of slice i.
// For the text itself, byte j of the `Size` is byte j + length of the text
// behind `Size` zeros.  Every lookup is a load of a byte, with no shift, and
// none waits for another.
template <std::size_t Size>
constexpr digest_pair digests_at_end(std::uint64_t low, std::uint64_t high, std::size_t length)
{
    static_assert(Size == 8 || Size == 16);
    std::array<byte, 2 * Size> behind_zeros{};
    for (std::size_t i = 0; i < 8; ++i) {
        behind_zeros[Size + i] = static_cast<byte>(low >> (8 * i));
        if constexpr (Size == 16) {
            behind_zeros[Size + 8 + i] = static_cast<byte>(high >> (8 * i));
        }
    }
    std::uint32_t forward = zero_run_digests[length];
    std::uint32_t backward = zero_run_digests[length];
    for (std::size_t j = 0; j < Size; ++j) {
        forward ^= slice_tables[Size - 1 - j][behind_zeros[j + length]];
        backward ^= slice_tables[j][behind_zeros[Size + j]];
    }
    return {forward, backward, length};
}

constexpr digest_pair password_digests(std::span<const byte, password_size> room)
{
    auto low = load_le64(room.first<8>());
    auto high = load_le64(room.last<8>());
    const auto low_length = bytes_before_zero(low);
    const auto length = low_length < 8 ? low_length : 8 + bytes_before_zero(high);
    low = fold_case_word(low & low_bytes(length));
    high = fold_case_word(high & low_bytes(length - std::min<std::size_t>(length, 8)));
    // The one branch on the length: up to eight bytes, half the lookups
    // do.
    if (length <= 8) {
        return digests_at_end<8>(low, high, length);
    }
    return digests_at_end<16>(low, high, length);
}

// The lookups give what the byte-by-byte digest gives.
constexpr bool agrees_with_text_digest(std::span<const byte, password_size> room)
{
    const auto got = password_digests(room);
    const auto length = text_length(room);
    std::array<byte, password_size> reversed{};
    for (std::size_t i = 0; i < length; ++i) {
        reversed[i] = room[length - 1 - i];
    }
    return got.length == length && got.forward == text_digest(room) &&
           got.backward == text_digest(std::span{reversed}.first(length));
}
static_assert(agrees_with_text_digest(std::array<byte, 16>{'S', 'e', 'c', 'r', 'e', 't', '1'}));
static_assert(agrees_with_text_digest(std::array<byte, 16>{
    'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'J', 'k', 'l', 'm', 'n', 'o', 'z'}));
static_assert(agrees_with_text_digest(std::array<byte, 16>{'`', '{', '@', '[', 0xE4, 0xFA, 0x7A,
                                                           'q', 0, 'x'}));
static_assert(agrees_with_text_digest(std::array<byte, 16>{}));

}  // namespace

void fill_password_digests(source::record_view source, target::record_span target)
{
    const auto digests = password_digests(bytes_of<source::password>(source));
    store_le32(bytes_of<target::password_digest>(target), digests.forward);
    store_le32(bytes_of<target::reversed_password_digest>(target),
               digests.backward + static_cast<std::uint32_t>(digests.length));
}

}  // namespace t2w
