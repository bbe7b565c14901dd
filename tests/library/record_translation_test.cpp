// Whole-record translation: every one of the 1266 bytes is compared with a
// record laid out from the format by hand.
#include "record_translation.hpp"
#include "test_support.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace t2w {
namespace {

using fixture::tolvar_user;
using fixture::wendrith_expectation;

struct record_case {
    const char* label;
    tolvar_user user;
    unsigned unit;
    std::int32_t record_number;
    wendrith_expectation expected;
};

void PrintTo(const record_case& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<unsigned char> translate(const tolvar_user& user, unsigned unit, std::int32_t number)
{
    const auto buffer = testing::source_buffer(fixture::layout_record(user, unit));
    target::record_buffer out{};
    std::fill(out.begin(), out.end(), byte{0xA5});  // the translation must write every byte
    translate_record(buffer, number, out);
    return {out.begin(), out.end()};
}

tolvar_user full_rooms()
{
    tolvar_user u;
    u.name = std::string(36, 'N');
    u.text_36 = std::string(36, 'C');
    u.text_72 = std::string(21, 'P');
    u.text_93 = std::string(19, 'M');
    u.password = "abcdefghijklmnop";
    return u;
}

tolvar_user with_numbers(std::uint16_t n128, std::uint16_t n176, std::uint16_t n178,
                         std::uint32_t n202, std::uint32_t n206)
{
    tolvar_user u;
    u.name = "Num";
    u.number_128 = n128;
    u.number_176 = n176;
    u.number_178 = n178;
    u.number_202 = n202;
    u.number_206 = n206;
    return u;
}

const record_case record_cases[] = {
    {"empty_texts", {}, 12, 1, {}},
    {"plain_texts_and_numbers",
     {"Ann Example", "Springfield", "555-1234", "Amiga", "", 1200, 0, 0, 0, 0, 40, 7, 0x01020304,
      0xA0B0C0D0},
     12,
     7,
     {.name = "Ann Example",
      .text_36 = "555-1234",
      .text_252 = "Springfield",
      .text_287 = "Amiga",
      .user_number = 7,
      .number_558 = 40,
      .number_586 = 1200,
      .number_598 = 0x01020304,
      .number_602 = 0xA0B0C0D0,
      .number_678 = 7}},
    // Every room full: no NUL is added, the 36th byte of the text at 36
    // lands on 287 and is overwritten, and the password stays out.
    {"full_rooms_without_nul",
     full_rooms(),
     12,
     1,
     {.name = std::string(36, 'N'),
      .text_36 = std::string(21, 'P'),
      .text_252 = std::string(36, 'C'),
      .text_287 = std::string(19, 'M'),
      .password_digest = 0x1F1700B2,
      .reversed_password_digest = 0x99BCDE00}},
    {"text_36_of_35_then_empty_93",
     {.name = "A", .text_36 = std::string(35, 'C')},
     12,
     1,
     {.name = "A", .text_252 = std::string(35, 'C')}},
    {"text_36_of_35_runs_into_93",
     {.name = "A", .text_36 = std::string(35, 'C'), .text_93 = "Zed"},
     12,
     1,
     {.name = "A", .text_252 = std::string(35, 'C'), .text_287 = "Zed"}},
    // The NUL of an empty text at 93 overwrites the 36th byte of the text at
    // 36 on byte 287.
    {"text_36_full_then_empty_93",
     {.name = "A", .text_36 = std::string(36, 'C')},
     12,
     1,
     {.name = "A", .text_252 = std::string(35, 'C')}},
    {"name_of_35_characters",
     {.name = std::string(35, 'x')},
     12,
     1,
     {.name = std::string(35, 'x')}},
    {"numbers_at_their_limits",
     with_numbers(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
     12,
     std::numeric_limits<std::int32_t>::max(),
     {.name = "Num",
      .user_number = std::numeric_limits<std::int32_t>::max(),
      .number_558 = 0xFFFF,
      .number_586 = 0xFFFF,
      .number_598 = 0xFFFFFFFF,
      .number_602 = 0xFFFFFFFF,
      .number_678 = 0xFFFF}},
    // 180-byte records end before the numbers at 202 and 206.
    {"unit_9",
     with_numbers(1, 0x1234, 0x5678, 0x11111111, 0x22222222),
     9,
     2,
     {.name = "Num",
      .user_number = 2,
      .number_558 = 0x1234,
      .number_586 = 1,
      .number_678 = 0x5678}},
    {"unit_10",
     with_numbers(1, 0x1234, 0x5678, 0x11111111, 0x22222222),
     10,
     3,
     {.name = "Num",
      .user_number = 3,
      .number_558 = 0x1234,
      .number_586 = 1,
      .number_678 = 0x5678}},
    {"unit_13",
     with_numbers(1, 0x1234, 0x5678, 0x11111111, 0x22222222),
     13,
     4,
     {.name = "Num",
      .user_number = 4,
      .number_558 = 0x1234,
      .number_586 = 1,
      .number_598 = 0x11111111,
      .number_602 = 0x22222222,
      .number_678 = 0x5678}},
    {"ranked_with_flags_and_password",
     {.name = "Sysop",
      .password = "Secret1",
      .mode_byte = 0x01,
      .flags_135 = 0x10,
      .privilege_class = 5},
     12,
     1,
     {.name = "Sysop",
      .access_level = 60,
      .first_time_limit = 1440,
      .second_time_limit = 1440,
      .quota = 30000,
      .flags_642 = 0x2F,
      .flags_644 = 0x80,
      .flags_645 = 0x01,
      .flags_646 = 0x01,
      .password_digest = 0xA8347A85,
      .reversed_password_digest = 0x073F5C08}},
    {"twit_with_mode_2",
     {.name = "Twit",
      .mode_byte = 0x02,
      .flags_135 = 0xFF,
      .flags_138 = 0xFF,
      .privilege_class = -2},
     12,
     1,
     {.name = "Twit",
      .access_level = 5,
      .first_time_limit = 15,
      .second_time_limit = 5,
      .quota = 1,
      .flags_642 = 0x06,
      .flags_644 = 0x00,
      .flags_645 = 0x81,
      .flags_646 = 0x00}},
};

class whole_record : public ::testing::TestWithParam<record_case> {};

TEST_P(whole_record, format)
{
    const auto& c = GetParam();
    EXPECT_EQ(translate(c.user, c.unit, c.record_number), fixture::expected_record(c.expected));
}

// The run builds each record over the one before it in its slot: whatever
// came before, longer texts, other flags or a password, every case still
// comes out as laid out by hand.
TEST(whole_record, built_over_an_earlier_record)
{
    const auto source_of = [](const record_case& c) {
        return testing::source_buffer(fixture::layout_record(c.user, c.unit));
    };
    for (const auto& before : record_cases) {
        target::record_buffer earlier = target::record_template;
        translate_over_template(source_of(before), before.record_number, earlier);
        for (const auto& c : record_cases) {
            auto out = earlier;
            translate_over_template(source_of(c), c.record_number, out);
            EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end()),
                      fixture::expected_record(c.expected))
                << c.label << " built over " << before.label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(cases, whole_record, ::testing::ValuesIn(record_cases),
                         testing::by_label{});

// Texts of every length up to their room, made of bytes that a
// word-at-a-time search for the NUL could take for one (0x01 and 0x80 to
// 0xFF), with more such bytes after the NUL: the copy ends at the NUL and
// zero fills the rest of the room.
TEST(whole_record, texts_of_every_length_end_at_their_nul)
{
    const std::string pattern = "\x01\x80\xFFz\x7F\x81\x01\xFE";
    const auto text = [&](std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i) {
            t += pattern[(i * 3 + length) % pattern.size()];
        }
        return t;
    };
    for (std::size_t length = 0; length <= 36; ++length) {
        SCOPED_TRACE(length);
        const auto in_room = [&](std::size_t room) {
            const auto cut = std::min(length, room);
            auto t = text(cut);
            if (cut < room) {
                t += std::string{"\0\x01\x01\xFFjunk\x80", 8};
            }
            return t;
        };
        const tolvar_user user{.name = in_room(36),
                               .text_36 = in_room(36),
                               .text_72 = in_room(21),
                               .text_93 = in_room(19)};
        EXPECT_EQ(translate(user, 12, 1),
                  fixture::expected_record({.name = text(length),
                                            .text_36 = text(std::min<std::size_t>(length, 21)),
                                            .text_252 = text(length),
                                            .text_287 = text(std::min<std::size_t>(length, 19))}));
    }
}

TEST(whole_record, password_bytes_appear_nowhere)
{
    tolvar_user u = full_rooms();
    u.password = "QZJXKVWQZJXKVWQZ";
    const auto out = translate(u, 12, 1);
    const std::string needle = "QZJ";
    EXPECT_EQ(std::search(out.begin(), out.end(), needle.begin(), needle.end()), out.end());
}

TEST(stored_name, stops_at_the_room_when_it_has_no_nul)
{
    target::record_buffer out{};
    std::fill(out.begin(), out.end(), byte{'z'});
    out[3] = 0;
    EXPECT_EQ(target::stored_name(out).size(), 3U);
    out[3] = 'z';
    EXPECT_EQ(target::stored_name(out).size(), 36U);
}

}  // namespace
}  // namespace t2w
