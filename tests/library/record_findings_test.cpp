#include "record_findings.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace t2w {
namespace {

// What one finding says, as the lint prints it.
struct said {
    std::string key;
    std::string text;

    bool operator==(const said&) const = default;
};

void PrintTo(const said& s, std::ostream* os)
{
    *os << s.key << ": " << s.text;
}

std::vector<said> findings_of(const fixture::bytes& record, unsigned unit)
{
    const auto buffer = testing::source_buffer(record);
    std::vector<said> out;
    const auto found = findings::inspect_record(buffer, static_cast<std::uint32_t>(unit * 20));
    for (const auto& f : found.all()) {
        out.push_back({std::string{findings::kind_key(f.kind)}, findings::describe(f)});
    }
    return out;
}

struct lint_case {
    const char* label;
    fixture::tolvar_user user;
    std::vector<said> expected;
};

// A failing case is named by its label and its user, not by its bytes.
void PrintTo(const lint_case& c, std::ostream* os)
{
    *os << c.label << " (name \"" << c.user.name << "\", class " << c.user.privilege_class << ")";
}

class record_findings_cases : public ::testing::TestWithParam<lint_case> {};

TEST_P(record_findings_cases, found_once)
{
    const auto& c = GetParam();
    EXPECT_EQ(findings_of(fixture::layout_record(c.user, 12), 12), c.expected);
}

const std::string letters36 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";

INSTANTIATE_TEST_SUITE_P(
    , record_findings_cases,
    ::testing::Values(
        lint_case{"clean",
                  {.name = "Ada", .text_36 = letters36.substr(0, 35), .privilege_class = 10},
                  {}},
        lint_case{"class_9",
                  {.name = "Ada", .privilege_class = 9},
                  {{"class_without_row",
                    "privilege class 9 has no row of its own; it gets the default level 10"}}},
        lint_case{"class_minus_1",
                  {.name = "Ada", .privilege_class = -1},
                  {{"class_without_row",
                    "privilege class -1 has no row of its own; it gets the default level 10"}}},
        lint_case{"every_text_full",
                  {.name = letters36,
                   .text_36 = letters36,
                   .text_72 = letters36.substr(0, 21),
                   .text_93 = letters36.substr(0, 19)},
                  {{"text_fills_room", "the name fills its 36 bytes with no NUL"},
                   {"text_fills_room", "the text at 36 fills its 36 bytes with no NUL"},
                   {"text_fills_room", "the text at 72 fills its 21 bytes with no NUL"},
                   {"text_fills_room", "the text at 93 fills its 19 bytes with no NUL"}}},
        lint_case{"text_36_of_35_runs_on",
                  {.name = "Ada", .text_36 = letters36.substr(0, 35), .text_93 = "R"},
                  {{"text_36_runs_on", "the 35-character text at 36 runs into the text at 93"}}},
        lint_case{"text_36_of_34",
                  {.name = "Ada", .text_36 = letters36.substr(0, 34), .text_93 = "R"},
                  {}},
        lint_case{"password_full",
                  {.name = "Ada", .password = "0123456789abcdef"},
                  {{"password_fills_field", "the password fills its 16 bytes with no NUL"}}},
        lint_case{"password_15", {.name = "Ada", .password = "0123456789abcde"}, {}},
        lint_case{"control_bytes",
                  {.name = std::string{"Ad\x1b[2Ja\x7f"}},
                  {{"control_bytes_in_name", "the name holds 2 control bytes, the first at 2"}}},
        lint_case{"high_bytes_are_letters", {.name = "M\x81ller"}, {}}),
    testing::by_label{});

TEST(record_findings, unit_byte_of_a_later_record_that_differs)
{
    auto record = fixture::layout_record({.name = "Ada"}, 12);
    record[161] = 13;
    EXPECT_EQ(
        findings_of(record, 12),
        (std::vector<said>{
            {"unit_differs", "record length unit 13 at 161 differs from the first record's 12"}}));
}

TEST(record_findings, records_below_162_bytes_have_no_unit)
{
    // Unit 8: 160-byte records; byte 161 of the buffer is zero, not a unit.
    EXPECT_EQ(findings_of(fixture::layout_record({.name = "Ada"}, 8), 8), std::vector<said>{});
}

TEST(record_findings, one_record_of_every_kind_at_once)
{
    auto record = fixture::layout_record({.name = "\x01" + letters36,
                                          .text_36 = letters36.substr(0, 35),
                                          .text_93 = "R",
                                          .password = "0123456789abcdef",
                                          .privilege_class = 11},
                                         12);
    record[161] = 9;
    const auto found = findings_of(record, 12);
    std::vector<std::string> keys;
    keys.reserve(found.size());
    for (const auto& f : found) {
        keys.push_back(f.key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"class_without_row", "text_fills_room",
                                              "text_36_runs_on", "password_fills_field",
                                              "unit_differs", "control_bytes_in_name"}));
}

TEST(record_findings, partial_record_at_the_end_of_the_file)
{
    EXPECT_TRUE(findings::inspect_file_end(0, 240).empty());
    const auto found = findings::inspect_file_end(100, 240);
    ASSERT_EQ(found.count, 1U);
    EXPECT_EQ(findings::kind_key(found.all()[0].kind), "partial_record");
    EXPECT_EQ(findings::describe(found.all()[0]),
              "a final partial record: 100 trailing bytes after the last whole 240-byte record");
}

}  // namespace
}  // namespace t2w
