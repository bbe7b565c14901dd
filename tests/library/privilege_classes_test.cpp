#include "privilege_classes.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace t2w {
namespace {

target::record_buffer classify(const fixture::tolvar_user& user)
{
    const auto buffer = testing::source_buffer(fixture::layout_record(user, 12));
    target::record_buffer out{};
    fill_class_and_flags(buffer, out);
    return out;
}

std::int32_t field_at(const target::record_buffer& r, std::size_t offset)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(r[offset]) |
                                     (static_cast<std::uint32_t>(r[offset + 1]) << 8) |
                                     (static_cast<std::uint32_t>(r[offset + 2]) << 16) |
                                     (static_cast<std::uint32_t>(r[offset + 3]) << 24));
}

struct class_case {
    std::int16_t privilege_class;
    std::int32_t level, first_limit, second_limit, quota;
};

void PrintTo(const class_case& c, std::ostream* os)
{
    *os << "class " << c.privilege_class;
}

class class_table_rows : public ::testing::TestWithParam<class_case> {};

TEST_P(class_table_rows, fill_all_six_fields)
{
    const auto& c = GetParam();
    const auto r = classify({.privilege_class = c.privilege_class});
    EXPECT_EQ(field_at(r, 566), c.level);
    EXPECT_EQ(field_at(r, 626), c.level);
    EXPECT_EQ(field_at(r, 578), c.first_limit);
    EXPECT_EQ(field_at(r, 582), c.second_limit);
    EXPECT_EQ(field_at(r, 614), c.quota);
    EXPECT_EQ(field_at(r, 618), c.quota);
}

INSTANTIATE_TEST_SUITE_P(
    , class_table_rows,
    ::testing::Values(class_case{-2, 5, 15, 5, 1}, class_case{0, 10, 30, 30, 200},
                      class_case{1, 20, 30, 30, 400}, class_case{2, 30, 60, 60, 5000},
                      class_case{3, 40, 90, 90, 5000}, class_case{4, 50, 90, 90, 5000},
                      class_case{5, 60, 1440, 1440, 30000}, class_case{6, 70, 60, 60, 5000},
                      class_case{7, 80, 90, 90, 5500}, class_case{8, 90, 120, 120, 5000},
                      class_case{10, 100, 1440, 1440, 30000},
                      // no row: the default
                      class_case{-1, 10, 30, 30, 200}, class_case{9, 10, 30, 30, 200},
                      class_case{11, 10, 30, 30, 200}, class_case{-3, 10, 30, 30, 200},
                      class_case{-32768, 10, 30, 30, 200}, class_case{32767, 10, 30, 30, 200},
                      class_case{0x0100, 10, 30, 30, 200}),
    [](const auto& case_info) {
        const auto c = case_info.param.privilege_class;
        return c < 0 ? "minus_" + std::to_string(-c) : std::to_string(c);
    });

TEST(privilege_class, is_read_as_signed_16_bit)
{
    // FE FF is -2; 0A 00 is 10.
    fixture::tolvar_user u;
    auto record = fixture::layout_record(u, 12);
    record[140] = 0xFE;
    record[141] = 0xFF;
    target::record_buffer out{};
    fill_class_and_flags(testing::source_buffer(record), out);
    EXPECT_EQ(field_at(out, 566), 5);
    record[140] = 0x0A;
    record[141] = 0x00;
    out = {};
    fill_class_and_flags(testing::source_buffer(record), out);
    EXPECT_EQ(field_at(out, 566), 100);
}

struct flag_case {
    const char* label;
    std::uint8_t mode, byte_135, byte_138;
    std::uint8_t expect_642, expect_644, expect_645, expect_646;
};

void PrintTo(const flag_case& c, std::ostream* os)
{
    *os << c.label;
}

class flag_rules : public ::testing::TestWithParam<flag_case> {};

TEST_P(flag_rules, target_bits)
{
    const auto& c = GetParam();
    const auto r =
        classify({.mode_byte = c.mode, .flags_135 = c.byte_135, .flags_138 = c.byte_138});
    EXPECT_EQ(r[642], c.expect_642);
    EXPECT_EQ(r[643], 0);
    EXPECT_EQ(r[644], c.expect_644);
    EXPECT_EQ(r[645], c.expect_645);
    EXPECT_EQ(r[646], c.expect_646);
}

INSTANTIATE_TEST_SUITE_P(
    , flag_rules,
    ::testing::Values(
        flag_case{"all_zero", 0x00, 0x00, 0x00, 0x2C, 0x80, 0x00, 0x01},
        flag_case{"mode_2_rest_all_ones", 0x02, 0xFF, 0xFF, 0x06, 0x00, 0x81, 0x00},
        flag_case{"mode_1", 0x01, 0x00, 0x00, 0x2F, 0x80, 0x00, 0x01},
        flag_case{"mode_3_is_mode_1", 0x03, 0x00, 0x00, 0x2F, 0x80, 0x00, 0x01},
        flag_case{"mode_high_bits_only", 0xFC, 0x00, 0x00, 0x2C, 0x80, 0x00, 0x01},
        flag_case{"byte_135_bit_0", 0x00, 0x01, 0x00, 0x0C, 0x80, 0x00, 0x01},
        flag_case{"byte_135_bit_1", 0x00, 0x02, 0x00, 0x2C, 0x00, 0x00, 0x01},
        flag_case{"byte_135_bit_4", 0x00, 0x10, 0x00, 0x2C, 0x80, 0x01, 0x01},
        flag_case{"byte_138_bit_3", 0x00, 0x00, 0x08, 0x2C, 0x80, 0x00, 0x00},
        flag_case{"byte_138_bit_4", 0x00, 0x00, 0x10, 0x24, 0x80, 0x00, 0x01},
        flag_case{"byte_138_bit_1_has_no_effect", 0x00, 0x00, 0x02, 0x2C, 0x80, 0x00, 0x01},
        flag_case{"unused_bits_have_no_effect", 0x00, 0xEC, 0xE7, 0x2C, 0x80, 0x00, 0x01}),
    testing::by_label{});

}  // namespace
}  // namespace t2w
