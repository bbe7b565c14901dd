#include "password_digest.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
namespace t2w {
namespace {

std::uint32_t digest_of(std::string_view text)
{
    const auto bytes = testing::to_bytes(text);
    return text_digest(bytes);
}

// Complements of the standard CRC-32 of the text with a to z made capitals.
TEST(text_digest, known_answers)
{
    EXPECT_EQ(digest_of(""), 0xFFFFFFFFU);
    EXPECT_EQ(digest_of("abc"), 0x5C7CFCB7U);
    EXPECT_EQ(digest_of("ABC"), 0x5C7CFCB7U);
    EXPECT_EQ(digest_of("123456789"), 0x340BC6D9U);
    // The last letter of the folded range, in both cases.
    EXPECT_EQ(digest_of("z"), 0xA643A898U);
    EXPECT_EQ(digest_of("Z"), 0xA643A898U);
    EXPECT_EQ(digest_of("zebra"), 0x1DFC60F9U);
    EXPECT_EQ(digest_of("\xE4"), 0x8A9A3613U);
    EXPECT_EQ(digest_of("\xC4"), 0xB1F416DBU);
    EXPECT_EQ(digest_of(std::string_view{"ab\0cd", 5}), digest_of("ab"));
}

TEST(text_digest, folds_only_a_to_z)
{
    EXPECT_EQ(digest_of("Hunter2"), digest_of("hUNTER2"));
    EXPECT_NE(digest_of("\xE4"), digest_of("\xC4"));
    // The neighbours of the letter ranges are not letters.
    EXPECT_NE(digest_of("`"), digest_of("@"));
    EXPECT_NE(digest_of("{"), digest_of("["));
}

struct password_case {
    const char* label;
    std::string password;  // as stored in the 16-byte field
    std::uint32_t digest;
    std::uint32_t reversed;
};

void PrintTo(const password_case& c, std::ostream* os)
{
    *os << c.label;
}

class password_digests : public ::testing::TestWithParam<password_case> {};

TEST_P(password_digests, stored)
{
    const auto& c = GetParam();
    auto record = fixture::layout_record({}, 12);
    std::copy(c.password.begin(), c.password.end(), record.begin() + 112);
    record[128] = 0x41;  // the byte after the field must not be read
    target::record_buffer out{};
    fill_password_digests(testing::source_buffer(record), out);

    target::record_buffer expected{};
    for (std::size_t i = 0; i < 4; ++i) {
        expected[1180 + i] = static_cast<byte>(c.digest >> (8 * i));
        expected[1184 + i] = static_cast<byte>(c.reversed >> (8 * i));
    }
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    cases, password_digests,
    ::testing::Values(
        password_case{"empty", "", 0xFFFFFFFF, 0xFFFFFFFF},
        password_case{"one_byte", "x", 0x484DC9B4, 0x484DC9B5},
        password_case{"mixed_case", "Secret1", 0xA8347A85, 0x073F5C08},
        password_case{"lower_case", "secret1", 0xA8347A85, 0x073F5C08},
        password_case{"not_a_palindrome", "ab", 0xCF96B3F8, 0x7DB2B183},
        password_case{"reversed", "ba", 0x7DB2B181, 0xCF96B3FA},
        password_case{"sixteen_bytes_without_nul", "abcdefghijklmnop", 0x1F1700B2, 0x99BCDE00},
        password_case{"ends_at_first_nul", std::string{"ab\0cd", 5}, 0xCF96B3F8, 0x7DB2B183},
        // The reversed digest is 0xFFFFFFFA; plus the length 8 it wraps to 2.
        password_case{"sum_wraps_around", "%HR@BQAA", 0xF1C05D7C, 0x00000002}),
    testing::by_label{});

// Every length from empty to the whole field, against the byte-by-byte
// digest (whose own known answers are above): the digests are taken
// without a loop over the password, so each length reads the text from a
// place of its own.
TEST(password_digests, match_byte_by_byte_at_every_length)
{
    const std::string letters = "aB\xE4"
                                "dEf{Hi`KlMn@Z";
    for (std::size_t length = 0; length <= 16; ++length) {
        const auto password = letters.substr(0, length);
        auto record = fixture::layout_record({.password = password}, 12);
        target::record_buffer out{};
        fill_password_digests(testing::source_buffer(record), out);
        const std::string reversed(password.rbegin(), password.rend());
        const auto forward = digest_of(password);
        const auto backward = digest_of(reversed) + static_cast<std::uint32_t>(length);
        target::record_buffer expected{};
        for (std::size_t i = 0; i < 4; ++i) {
            expected[1180 + i] = static_cast<byte>(forward >> (8 * i));
            expected[1184 + i] = static_cast<byte>(backward >> (8 * i));
        }
        EXPECT_EQ(out, expected) << "length " << length;
    }
}

}  // namespace
}  // namespace t2w
