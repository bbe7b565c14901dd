#include "failure.hpp"
#include "record_checks.hpp"
#include "test_streams.hpp"
#include "test_support.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace t2w {
namespace {

using checks::difference;

// A difference as the test compares it: the name copied out of the call.
struct seen_difference {
    difference::kind what;
    std::uint64_t record;
    std::string name;
    std::size_t offset = 0;
    std::string field;

    bool operator==(const seen_difference&) const = default;
};

void PrintTo(const seen_difference& d, std::ostream* os)
{
    static constexpr std::array<const char*, 3> kinds{"differs", "missing", "extra"};
    *os << "record " << d.record << " (" << d.name << ") "
        << kinds.at(static_cast<std::size_t>(d.what)) << " at " << d.offset << " in " << d.field;
}

std::vector<byte> users_of(std::initializer_list<fixture::wendrith_expectation> records)
{
    std::vector<byte> all;
    for (const auto& r : records) {
        const auto bytes = fixture::expected_record(r);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

struct verified {
    std::vector<seen_difference> differences;
    checks::verify_counts counts;
};

verified verify(const fixture::bytes& source_bytes, std::vector<byte> users_bytes)
{
    testing::memory_source source_file{{source_bytes.begin(), source_bytes.end()}};
    testing::memory_source users_file{std::move(users_bytes)};
    source_reader source{source_file, "user.bbs"};
    users_reader users{users_file, "Users"};
    verified out;
    out.counts = checks::verify_conversion(source, users, [&out](const difference& d) {
        out.differences.push_back(
            {d.what, d.record, {d.name.begin(), d.name.end()}, d.offset, std::string{d.field}});
    });
    return out;
}

void expect_counts(const checks::verify_counts& c, std::uint64_t compared, std::uint64_t differing,
                   std::uint64_t missing, std::uint64_t extra, std::uint64_t trailing)
{
    EXPECT_EQ(c.compared, compared);
    EXPECT_EQ(c.differing, differing);
    EXPECT_EQ(c.missing, missing);
    EXPECT_EQ(c.extra, extra);
    EXPECT_EQ(c.trailing, trailing);
}

const auto ann_and_bob = fixture::layout_board({{.name = "Ann"}, {.name = "Bob"}}, 12);

TEST(verify_conversion, the_exact_conversion_has_no_difference)
{
    const auto out =
        verify(ann_and_bob,
               users_of({{.name = "Ann", .user_number = 1}, {.name = "Bob", .user_number = 2}}));
    EXPECT_EQ(out.differences, std::vector<seen_difference>{});
    expect_counts(out.counts, 2, 0, 0, 0, 0);
    EXPECT_TRUE(out.counts.same());
}

TEST(verify_conversion, names_first_difference_and_field)
{
    // Bob numbered 3 instead of 2: the low byte of the number at 531 is the
    // first to differ.  Ann's last byte (1265) lies in no field.
    auto users = users_of({{.name = "Ann", .user_number = 1}, {.name = "Bob", .user_number = 3}});
    users[1265] = 0x5A;
    const auto out = verify(ann_and_bob, std::move(users));
    EXPECT_EQ(out.differences, (std::vector<seen_difference>{
                                   {difference::kind::differs, 1, "Ann", 1265, "unused"},
                                   {difference::kind::differs, 2, "Bob", 531, "user_number"}}));
    expect_counts(out.counts, 2, 2, 0, 0, 0);
    EXPECT_FALSE(out.counts.same());
}

TEST(verify_conversion, record_users_lacks_is_missing)
{
    const auto out = verify(ann_and_bob, users_of({{.name = "Ann", .user_number = 1}}));
    EXPECT_EQ(out.differences,
              (std::vector<seen_difference>{{difference::kind::missing, 2, "Bob", 0, ""}}));
    expect_counts(out.counts, 1, 0, 1, 0, 0);
}

TEST(verify_conversion, record_source_lacks_is_extra)
{
    const auto out = verify(fixture::layout_board({{.name = "Ann"}}, 12),
                            users_of({{.name = "Ann", .user_number = 1},
                                      {.name = "Zed", .user_number = 2},
                                      {.name = "Yul", .user_number = 3}}));
    EXPECT_EQ(out.differences,
              (std::vector<seen_difference>{{difference::kind::extra, 2, "Zed", 0, ""},
                                            {difference::kind::extra, 3, "Yul", 0, ""}}));
    expect_counts(out.counts, 1, 0, 0, 2, 0);
}

TEST(verify_conversion, partial_last_record_is_trailing)
{
    auto users = users_of({{.name = "Ann", .user_number = 1}, {.name = "Bob", .user_number = 2}});
    users.insert(users.end(), 100, byte{0});
    const auto out = verify(ann_and_bob, std::move(users));
    EXPECT_EQ(out.differences, std::vector<seen_difference>{});
    expect_counts(out.counts, 2, 0, 0, 0, 100);
    EXPECT_FALSE(out.counts.same());
}

// A finding as the test compares it.
struct seen_finding {
    std::uint64_t record;
    std::optional<std::string> name;
    findings::finding_kind kind;
    std::int64_t value;
    std::int64_t detail;

    bool operator==(const seen_finding&) const = default;
};

void PrintTo(const seen_finding& f, std::ostream* os)
{
    *os << "record " << f.record << " (" << f.name.value_or("no name") << ") "
        << findings::kind_key(f.kind) << " " << f.value << "/" << f.detail;
}

std::pair<bool, std::vector<seen_finding>> lint(const fixture::bytes& bytes)
{
    testing::memory_source file{{bytes.begin(), bytes.end()}};
    source_reader source{file, "user.bbs"};
    std::vector<seen_finding> seen;
    const bool any = checks::lint_source(source, [&seen](const checks::lint_finding& f) {
        std::optional<std::string> name;
        if (f.name) {
            name.emplace(f.name->begin(), f.name->end());
        }
        seen.push_back({f.record, name, f.finding.kind, f.finding.value, f.finding.detail});
    });
    return {any, seen};
}

TEST(lint_source, a_clean_source_has_no_findings)
{
    const auto [any, seen] = lint(ann_and_bob);
    EXPECT_FALSE(any);
    EXPECT_EQ(seen, std::vector<seen_finding>{});
}

TEST(lint_source, findings_in_record_order_file_end_last)
{
    // Unit 12: 240-byte records.  Bob's class 9 has no row (default level
    // 10); Cy's password fills the 16 bytes at 112; 7 bytes trail.
    auto bytes = fixture::layout_board({{.name = "Ann"},
                                        {.name = "Bob", .privilege_class = 9},
                                        {.name = "Cy", .password = "0123456789abcdef"}},
                                       12);
    bytes.insert(bytes.end(), 7, byte{0x41});
    const auto [any, seen] = lint(bytes);
    using findings::finding_kind;
    EXPECT_TRUE(any);
    EXPECT_EQ(seen, (std::vector<seen_finding>{
                        {2, "Bob", finding_kind::class_without_row, 9, 10},
                        {3, "Cy", finding_kind::password_fills_field, 112, 16},
                        {4, std::nullopt, finding_kind::partial_record, 7, 240},
                    }));
}

// Every front end renders findings through the same lines: the plain one
// with the name escaped for a terminal, the JSON one with the name's bytes
// recoverable, both through the code page.
TEST(lint_output, each_form_and_count_by_kind_in_plain)
{
    const auto page = dump::make_code_page(
        [](byte b) { return b == 0x81 ? std::string{"\xc3\xbc"} : std::string{}; });
    // Unit 12: the name "Gr\x81n\x1b" holds one control byte, at 4.
    const auto bytes = fixture::layout_board({{.name = "Gr\x81n\x1b"}}, 12);
    testing::memory_source file{{bytes.begin(), bytes.end()}};
    source_reader source{file, "user.bbs"};
    std::vector<std::string> plain;
    std::vector<std::string> json;
    std::vector<std::string> no_page;
    findings::tally counted;
    checks::lint_source(source, [&](const checks::lint_finding& f) {
        counted.add(f.finding);
        plain.push_back(checks::lint_output_line(f, checks::lint_form::plain, &page));
        json.push_back(checks::lint_output_line(f, checks::lint_form::json, &page));
        no_page.push_back(checks::lint_output_line(f, checks::lint_form::json, nullptr));
    });
    EXPECT_EQ(plain,
              std::vector<std::string>{
                  "record 1, Gr\xc3\xbcn\\x1b: the name holds 1 control byte, the first at 4\n"});
    EXPECT_EQ(json, std::vector<std::string>{
                        R"({"record":1,"name":"Gr)"
                        "\xc3\xbc"
                        R"(n\u001b","finding":"control_bytes_in_name",)"
                        R"("description":"the name holds 1 control byte, the first at 4"})"
                        "\n"});
    EXPECT_EQ(no_page,
              std::vector<std::string>{
                  R"({"record":1,"name":"Gr\u0081n\u001b","finding":"control_bytes_in_name",)"
                  R"("description":"the name holds 1 control byte, the first at 4"})"
                  "\n"});
    EXPECT_EQ(checks::lint_closing_lines(counted, checks::lint_form::plain),
              (std::vector<std::string>{
                  "class_without_row: 0\n", "text_fills_room: 0\n", "text_36_runs_on: 0\n",
                  "password_fills_field: 0\n", "unit_differs: 0\n", "control_bytes_in_name: 1\n",
                  "partial_record: 0\n", "wendrith_users_file: 0\n", "unit_below_9: 0\n"}));
    EXPECT_EQ(checks::lint_closing_lines(counted, checks::lint_form::json),
              std::vector<std::string>{});
}

// One escaper for both kinds of JSON text: bytes recoverable (\u00XX for
// all but printable ASCII), or text already shown, whose UTF-8 stays.
TEST(json_strings, escape_alike_but_for_the_bytes_from_0x80_up)
{
    const std::string text = "a\"\\\x01\x7f\xc3\xbc";
    EXPECT_EQ(dump::json_string(testing::to_bytes(text)), R"("a\"\\\u0001\u007f\u00c3\u00bc")");
    EXPECT_EQ(dump::json_text(text), "\"a\\\"\\\\\\u0001\\u007f\xc3\xbc\"");
}

}  // namespace
}  // namespace t2w
