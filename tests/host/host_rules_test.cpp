// The host layer's rules that are the same on every host, in process: the
// numbers of the code pages users-dump takes by name, the line a handler
// writes as it ends a run, and the cause read from a failure's system error.
#include "failure.hpp"
#include "host/common/code_page_names.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/failure_cause.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace t2w::host {
namespace {

struct page_case {
    std::string_view name;
    std::optional<unsigned> code_page;
};

// The numbers are Windows' own for these character sets.
constexpr page_case page_cases[] = {
    {"CP437", 437},
    {"cp850", 850},
    {"IBM866", 866},
    {"windows-1252", 1252},
    {"WINDOWS-1250", 1250},
    {"ISO-8859-1", 28591},
    {"iso8859-15", 28605},
    {"Latin1", 28591},
    {"koi8-r", 20866},
    {"KOI8-U", 21866},
    {"Macintosh", 10000},
    {"US-ASCII", 20127},
    {"ascii", 20127},
    {"utf-8", 65001},
    {"CP64999", 64999},
    {"", std::nullopt},
    {"CP", std::nullopt},
    {"CP0", std::nullopt},
    {"CP65000", std::nullopt},
    {"CP437x", std::nullopt},
    {"CP-437", std::nullopt},
    {"CP+437", std::nullopt},
    {" CP437", std::nullopt},
    {"ISO-8859-", std::nullopt},
    {"UTF8", std::nullopt},
    {"LATIN-1", std::nullopt},
    {"CP99999999999", std::nullopt},
};

TEST(code_page_names, give_the_windows_number_or_none)
{
    for (const auto& c : page_cases) {
        EXPECT_EQ(windows_code_page_of(c.name), c.code_page) << '"' << c.name << '"';
    }
}

TEST(handler_lines, say_what_the_run_has_come_to)
{
    const signal_lines lines{.interrupted = "i",
                             .output_closed = "o",
                             .after_replacement = "r",
                             .interrupted_created = "ic",
                             .output_closed_created = "oc"};
    struct line_case {
        bool replaced, created, output_closed;
        std::string_view line;
    };
    constexpr line_case cases[] = {
        {false, false, false, "i"}, {false, false, true, "o"}, {false, true, false, "ic"},
        {false, true, true, "oc"},  {true, false, false, "r"}, {true, true, true, "r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ending_line(lines, c.replaced, c.created, c.output_closed), c.line) << c.line;
    }
}

TEST(failure_causes, come_from_the_system_error_and_a_held_file_first)
{
#ifdef _WIN32
    constexpr int disk_full = 112;  // ERROR_DISK_FULL
    constexpr int denied = 5;       // ERROR_ACCESS_DENIED
    constexpr failure_cause denied_cause = failure_cause::access_denied;
#else
    constexpr int disk_full = 28;  // ENOSPC on Linux
    constexpr int denied = 13;     // EACCES on Linux
    constexpr failure_cause denied_cause = failure_cause::no_permission;
#endif
    EXPECT_EQ(cause_of(failure{exit_code::io_error, "Users", "full", disk_full}),
              failure_cause::no_space);
    EXPECT_EQ(cause_of(failure{exit_code::cannot_create, "Users", "denied", denied}), denied_cause);
    EXPECT_EQ(cause_of(failure{exit_code::busy, "Users", "held", disk_full}),
              failure_cause::in_use);
    EXPECT_EQ(cause_of(failure{exit_code::io_error, "Users", "other", 0}), failure_cause::none);
    EXPECT_EQ(cause_of(failure{exit_code::io_error, "Users", "other", 1234567}),
              failure_cause::none);
}

}  // namespace
}  // namespace t2w::host
