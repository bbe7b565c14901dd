// The host layer's rules that are the same on every host, in process: the
// numbers of the code pages users-dump takes by name, the line a handler
// writes as it ends a run, the cause read from a failure's system error,
// which extended attributes a run keeps and what their loss means, and how
// each host's paths split, join and read.
#include "failure.hpp"
#include "failure_words.hpp"
#include "host/command_line.hpp"
#include "host/common/attribute_rules.hpp"
#include "host/common/code_page_names.hpp"
#include "host/common/folder_names.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/failure_cause.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

TEST(handler_lines, open_summary_alike_with_decimal_status)
{
    const signal_summary summary{
        .before_replacement = "b", .before_replacement_created = "bc", .after_replacement = "a"};
    EXPECT_EQ(summary_opening(summary, false, false), "b");
    EXPECT_EQ(summary_opening(summary, false, true), "bc");
    EXPECT_EQ(summary_opening(summary, true, false), "a");
    EXPECT_EQ(summary_opening(summary, true, true), "a");
    struct decimal_case {
        std::uint32_t value;
        std::string_view text;
    };
    // 130: SIGINT's 128 + 2; 3221225786: STATUS_CONTROL_C_EXIT, 0xC000013A.
    constexpr decimal_case cases[] = {
        {0, "0"}, {7, "7"}, {130, "130"}, {3221225786U, "3221225786"}, {4294967295U, "4294967295"},
    };
    for (const auto& c : cases) {
        decimal_digits digits{};
        EXPECT_EQ(in_decimal(c.value, digits), c.text);
    }
}

TEST(failure_causes, held_file_first_then_system_error)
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

// A file too large is, on Windows, one its volume cannot hold, and there is
// no limit of the process to raise; elsewhere it is the shell's ulimit.
TEST(failure_causes, file_too_large_remedy_fits_the_host)
{
#ifdef _WIN32
    constexpr int too_large = 223;  // ERROR_FILE_TOO_LARGE
    constexpr std::string_view remedy = "convert on a volume that holds files of that size (NTFS; "
                                        "FAT32 holds at most 4 GiB), then run again";
#else
    constexpr int too_large = 27;  // EFBIG on Linux
    constexpr std::string_view remedy =
        "raise the file size limit (ulimit -f) or free space on its file system, then run again";
#endif
    const failure f{exit_code::io_error, "Users", "too large", too_large};
    EXPECT_EQ(remedy_words(cause_of(f), users_fate::untouched, host::operator_commands), remedy);
}

// The names of a list as the system gives it, each ended by a NUL; a last
// one without its NUL too.
TEST(extended_attributes, a_list_gives_its_names_in_order)
{
    using namespace std::string_literals;
    EXPECT_TRUE(listed_names("").empty());
    EXPECT_EQ(listed_names("user.comment\0system.posix_acl_access\0"s),
              (std::vector<std::string>{"user.comment", "system.posix_acl_access"}));
    EXPECT_EQ(listed_names("user.a\0user.b"s), (std::vector<std::string>{"user.a", "user.b"}));
}

TEST(extended_attributes, copies_list_and_settable_namespaces)
{
    struct copied_case {
        std::string_view name;
        bool root;
        bool copied;
    };
    constexpr copied_case cases[] = {
        {"user.comment", false, true},
        {"security.selinux", false, true},
        {"system.posix_acl_access", false, true},
        {"trusted.overlay", false, false},
        {"trusted.overlay", true, true},
        {"system.posix_acl_default", true, false},
        {"btrfs.compression", true, false},
        {"user", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attribute_copied(c.name, c.root), c.copied) << c.name << ' ' << c.root;
    }
}

// An access control list as the file system stores it, written out by
// hand: version 2, then for each entry its tag, its permissions and its
// id, little-endian.
const std::vector<byte> full_list{
    0x02, 0x00, 0x00, 0x00,                          // version
    0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // owner rw-
    0x02, 0x00, 0x06, 0x00, 0xE8, 0x03, 0x00, 0x00,  // user 1000 rw-
    0x04, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // owning group r--
    0x08, 0x00, 0x05, 0x00, 0x32, 0x00, 0x00, 0x00,  // group 50 r-x
    0x10, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // mask rwx
    0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // others ---
};
const std::vector<byte> bits_only_list{
    0x02, 0x00, 0x00, 0x00,                          // version
    0x01, 0x00, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // owner rw-
    0x04, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // owning group r--
    0x20, 0x00, 0x04, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,  // others r--
};

std::string named(bool is_user, std::uint32_t id)
{
    return (is_user ? "u" : "g") + std::to_string(id);
}

TEST(extended_attributes, lost_one_said_as_what_it_held)
{
    const std::string acl{access_list_name};
    EXPECT_EQ(attribute_loss(acl, full_list, "Operation not supported", "Users", named),
              "its access control list could not be kept (Operation not supported): the entries "
              "user:u1000:rw-, group:g50:r-x are lost, and only the permission bits now say who "
              "may read and write the new Users");
    EXPECT_EQ(attribute_loss(acl, bits_only_list, "Operation not supported", "Users", named), "");
    EXPECT_EQ(attribute_loss(acl, {}, "Permission denied", "Users", named),
              "its access control list could not be kept (Permission denied); only the "
              "permission bits now say who may read and write the new Users");
    EXPECT_EQ(attribute_loss("user.comment", {}, "No space left on device", "sub/Users", named),
              "its extended attribute user.comment could not be kept (No space left on device); "
              "the new sub/Users is without it");
    EXPECT_EQ(attributes_not_listed("Permission denied", "Users"),
              "its extended attributes could not be listed (Permission denied); the new Users is "
              "without them");
}

TEST(extended_attributes, new_file_without_list_grants_group)
{
    // rw-rwxr-- with the mask rwx becomes rw-r--r--, the owning group's r--.
    EXPECT_EQ(mode_without_list(full_list, 0100674), 0644U);
    EXPECT_EQ(mode_without_list(full_list, 04770), 04740U);
    // Without a mask the group bits are the owning group's already.
    EXPECT_EQ(mode_without_list(bits_only_list, 0644), std::nullopt);
    EXPECT_EQ(mode_without_list({}, 0644), std::nullopt);
}

// A POSIX path: the folder the lookup enters and the name in it, or none
// for a path whose last name is no file's; a folder shown joined to a name.
TEST(folder_names, posix_path_splits_into_folder_and_name)
{
    struct split_case {
        std::string path;
        std::optional<std::string> folder;
        std::string name;
        bool names_folder;
    };
    const std::vector<split_case> cases{
        {"Users", ".", "Users", false},      {"board/Users", "board", "Users", true},
        {"/Users", "/", "Users", true},      {"/srv/bbs/Users", "/srv/bbs", "Users", true},
        {"a//Users", "a/", "Users", true},   {"", std::nullopt, "", false},
        {"board/", std::nullopt, "", false}, {"board/.", std::nullopt, "", false},
        {"..", std::nullopt, "", false},     {"...", ".", "...", false},
    };
    for (const auto& c : cases) {
        const auto parts = split_path(c.path);
        ASSERT_EQ(parts.has_value(), c.folder.has_value()) << c.path;
        if (parts) {
            EXPECT_EQ(parts->folder, *c.folder) << c.path;
            EXPECT_EQ(parts->name, c.name) << c.path;
            EXPECT_EQ(parts->names_folder, c.names_folder) << c.path;
        }
    }
    EXPECT_EQ(joined_path("", "Users~"), "Users~");
    EXPECT_EQ(joined_path("board", "Users~"), "board/Users~");
    EXPECT_EQ(joined_path("board", "/srv/Users"), "/srv/Users");
    EXPECT_EQ(joined_path("board/real", ""), "board/real/");
}

// The names a Windows folder takes, its full paths as the operator writes
// them, and the system's message as a reason.
TEST(folder_names, windows_names_paths_and_messages)
{
    EXPECT_EQ(windows_name_fit(L"Users.~12~", 255), name_fit::fits);
    EXPECT_EQ(windows_name_fit(std::wstring(255, L'x'), 255), name_fit::fits);
    EXPECT_EQ(windows_name_fit(std::wstring(256, L'x'), 255), name_fit::too_long);
    for (const wchar_t c : std::wstring_view{L"<>:\"/\\|?*\x01\x1f"}) {
        EXPECT_EQ(windows_name_fit(std::wstring{L"Users"} + c, 255), name_fit::bad_character)
            << static_cast<int>(c);
    }
    EXPECT_EQ(windows_name_fit(L"Users \x7f\u00e9", 255), name_fit::fits);

    EXPECT_EQ(without_full_path_mark(L"\\\\?\\C:\\bbs\\"), L"C:\\bbs\\");
    EXPECT_EQ(without_full_path_mark(L"\\\\?\\UNC\\server\\share\\"), L"\\\\server\\share\\");
    EXPECT_EQ(without_full_path_mark(L"C:\\bbs\\"), L"C:\\bbs\\");

    EXPECT_EQ(message_as_reason(L"Access is denied.\r\n"), L"Access is denied");
    EXPECT_EQ(message_as_reason(L"The file exists. "), L"The file exists");
    EXPECT_EQ(message_as_reason(L"v1.2"), L"v1.2");
    EXPECT_EQ(message_as_reason(L".\r\n"), L"");
}

}  // namespace
}  // namespace t2w::host
