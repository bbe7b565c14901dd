#include "password_digest.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace t2w {
namespace {

inline constexpr std::size_t password_size = source::password.size;
static_assert(password_size == 16, "the digest works on the room as two eight-byte words");

// The digest is linear: the digest of a text from `digest_start` is the
// digest of the same text from zero, XORed with the digest of as many zero
// bytes from `digest_start`.  From zero, each byte contributes on its own,
// by its value and by how many bytes follow it.  So both digests of a
// password are 16 independent table lookups each, instead of two chains of
// one dependent lookup per byte.
//
// Entry (k + 16) * 256 + b of the shift tables is the digest, from zero, of
// byte b followed by k zero bytes.  The tables for k from -16 to -1 are zero:
// they serve the bytes past the password's end, which are zero, so that the
// lookups need no test of the length.  zero_run_digests[n] is the digest,
// from `digest_start`, of n zero bytes.
inline constexpr std::size_t table_size = 256;

constexpr std::array<std::uint32_t, 2 * password_size * table_size> make_shift_tables()
{
    std::array<std::uint32_t, 2 * password_size * table_size> tables{};
    constexpr std::size_t first = password_size * table_size;
    for (std::size_t b = 0; b < table_size; ++b) {
        tables[first + b] = crc32_table[b];
    }
    for (std::size_t at = first + table_size; at < tables.size(); ++at) {
        tables[at] = digest_step(tables[at - table_size], 0);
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

inline constexpr auto shift_tables = make_shift_tables();
inline constexpr auto zero_run_digests = make_zero_run_digests();

// The index of the entry for byte value `b` followed by `following` bytes
// (-16 to 15).
constexpr std::size_t shift_entry(std::size_t following_plus_16, std::uint64_t b)
{
    return following_plus_16 * table_size + static_cast<std::size_t>(b & 0xFF);
}
// A zero byte from zero leaves zero, whatever follows.
static_assert(shift_tables[shift_entry(2 * password_size - 1, 0)] == 0);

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

constexpr digest_pair password_digests(std::span<const byte, password_size> room)
{
    auto low = load_le64(room.first<8>());
    auto high = load_le64(room.last<8>());
    const auto low_length = bytes_before_zero(low);
    const auto length = low_length < 8 ? low_length : 8 + bytes_before_zero(high);
    low = fold_case_word(low & low_bytes(length));
    high = fold_case_word(high & low_bytes(length - std::min<std::size_t>(length, 8)));

    // Byte i is followed by length - 1 - i bytes in the password and by i in
    // the reversed one.
    std::uint32_t forward = zero_run_digests[length];
    std::uint32_t backward = zero_run_digests[length];
    for (std::size_t i = 0; i < 8; ++i) {
        const auto shift = 8 * i;
        const auto low_byte = low >> shift;
        const auto high_byte = high >> shift;
        forward ^= shift_tables[shift_entry(length + password_size - 1 - i, low_byte)] ^
                   shift_tables[shift_entry(length + password_size - 9 - i, high_byte)];
        backward ^= shift_tables[shift_entry(password_size + i, low_byte)] ^
                    shift_tables[shift_entry(password_size + 8 + i, high_byte)];
    }
    return {forward, backward, length};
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
static_assert(agrees_with_text_digest(std::array<byte, 16>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                                           'i', 'J', 'k', 'l', 'm', 'n', 'o', 'z'}));
static_assert(agrees_with_text_digest(std::array<byte, 16>{'`', '{', '@', '[', 0xE4, 0xFA, 0x7A, 'q',
                                                           0, 'x'}));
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
