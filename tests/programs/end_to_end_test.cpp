// The built program in a scratch directory: exact console bytes and the
// whole Users file.
#include "program_common.hpp"
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string_view>

#include <sys/stat.h>

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

constexpr std::string_view banner =
    "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n";

std::vector<unsigned char> records(std::initializer_list<fixture::wendrith_expectation> list)
{
    std::vector<unsigned char> all;
    for (const auto& r : list) {
        const auto bytes = fixture::expected_record(r);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

std::vector<unsigned char> board_of(const std::vector<fixture::tolvar_user>& users, unsigned unit,
                                    std::size_t cut = 0)
{
    auto board = fixture::layout_board(users, unit);
    board.resize(board.size() - cut);
    return board;
}

// A run over a source and, where given, an old Users and Users~, with its
// exit code, the exact console bytes, a pattern for all of standard error
// and the whole files it must leave.
struct conversion_case {
    const char* label;
    std::vector<unsigned char> source;
    std::optional<std::vector<unsigned char>> old_users;
    std::optional<std::vector<unsigned char>> old_backup;
    std::vector<std::string> arguments;
    // The subfolder of the run's folder that holds the board; empty for the
    // run's folder itself, which then holds nothing else afterwards.
    std::string board;
    // With `users_is_link`, the name of the folder it leads to.
    std::string linked = "linked";
    // Users in the board is a symbolic link to linked/Users, a folder beside
    // the board that holds the old Users and, afterwards, the new one and
    // any backup.
    bool users_is_link = false;
    // Hard links are refused, as on a file system without them; the old
    // Users is then mode 0640, which a copied backup must keep.
    bool links_refused = false;
    int exit_code = 0;
    std::string out;
    // ECMAScript, matched against the whole of standard error; {dir} stands
    // for the run's folder.
    std::string err;
    // The files afterwards; nothing for a file that must not exist.
    std::optional<std::vector<unsigned char>> users;
    std::optional<std::vector<unsigned char>> backup;
    // The board's folder afterwards.
    std::vector<std::string> listing = {"Users", "user.bbs"};
    // Why a Windows build lists the case as skipped; none when it runs there.
    const char* posix_only = nullptr;
};

void PrintTo(const conversion_case& c, std::ostream* os)
{
    *os << c.label;
}

std::string console_of(std::initializer_list<std::string_view> names)
{
    std::string out =
        std::string{banner} + "Num Users = " + std::to_string(names.size()) + "\r\r\n";
    for (const auto name : names) {
        out.append("Converting user = ").append(name).append("\r\r\n");
    }
    return out;
}

std::string escaped_for_regex(const std::string& text)
{
    static const std::regex special{R"([.^$|()\[\]{}*+?\\])"};
    return std::regex_replace(text, special, R"(\$&)");
}

std::string unknown_option(std::string_view option)
{
    return "tolvar2wendrith: unknown option '" + std::string{option} + "'\n" +
           escaped_for_regex(testing::try_help("tolvar2wendrith"));
}

std::string ignored_operand(std::string_view operand)
{
    return "tolvar2wendrith: ignoring '" + std::string{operand} +
           "': the converter reads user\\.bbs in the current folder \\(-C DIR runs it in "
           "another\\)\n";
}

#ifdef _WIN32
const std::string missing_file_text =
    escaped_for_regex(testing::system_message(2));  // ERROR_FILE_NOT_FOUND
#else
const std::string missing_file_text = "No such file or directory";
#endif

const std::vector<unsigned char> old_users(std::size_t{3} * 1266, 0x5A);
const std::vector<unsigned char> old_backup(1266, 0xA5);
const auto one_user = board_of({{.name = "A"}}, 12);
const auto one_record = records({{.name = "A"}});

// One record of each kind worth a look, and one with two kinds, and one
// that has two texts filling their rooms (counted once); record 5 gets a
// unit byte of its own below.
const std::vector<fixture::tolvar_user> odd_users{
    {.name = "Plain"},
    {.name = "Nine", .privilege_class = 9},
    {.name = std::string(36, 'N'), .text_36 = std::string(36, 'T'), .password = "ABCDEFGHIJKLMNOP"},
    {.name = "Runs", .text_36 = std::string(35, 'R'), .text_93 = "Mac"},
    {.name = "Unit"},
    {.name = "Minus", .text_72 = std::string(21, 'P'), .privilege_class = -1},
    {.name = "Pass", .password = "0123456789abcdef"},
    {.name = "Tab\tMan"},
};

std::vector<unsigned char> odd_board()
{
    auto board = fixture::layout_board(odd_users, 12);
    board[(4 * 240) + 161] = 13;
    return board;
}

// Worked out by hand: the 36th byte of the text at 36 lands on 287, where
// the empty text at 93 puts its NUL; the digests are those of the capital
// letters, the reversed one plus 16.
const auto odd_records = records(
    {{.name = "Plain", .user_number = 1},
     {.name = "Nine", .user_number = 2},
     {.name = std::string(36, 'N'),
      .text_252 = std::string(35, 'T'),
      .user_number = 3,
      .password_digest = 0x1F1700B2,
      .reversed_password_digest = 0x99BCDE00},
     {.name = "Runs", .text_252 = std::string(35, 'R'), .text_287 = "Mac", .user_number = 4},
     {.name = "Unit", .user_number = 5},
     {.name = "Minus", .text_36 = std::string(21, 'P'), .user_number = 6},
     {.name = "Pass",
      .user_number = 7,
      .password_digest = 0x67C3C84A,
      .reversed_password_digest = 0x644C5C5E},
     {.name = "Tab\tMan", .user_number = 8}});

const conversion_case conversion_cases[] = {
    {.label = "several_users_in_order",
     .source = board_of({{.name = "Ann", .text_36 = "Oslo", .privilege_class = 2},
                         {.name = "Bob", .password = "abc"},
                         {.name = "Cy", .text_93 = "Mac", .mode_byte = 1}},
                        12),
     .out = console_of({"Ann", "Bob", "Cy"}),
     // The digest of "cba", 0xB1F649F5, plus the length 3 goes to 1184.
     .users = records({{.name = "Ann",
                        .text_252 = "Oslo",
                        .user_number = 1,
                        .access_level = 30,
                        .first_time_limit = 60,
                        .second_time_limit = 60,
                        .quota = 5000},
                       {.name = "Bob",
                        .user_number = 2,
                        .password_digest = 0x5C7CFCB7,
                        .reversed_password_digest = 0xB1F649F8},
                       {.name = "Cy", .text_287 = "Mac", .user_number = 3, .flags_642 = 0x2F}})},
    // 3.5 records of 200 bytes: the half record is not converted, and said.
    {.label = "final_half_record_not_converted",
     .source = board_of({{.name = "A"}, {.name = "B"}, {.name = "C"}, {.name = "D"}}, 10, 100),
     .out = console_of({"A", "B", "C"}),
     .err = "tolvar2wendrith: user\\.bbs: the last 100 bytes are not a whole 200-byte record and "
            "were not converted\n",
     .users = records({{.name = "A", .user_number = 1},
                       {.name = "B", .user_number = 2},
                       {.name = "C", .user_number = 3}})},
    // 170 bytes of 200-byte records: a damaged file, not an empty board.
    {.label = "source_shorter_than_one_record",
     .source = board_of({{.name = "A"}}, 10, 30),
     .old_users = old_users,
     .exit_code = 65,
     .out = std::string{banner} + "Num Users = 0\r\r\n",
     .err = "tolvar2wendrith: user\\.bbs: 170 bytes hold no whole record of 200 bytes; Users is "
            "left as it was\n",
     .users = old_users},
    {.label = "short_source_without_users",
     .source = board_of({{.name = "A"}}, 10, 30),
     .old_backup = old_backup,
     .arguments = {"--backup"},
     .exit_code = 65,
     .out = std::string{banner} + "Num Users = 0\r\r\n",
     .err = "tolvar2wendrith: user\\.bbs: 170 bytes hold no whole record of 200 bytes; an empty "
            "Users was created, where there was none\n",
     .users = std::vector<unsigned char>{},
     .backup = old_backup,
     .listing = {"Users", "Users~", "user.bbs"}},
    {.label = "no_stale_bytes_of_a_larger_old_file",
     .source = board_of({{.name = "Solo"}}, 12),
     .old_users = old_users,
     .out = console_of({"Solo"}),
     .users = records({{.name = "Solo"}})},

    // Unknown options end the run before any file is opened.
    {.label = "unknown_long_option",
     .source = one_user,
     .old_users = old_users,
     .arguments = {"--check"},
     .exit_code = 64,
     .err = unknown_option("--check"),
     .users = old_users},
    {.label = "unknown_short_option",
     .source = one_user,
     .arguments = {"-q"},
     .exit_code = 64,
     .err = unknown_option("-q"),
     .listing = {"user.bbs"}},
    {.label = "misspelt_help",
     .source = one_user,
     .arguments = {"--helpp"},
     .exit_code = 64,
     .err = unknown_option("--helpp"),
     .listing = {"user.bbs"}},
    {.label = "unknown_option_after_an_operand",
     .source = one_user,
     .arguments = {"board", "--quiet"},
     .exit_code = 64,
     .err = unknown_option("--quiet"),
     .listing = {"user.bbs"}},
    {.label = "unknown_letter_in_a_bundle",
     .source = one_user,
     .arguments = {"-bx"},
     .exit_code = 64,
     .err = "tolvar2wendrith: unknown option '-x' in '-bx'\n" +
            escaped_for_regex(testing::try_help("tolvar2wendrith")),
     .listing = {"user.bbs"}},
    {.label = "directory_option_without_a_directory",
     .source = one_user,
     .arguments = {"-C"},
     .exit_code = 64,
     .err = "tolvar2wendrith: option '-C' needs a directory\n" +
            escaped_for_regex(testing::try_help("tolvar2wendrith")),
     .listing = {"user.bbs"}},

    // Operands are ignored, each with its warning.
    {.label = "help_after_the_end_of_options_converts",
     .source = one_user,
     .arguments = {"--", "--help"},
     .out = console_of({"A"}),
     .err = ignored_operand("--help"),
     .users = one_record},
    {.label = "operands_are_ignored_out_loud",
     .source = one_user,
     .arguments = {"/srv/board", "-", "--", "-v"},
     .out = console_of({"A"}),
     .err = ignored_operand("/srv/board") + ignored_operand("-") + ignored_operand("-v"),
     .users = one_record,
     .posix_only = "a word beginning with / is a switch on Windows"},

    // -C: the board is converted where it is; the run's folder holds
    // nothing but it.
    {.label = "directory_option",
     .source = one_user,
     .old_users = old_users,
     .arguments = {"-C", "board"},
     .board = "board",
     .out = console_of({"A"}),
     .users = one_record},
    {.label = "directory_long_option_and_bundle",
     .source = one_user,
     .arguments = {"--directory=srv", "-bvCboard"},
     .board = "srv/board",
     .out = console_of({"A"}),
     .err = "tolvar2wendrith: 1 user converted from user\\.bbs \\(records of 240 bytes\\)\n"
            "tolvar2wendrith: 1266 bytes written; Users created\n",
     .users = one_record},
    {.label = "directory_that_is_missing",
     .source = one_user,
     .arguments = {"-C", "missing"},
     .exit_code = 66,
     .err = "tolvar2wendrith: missing: cannot change to this directory: " + missing_file_text +
            "; Users is left as it was\n",
     .listing = {"user.bbs"}},

    // --backup: the replaced Users is kept as Users~ beside it.
    {.label = "backup_of_the_old_users",
     .source = one_user,
     .old_users = old_users,
     .arguments = {"--backup"},
     .out = console_of({"A"}),
     .users = one_record,
     .backup = old_users,
     .listing = {"Users", "Users~", "user.bbs"}},
    {.label = "backup_replaces_an_old_backup",
     .source = one_user,
     .old_users = old_users,
     .old_backup = old_backup,
     .arguments = {"-b"},
     .out = console_of({"A"}),
     .users = one_record,
     .backup = old_users,
     .listing = {"Users", "Users~", "user.bbs"}},
    {.label = "backup_is_a_copy_when_links_are_refused",
     .source = one_user,
     .old_users = old_users,
     .old_backup = old_backup,
     .arguments = {"--backup"},
     .links_refused = true,
     .out = console_of({"A"}),
     .users = one_record,
     .backup = old_users,
     .listing = {"Users", "Users~", "user.bbs"}},
    {.label = "no_backup_of_a_users_this_run_created",
     .source = one_user,
     .arguments = {"--backup"},
     .out = console_of({"A"}),
     .users = one_record},
    {.label = "backup_beside_the_file_a_link_points_at",
     .source = one_user,
     .old_users = old_users,
     .arguments = {"-bv"},
     .users_is_link = true,
     .out = console_of({"A"}),
     .err = "tolvar2wendrith: 1 user converted from user\\.bbs \\(records of 240 bytes\\)\n"
            "tolvar2wendrith: 1266 bytes written; linked/Users replaced\n"
            "tolvar2wendrith: the replaced Users kept as linked/Users~\n",
     .users = one_record,
     .backup = old_users,
     .listing = {"Users", "linked", "user.bbs"}},
#ifndef _WIN32
    // A folder on the way named to drive a terminal cannot: -v shows its
    // ESC, BEL and eight-bit CSI escaped.
    {.label = "verbose_escapes_a_link_target",
     .source = one_user,
     .old_users = old_users,
     .arguments = {"-bv"},
     .linked = "l\x1b]0;t\x07\x9b",
     .users_is_link = true,
     .out = console_of({"A"}),
     .err = "tolvar2wendrith: 1 user converted from user\\.bbs \\(records of 240 bytes\\)\n"
            "tolvar2wendrith: 1266 bytes written; l\\\\x1b\\]0;t\\\\x07\\\\x9b/Users replaced\n"
            "tolvar2wendrith: the replaced Users kept as l\\\\x1b\\]0;t\\\\x07\\\\x9b/Users~\n",
     .users = one_record,
     .backup = old_users,
     .listing = {"Users", "l\x1b]0;t\x07\x9b", "user.bbs"}},
#endif
    // A path the operator typed is echoed as typed, backslashes and all.
    {.label = "operand_echoed_as_typed",
     .source = one_user,
     .arguments = {"C:\\BBS\\user.bbs"},
     .out = console_of({"A"}),
     .err = ignored_operand("C:\\\\BBS\\\\user\\.bbs"),
     .users = one_record},
#ifdef _WIN32
    {.label = "typed_windows_path_as_typed",
     .source = one_user,
     .arguments = {"-C", "Z:\\tmp\\nonexist-t2w"},
     .exit_code = 66,
     .err = "tolvar2wendrith: Z:\\\\tmp\\\\nonexist-t2w: cannot change to this directory: " +
            escaped_for_regex(testing::system_message(2)) + "; Users is left as it was\n",
     .listing = {"user.bbs"}},
#endif

    // --verbose: the summary, with the records worth a look by number.
    {.label = "verbose_names_the_records_worth_a_look",
     .source = odd_board(),
     .arguments = {"--verbose"},
     .out = console_of(
         {"Plain", "Nine", std::string(36, 'N'), "Runs", "Unit", "Minus", "Pass", "Tab\tMan"}),
     .err = "tolvar2wendrith: 8 users converted from user\\.bbs \\(records of 240 bytes\\)\n"
            "tolvar2wendrith: 10128 bytes written; Users created\n"
            "tolvar2wendrith: 2 records with a class that has no row \\(given level 10\\): 2, 6\n"
            "tolvar2wendrith: 2 records with a text that fills its room with no NUL: 3, 6\n"
            "tolvar2wendrith: 1 record with a 35-character text at 36 running into 93: 4\n"
            "tolvar2wendrith: 2 records with a 16-byte password with no NUL: 3, 7\n"
            "tolvar2wendrith: 1 record whose unit byte at 161 differs from record 1's: 5\n"
            "tolvar2wendrith: 1 record with control bytes in the name: 8\n",
     .users = odd_records},
    {.label = "verbose_shows_five_record_numbers",
     .source = board_of(std::vector<fixture::tolvar_user>(7, {.name = "E", .privilege_class = 11}),
                        12, 7),
     .old_users = old_users,
     .arguments = {"-v"},
     .out = console_of({"E", "E", "E", "E", "E", "E"}),
     .err = "tolvar2wendrith: user\\.bbs: the last 233 bytes are not a whole 240-byte record and "
            "were not converted\n"
            "tolvar2wendrith: 6 users converted from user\\.bbs \\(records of 240 bytes\\)\n"
            "tolvar2wendrith: 7596 bytes written; Users replaced\n"
            "tolvar2wendrith: the replaced Users not kept \\(-b keeps it as Users~\\)\n"
            "tolvar2wendrith: 6 records with a class that has no row \\(given level 10\\):\n"
            "tolvar2wendrith:   1, 2, 3, 4, 5 and 1 more\n",
     .users = records({{.name = "E", .user_number = 1},
                       {.name = "E", .user_number = 2},
                       {.name = "E", .user_number = 3},
                       {.name = "E", .user_number = 4},
                       {.name = "E", .user_number = 5},
                       {.name = "E", .user_number = 6}})},
};

class conversion : public ::testing::TestWithParam<conversion_case> {};

std::string replaced_all(std::string text, std::string_view from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST_P(conversion, bytes)
{
    const auto& c = GetParam();
#ifdef _WIN32
    if (c.posix_only != nullptr) {
        GTEST_SKIP() << "POSIX-only: " << c.posix_only;
    }
    if (c.users_is_link) {
        GTEST_SKIP() << "POSIX-only: symbolic links";
    }
    if (c.links_refused) {
        GTEST_SKIP() << "POSIX-only: refusing hard links with LD_PRELOAD";
    }
#endif
    if (c.links_refused) {
        if (const auto reason =
                testing::emulated_skip("a statically linked program loads no preloaded library");
            !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }
    testing::scratch_dir dir;
    const auto run_dir = fs::canonical(dir.path());
    const auto board_dir = run_dir / c.board;
    const auto files_dir = c.users_is_link ? run_dir / c.linked : board_dir;
    fs::create_directories(files_dir);
    fs::create_directories(board_dir);
    write_file(board_dir / "user.bbs", c.source);
    if (c.users_is_link) {
        fs::create_symlink(fs::path{c.linked} / "Users", board_dir / "Users");
    }
    if (c.old_users) {
        write_file(files_dir / "Users", *c.old_users);
    }
    if (c.old_backup) {
        write_file(files_dir / "Users~", *c.old_backup);
    }
    struct stat old_status {};
    if (c.old_users) {
#ifndef _WIN32
        if (c.links_refused) {
            ASSERT_EQ(::chmod((files_dir / "Users").c_str(), 0640), 0);
        }
#endif
        ASSERT_EQ(::stat((files_dir / "Users").string().c_str(), &old_status), 0);
    }

    testing::run_options options{.arguments = c.arguments};
#ifndef _WIN32
    if (c.links_refused) {
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        // The sanitizer runtime must come first among the libraries unless
        // told otherwise.
        options.wrapper = {"env", std::string{"LD_PRELOAD="} + T2W_REFUSE_LINKS,
                           std::string{"ASAN_OPTIONS="} + (sanitizer ? sanitizer : "") +
                               ":verify_asan_link_order=0"};
    }
#endif
    const auto result = testing::run_program(run_dir, options);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_TRUE(std::regex_match(
        result.err, std::regex{replaced_all(c.err, "{dir}", escaped_for_regex(run_dir.string()))}))
        << result.err;

    EXPECT_EQ(read_file(board_dir / "user.bbs"), c.source);
    const auto check = [](const fs::path& path, const auto& expected) {
        if (expected) {
            EXPECT_EQ(read_file(path), *expected) << path;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
        }
    };
    check(files_dir / "Users", c.users);
    check(files_dir / "Users~", c.backup);
    // A backup of the old Users is that very file under its second name,
    // or, where links are refused, a copy with its permission bits.  (The
    // C library of Windows gives every file the inode number 0.)
    struct stat backup_status {};
    if (c.backup && c.old_users &&
        ::stat((files_dir / "Users~").string().c_str(), &backup_status) == 0) {
        EXPECT_EQ(backup_status.st_ino == old_status.st_ino, !c.links_refused);
        EXPECT_EQ(backup_status.st_mode, old_status.st_mode);
    }
    EXPECT_EQ(testing::listing(board_dir), c.listing);
    if (c.users_is_link) {
        EXPECT_TRUE(fs::is_symlink(board_dir / "Users"));
        EXPECT_EQ(testing::listing(files_dir), (std::vector<std::string>{"Users", "Users~"}));
    }
    if (!c.board.empty()) {
        const auto top = fs::path{c.board}.begin()->string();
        EXPECT_EQ(testing::listing(run_dir), std::vector<std::string>{top});
    }
}

INSTANTIATE_TEST_SUITE_P(, conversion, ::testing::ValuesIn(conversion_cases), testing::by_label{});

// Runs one after the other in one folder, each converting a board of its
// own ("Run 1", "Run 2", ...) over an old Users of `old_users`, with the
// backup options and environment of the run: exactly these files must be
// left, with these bytes.
struct backup_run {
    std::vector<std::string> arguments;
    const char* version_control = nullptr;  // VERSION_CONTROL; unset when null
    const char* suffix = nullptr;           // SIMPLE_BACKUP_SUFFIX; unset when null
};

struct backup_series_case {
    const char* label;
    std::vector<backup_run> runs;
    // Each file afterwards: 0 for the old Users, k for run k's records.
    std::vector<std::pair<std::string, int>> files;
    // Standard error of the last run, exactly.
    std::string last_err;
    int last_exit = 0;
};

void PrintTo(const backup_series_case& c, std::ostream* os)
{
    *os << c.label;
}

void set_environment(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value == nullptr ? "" : value);
#else
    if (value == nullptr) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value, 1);
    }
#endif
}

std::string run_name(int run)
{
    return "Run " + std::to_string(run);
}

// A clean board: no kind of finding has a line.
const std::string verbose_tail;

std::string verbose_of(const std::string& kept)
{
    return "tolvar2wendrith: 1 user converted from user.bbs (records of 240 bytes)\n"
           "tolvar2wendrith: 1266 bytes written; Users replaced\n"
           "tolvar2wendrith: " +
           kept + "\n";
}

const backup_series_case backup_series_cases[] = {
    {.label = "numbered_three_runs",
     .runs = {{{"--backup=numbered"}}, {{"--backup=numbered"}}, {{"--backup=t", "-v"}}},
     .files = {{"Users", 3}, {"Users.~1~", 0}, {"Users.~2~", 1}, {"Users.~3~", 2}},
     .last_err = verbose_of("the replaced Users kept as Users.~3~")},
    {.label = "simple_three_runs",
     .runs = {{{"--backup=simple"}}, {{"--backup=never"}}, {{"--backup=simple", "-v"}}},
     .files = {{"Users", 3}, {"Users~", 2}},
     .last_err = verbose_of("the replaced Users kept as Users~ (in place of the earlier one)")},
    // -b is existing: simple until a numbered backup exists.
    {.label = "existing_two_runs_without_numbers",
     .runs = {{{"-b"}}, {{"--backup=existing"}}},
     .files = {{"Users", 2}, {"Users~", 1}}},
    {.label = "existing_after_a_numbered_run",
     .runs = {{{"--backup=numbered"}}, {{"--backup=nil"}}, {{"-b"}}},
     .files = {{"Users", 3}, {"Users.~1~", 0}, {"Users.~2~", 1}, {"Users.~3~", 2}}},
    {.label = "none_keeps_no_backup",
     .runs = {{{"--backup=none"}}, {{"--backup=off"}}},
     .files = {{"Users", 2}}},
    {.label = "version_control_sets_the_default",
     .runs = {{{"-b"}, "numbered"}, {{"--backup"}, "t"}},
     .files = {{"Users", 2}, {"Users.~1~", 0}, {"Users.~2~", 1}}},
    {.label = "backup_word_over_version_control",
     .runs = {{{"--backup=simple"}, "numbered"}, {{"--backup=simple"}, "numbered"}},
     .files = {{"Users", 2}, {"Users~", 1}}},
    {.label = "version_control_none_keeps_no_backup",
     .runs = {{{"-b"}, "none"}},
     .files = {{"Users", 1}}},
    // VERSION_CONTROL is read only when a backup is asked for.
    {.label = "version_control_without_backup", .runs = {{{}, "bogus"}}, .files = {{"Users", 1}}},
    {.label = "suffix_option",
     .runs = {{{"-S", ".orig"}}, {{"--suffix=.orig", "-v"}}},
     .files = {{"Users", 2}, {"Users.orig", 1}},
     .last_err = verbose_of("the replaced Users kept as Users.orig (in place of the earlier one)")},
    {.label = "suffix_from_the_environment",
     .runs = {{{"-b"}, nullptr, ".bak"}, {{"-S", ".old"}, nullptr, ".bak"}},
     .files = {{"Users", 2}, {"Users.bak", 0}, {"Users.old", 1}}},
    {.label = "suffix_naming_another_folder",
     .runs = {{{"-S", "/../x"}}},
     .files = {{"Users", 1}, {"Users~", 0}}},
    {.label = "invalid_backup_word",
     .runs = {{{"--backup=always"}}},
     .files = {{"Users", 0}},
     .last_err = "tolvar2wendrith: invalid argument 'always' for '--backup'; valid words are "
                 "'none', 'off', 'simple', 'never', 'existing', 'nil', 'numbered', 't'\n" +
                 testing::try_help("tolvar2wendrith"),
     .last_exit = 64},
    {.label = "ambiguous_version_control",
     .runs = {{{"-b"}, "n"}},
     .files = {{"Users", 0}},
     // Spelled as the host's shell writes a variable.
     .last_err = std::string{"tolvar2wendrith: ambiguous argument 'n' for '"} +
#ifdef _WIN32
                 "%VERSION_CONTROL%" +
#else
                 "$VERSION_CONTROL" +
#endif
                 "'; valid words are "
                 "'none', 'off', 'simple', 'never', 'existing', 'nil', 'numbered', 't'\n" +
                 testing::try_help("tolvar2wendrith"),
     .last_exit = 64},
};

class backup_series : public ::testing::TestWithParam<backup_series_case> {};

TEST_P(backup_series, files)
{
    const auto& c = GetParam();
    testing::scratch_dir dir;
    write_file(dir.path() / "Users", old_users);
    testing::run_result last;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        const int run = static_cast<int>(i) + 1;
        write_file(dir.path() / "user.bbs", board_of({{.name = run_name(run)}}, 12));
        set_environment("VERSION_CONTROL", c.runs[i].version_control);
        set_environment("SIMPLE_BACKUP_SUFFIX", c.runs[i].suffix);
        last = testing::run_program(dir.path(), {.arguments = c.runs[i].arguments});
        if (i + 1 < c.runs.size()) {
            EXPECT_EQ(last.exit_code, 0) << "run " << run << ": " << last.err;
        }
    }
    set_environment("VERSION_CONTROL", nullptr);
    set_environment("SIMPLE_BACKUP_SUFFIX", nullptr);
    EXPECT_EQ(last.exit_code, c.last_exit);
    if (c.last_err.empty()) {
        EXPECT_EQ(last.err, "");
    } else {
        EXPECT_TRUE(std::regex_match(last.err, std::regex{escaped_for_regex(c.last_err) +
                                                          (c.last_exit == 0 ? verbose_tail : "")}))
            << last.err;
    }
    std::vector<std::string> expected_names{"user.bbs"};
    for (const auto& [name, contents] : c.files) {
        expected_names.push_back(name);
        const auto expected = contents == 0 ? old_users : records({{.name = run_name(contents)}});
        EXPECT_EQ(read_file(dir.path() / name), expected) << name;
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(testing::listing(dir.path()), expected_names);
}

INSTANTIATE_TEST_SUITE_P(, backup_series, ::testing::ValuesIn(backup_series_cases),
                         testing::by_label{});

// A run without user.bbs leaves an empty Users; the next run, with -bv,
// keeps it and says that it is empty.
TEST(end_to_end, verbose_says_the_replaced_users_was_empty)
{
    testing::scratch_dir dir;
    EXPECT_EQ(testing::run_program(dir.path()).exit_code, 66);
    ASSERT_EQ(read_file(dir.path() / "Users"), std::vector<unsigned char>{});
    write_file(dir.path() / "user.bbs", board_of({{.name = run_name(1)}}, 12));
    const auto result = testing::run_program(dir.path(), {.arguments = {"-bv"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "tolvar2wendrith: 1 user converted from user.bbs (records of 240 bytes)\n"
                          "tolvar2wendrith: 1266 bytes written; Users replaced\n"
                          "tolvar2wendrith: the replaced Users, an empty file, kept as Users~\n");
    EXPECT_EQ(read_file(dir.path() / "Users~"), std::vector<unsigned char>{});
    EXPECT_EQ(read_file(dir.path() / "Users"), records({{.name = run_name(1)}}));
    EXPECT_EQ(testing::listing(dir.path()),
              (std::vector<std::string>{"Users", "Users~", "user.bbs"}));
}

// The file layer reads through a 64 KiB buffer: records of every length
// must come out right across its refills, long ones read in part.
class record_lengths : public ::testing::TestWithParam<unsigned> {};

TEST_P(record_lengths, convert_across_refills)
{
    const unsigned unit = GetParam();
    std::vector<fixture::tolvar_user> users;
    std::vector<unsigned char> expected;
    std::string console = std::string{banner} + "Num Users = 400\r\r\n";
    for (std::uint16_t n = 1; n <= 400; ++n) {
        const auto name = "User " + std::to_string(n);
        users.push_back({.name = name, .number_178 = n});
        const auto record =
            fixture::expected_record({.name = name, .user_number = n, .number_678 = n});
        expected.insert(expected.end(), record.begin(), record.end());
        console += "Converting user = " + name + "\r\r\n";
    }
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", fixture::layout_board(users, unit));
    const auto result = testing::run_program(dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, console);
    EXPECT_EQ(read_file(dir.path() / "Users"), expected);
}

INSTANTIATE_TEST_SUITE_P(, record_lengths, ::testing::Values(9U, 12U, 13U, 100U, 255U));

// The -v summary fits an 80-column terminal also with five-digit record
// numbers: those that would pass the 80th column go on a line of their own.
TEST(end_to_end, verbose_summary_fits_80_columns)
{
    std::vector<fixture::tolvar_user> users(10006, {.name = "U"});
    for (std::size_t i = 10000; i < users.size(); ++i) {
        users[i].privilege_class = 11;
        users[i].text_36 = std::string(36, 'C');
    }
    testing::scratch_dir dir;
    write_file(dir.path() / "user.bbs", board_of(users, 12));
    const auto result = testing::run_program(dir.path(), {.arguments = {"-v"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err,
              "tolvar2wendrith: 10006 users converted from user.bbs (records of 240 bytes)\n"
              "tolvar2wendrith: 12667596 bytes written; Users created\n"
              "tolvar2wendrith: 6 records with a class that has no row (given level 10):\n"
              "tolvar2wendrith:   10001, 10002, 10003, 10004, 10005 and 1 more\n"
              "tolvar2wendrith: 6 records with a text that fills its room with no NUL:\n"
              "tolvar2wendrith:   10001, 10002, 10003, 10004, 10005 and 1 more\n");
    std::size_t at = 0;
    for (std::size_t end; (end = result.err.find('\n', at)) != std::string::npos; at = end + 1) {
        EXPECT_LE(end - at, 80U) << result.err.substr(at, end - at);
    }
}

// The help names the exits of an interrupted run as the host ends it: by
// signal on POSIX, by Windows' own code for Ctrl+C and Ctrl+Break.
TEST(end_to_end, help_names_the_host_s_interrupted_exit)
{
    testing::scratch_dir dir;
    const auto help = testing::run_program(dir.path(), {.arguments = {"--help"}}).out;
#ifdef _WIN32
    EXPECT_NE(help.find("3221225786 (0xC000013A)  ended by Ctrl+C, Ctrl+Break"), std::string::npos);
    for (const char* posix : {"SIGINT", "SIGTERM", "128+N", "130", "143"}) {
        EXPECT_EQ(help.find(posix), std::string::npos) << posix;
    }
    // The variables as cmd writes them.
    EXPECT_NE(help.find("(else\n                         %VERSION_CONTROL%, else existing)"),
              std::string::npos);
    EXPECT_NE(help.find("(else\n                         %SIMPLE_BACKUP_SUFFIX%, else ~)"),
              std::string::npos);
#else
    EXPECT_NE(help.find("128+N  ended by signal N (130 SIGINT, 141 SIGPIPE, 143 SIGTERM)"),
              std::string::npos);
    EXPECT_EQ(help.find("Ctrl+C"), std::string::npos);
#endif
    // Every line within 80 columns, and the descriptions of the options in
    // one column: where the first line of each starts, its continuations do.
    std::size_t at = 0;
    for (std::size_t end; (end = help.find('\n', at)) != std::string::npos; at = end + 1) {
        const auto line = help.substr(at, end - at);
        EXPECT_LE(line.size(), 80U) << line;
        if (const auto gap = line.find("  ", 2);
            line.starts_with("  -") && gap != std::string::npos) {
            EXPECT_EQ(line.find_first_not_of(' ', gap), 25U) << line;
        }
        // Continuations start in the same column; the words of the backup
        // control's table further in.
        if (line.starts_with(std::string(25, ' '))) {
            EXPECT_NE(line.find_first_not_of(' '), 26U) << line;
        }
    }
}

TEST(end_to_end, help_and_version_touch_no_file)
{
    for (const std::string option : {"--help", "-h", "--version"}) {
        testing::scratch_dir dir;
        write_file(dir.path() / "user.bbs", fixture::layout_board({{.name = "A"}}, 12));
        write_file(dir.path() / "Users", {1, 2, 3});
        const auto result = testing::run_program(dir.path(), {.arguments = {"extra", option}});
        EXPECT_EQ(result.exit_code, 0) << option;
        EXPECT_EQ(result.out.find("Really"), std::string::npos) << option;
        EXPECT_EQ(read_file(dir.path() / "Users"), (std::vector<unsigned char>{1, 2, 3})) << option;
        if (option == "--version") {
            EXPECT_EQ(result.out.rfind("tolvar2wendrith ", 0), 0U);
        } else {
            EXPECT_NE(result.out.find("74"), std::string::npos);
        }
    }
}

// Windows' own switches: "/?" and "-?" show the help and any other word
// beginning with '/' is refused, in both programs, before any file is
// touched; on POSIX the same words are what they always were.
TEST(end_to_end, host_switches)
{
    struct expectation {
        std::string program;  // the converter when empty
        std::string word;
        // Standard output starts with this; standard error is exactly `err`.
        std::string out_start;
        std::string err;
        int exit_code;
        bool converts = false;
    };
    const std::string converter_usage = "Usage: tolvar2wendrith [-b";
    const std::string dump_usage = "Usage: users-dump [--json";
    const std::string dump = testing::users_dump_path();
    const std::string try_help = testing::try_help("tolvar2wendrith");
    const std::string try_dump_help = testing::try_help("users-dump");
    const expectation cases[] = {
#ifdef _WIN32
        {"", "/?", converter_usage, "", 0},
        {"", "-?", converter_usage, "", 0},
        {"", "/x", "", "tolvar2wendrith: unknown option '/x'\n" + try_help, 64},
        {"", "/", "", "tolvar2wendrith: unknown option '/'\n" + try_help, 64},
        {dump, "/?", dump_usage, "", 0},
        {dump, "-?", dump_usage, "", 0},
        {dump, "/x", "", "users-dump: unknown option '/x'\n" + try_dump_help, 64},
#else
        {"", "/?", std::string{banner},
         "tolvar2wendrith: ignoring '/?': the converter reads "
         "user.bbs in the current folder (-C DIR runs it in another)\n",
         0, true},
        {"", "-?", "", "tolvar2wendrith: unknown option '-?'\n" + try_help, 64},
        {dump, "-?", "", "users-dump: unknown option '-?'\n" + try_dump_help, 64},
#endif
    };
    for (const auto& c : cases) {
        testing::scratch_dir dir;
        const auto board = fixture::layout_board({{.name = "A"}}, 12);
        write_file(dir.path() / "user.bbs", board);
        write_file(dir.path() / "Users", {1, 2, 3});
        const auto result =
            testing::run_program(dir.path(), {.arguments = {c.word}, .program = c.program});
        const auto label = (c.program.empty() ? "tolvar2wendrith " : "users-dump ") + c.word;
        EXPECT_EQ(result.exit_code, c.exit_code) << label;
        EXPECT_EQ(result.out.rfind(c.out_start, 0), 0U) << label << ": " << result.out;
        EXPECT_EQ(result.err, c.err) << label;
        EXPECT_EQ(read_file(dir.path() / "user.bbs"), board) << label;
        const std::vector<unsigned char> untouched{1, 2, 3};
        EXPECT_EQ(read_file(dir.path() / "Users"), c.converts ? one_record : untouched) << label;
        EXPECT_EQ(testing::listing(dir.path()), (std::vector<std::string>{"Users", "user.bbs"}))
            << label;
    }
}

// A refused command line on standard error: the program's name, why, and
// where to look.
std::string refused(const std::string& name, const std::string& why)
{
    return name + ": " + why + "\n" + testing::try_help(name);
}

// Both programs word a refusal of the same words alike, after their names,
// and touch no file.
TEST(end_to_end, both_programs_word_a_refusal_alike)
{
    struct refusal {
        std::string word;
        std::string why;
    };
    const refusal cases[] = {
        {"--help=x", "option '--help' takes no value"},
        {"--version=", "option '--version' takes no value"},
        {"--frob", "unknown option '--frob'"},
        {"--frob=1", "unknown option '--frob=1'"},
        {"-x", "unknown option '-x'"},
        {"--fr\x1b[31m", "unknown option '--fr\\x1b[31m'"},
    };
    const std::pair<std::string, std::string> programs[] = {
        {"tolvar2wendrith", testing::converter_path()}, {"users-dump", testing::users_dump_path()}};
    for (const auto& c : cases) {
        for (const auto& [name, path] : programs) {
            testing::scratch_dir dir;
            const auto result =
                testing::run_program(dir.path(), {.arguments = {c.word}, .program = path});
            EXPECT_EQ(result.exit_code, 64) << name << " " << c.word;
            EXPECT_EQ(result.out, "") << name << " " << c.word;
            EXPECT_EQ(result.err, refused(name, c.why)) << c.word;
            EXPECT_TRUE(testing::listing(dir.path()).empty()) << name << " " << c.word;
        }
    }
    // Each program's own options, refused in the same words.
    const std::pair<std::string, refusal> own[] = {
        {"tolvar2wendrith", {"--verbose=x", "option '--verbose' takes no value"}},
        {"tolvar2wendrith", {"--dry-run=", "option '--dry-run' takes no value"}},
        {"tolvar2wendrith", {"-C", "option '-C' needs a directory"}},
        {"tolvar2wendrith", {"--suffix", "option '--suffix' needs a suffix"}},
        {"users-dump", {"--json=x", "option '--json' takes no value"}},
        {"users-dump", {"--lint=", "option '--lint' takes no value"}},
        {"users-dump", {"--charset", "option '--charset' needs the name of a character set"}},
        {"users-dump", {"--charset=", "option '--charset' needs the name of a character set"}},
        {"tolvar2wendrith", {"--directory=", "option '--directory' needs a directory"}},
    };
    for (const auto& [name, c] : own) {
        testing::scratch_dir dir;
        const auto result = testing::run_program(
            dir.path(), {.arguments = {c.word},
                         .program = name == "users-dump" ? testing::users_dump_path() : ""});
        EXPECT_EQ(result.exit_code, 64) << name << " " << c.word;
        EXPECT_EQ(result.err, refused(name, c.why));
    }
}

// The triple of the processor and system this test was compiled for, told
// by the compiler's own predefined macros.
constexpr std::string_view compiled_for()
{
#if defined(_WIN64)
    return "x86_64-w64-mingw32";
#elif defined(__x86_64__)
    return "x86_64-linux-gnu";
#elif defined(__aarch64__)
    return "aarch64-linux-gnu";
#elif defined(__arm__)
    return "arm-linux-gnueabihf";
#elif defined(__s390x__)
    return "s390x-linux-gnu";
#else
    return "unknown";
#endif
}

// GNU's --version layout: the name and version, the build (commit, target,
// kind), the copyright, the licence.
TEST(end_to_end, version_names_the_build_for_both_programs)
{
    const std::string head = T2W_SOURCE_HEAD;
    ASSERT_TRUE(head.empty() || head.size() == 40) << head;
    // A test build is never a release build; the commit is the tree's HEAD,
    // abbreviated, and marked when the tree has changes.
    const std::string commit = head.empty() ? "" : head.substr(0, 12);
    const auto built = [&](const std::string& line) {
        const std::string tail =
            std::string{" for "}.append(compiled_for()) + " (development build)";
        if (commit.empty()) {
            return line == "Built outside a git checkout (commit unknown)" + tail;
        }
        return line == "Built from commit " + commit + tail ||
               line == "Built from commit " + commit + "-modified" + tail;
    };
    const std::pair<std::string, std::string> programs[] = {
        {"tolvar2wendrith", testing::converter_path()}, {"users-dump", testing::users_dump_path()}};
    for (const auto& [name, path] : programs) {
        testing::scratch_dir dir;
        const auto result =
            testing::run_program(dir.path(), {.arguments = {"--version"}, .program = path});
        EXPECT_EQ(result.exit_code, 0) << name;
        EXPECT_EQ(result.err, "") << name;
        const auto first_end = result.out.find('\n');
        ASSERT_NE(first_end, std::string::npos) << result.out;
        const auto second_end = result.out.find('\n', first_end + 1);
        ASSERT_NE(second_end, std::string::npos) << result.out;
        const auto second = result.out.substr(first_end + 1, second_end - first_end - 1);
        EXPECT_TRUE(built(second)) << second;
        std::string expected = name + " " T2W_PROJECT_VERSION "\n";
        expected.append(second).append("\nCopyright (C) 2026 the tolvar2wendrith authors\n"
                                       "License: MIT\n");
        EXPECT_EQ(result.out, expected);
        EXPECT_TRUE(testing::listing(dir.path()).empty()) << name;
    }
}

// The codes of the entries of a list that starts after the line `heading`
// and ends at the first line that starts with `end`: in the help, each
// line that is not indented further ("  64  ..."); in a man page, each
// ".B" line after ".TP" (".B 128 + n" as "128+n").
std::vector<std::string> listed_codes(const std::string& text, const std::string& heading,
                                      const std::string& end, bool man_page)
{
    std::vector<std::string> codes;
    auto at = text.find("\n" + heading + "\n");
    if (at == std::string::npos) {
        return codes;
    }
    at += heading.size() + 2;
    std::string previous;
    for (std::size_t stop; (stop = text.find('\n', at)) != std::string::npos; at = stop + 1) {
        const auto line = text.substr(at, stop - at);
        if (!end.empty() && line.rfind(end, 0) == 0) {
            break;
        }
        if (man_page && previous == ".TP" && line.rfind(".B ", 0) == 0) {
            auto code = line.substr(3);
            code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
            codes.push_back(code);
        } else if (!man_page && line.rfind("      ", 0) != 0) {
            const auto start = line.find_first_not_of(' ');
            codes.push_back(line.substr(start, line.find("  ", start) - start));
        }
        previous = line;
    }
    return codes;
}

// The help and the man page of each program name every option, and list
// the exit statuses of the programs' list: the help those of its host, the
// man page those of every host.
struct documented_program {
    std::string program;
    const char* man_page;
    std::vector<std::string> words;
    which_program which;
};

TEST(end_to_end, help_and_man_name_options_and_exit_codes)
{
    const std::vector<documented_program> programs{
        {testing::converter_path(),
         T2W_MAN_PAGE,
         {"-b", "--backup", "-S", "--suffix", "-C", "--directory", "-v", "--verbose", "-h",
          "--help", "--version", "--force", "--restore", "--"},
         which_program::converter},
        {testing::users_dump_path(),
         T2W_USERS_DUMP_MAN_PAGE,
         {"--json", "--wide", "--source", "--verify", "--lint", "--charset", "-h", "--help",
          "--version"},
         which_program::users_dump},
    };
#ifdef _WIN32
    const auto host_ending = ended_by::console_event;
#else
    const auto host_ending = ended_by::signal;
#endif
    testing::scratch_dir dir;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.man_page);
        const auto help =
            testing::run_program(dir.path(), {.arguments = {"--help"}, .program = p.program}).out;
        const auto page_bytes = read_file(p.man_page);
        // The page in plain words: roff's escaped hyphens as hyphens.
        const auto page = replaced_all({page_bytes.begin(), page_bytes.end()}, "\\-", "-");
        for (const auto& word : p.words) {
            EXPECT_TRUE(
                std::regex_search(help, std::regex{"(^|[ ,\\[])" + word + "([\\] ,=\\n]|$)"}))
                << word;
            EXPECT_NE(page.find(word), std::string::npos) << word;
        }
        std::vector<std::string> on_this_host;
        std::vector<std::string> on_every_host;
        for (const auto& status : exit_statuses()) {
            if (meaning(status, p.which).empty()) {
                continue;
            }
            const std::string code{status.code};
            if (status.how == ended_by::program || status.how == host_ending) {
                on_this_host.push_back(code);
            }
            auto first_word = code.substr(0, code.find(' '));
            std::transform(first_word.begin(), first_word.end(), first_word.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            on_every_host.push_back(first_word);
        }
        EXPECT_EQ(listed_codes(help, "exit status (64 to 75 as in sysexits.h):", "", false),
                  on_this_host);
        EXPECT_EQ(listed_codes(page, ".SH EXIT STATUS", ".SH", true), on_every_host);
    }
}

// The README's table of the converter's exit statuses lists the codes of
// the programs' list that end a run on a POSIX host, in its order.
TEST(end_to_end, readme_lists_the_converters_exit_codes)
{
    std::vector<std::string> listed;
    for (const auto& status : exit_statuses()) {
        if (!meaning(status, which_program::converter).empty() &&
            (status.how == ended_by::program || status.how == ended_by::signal)) {
            auto code = std::string{status.code};
            code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
            listed.push_back(code);
        }
    }
    const auto bytes = read_file(T2W_README);
    const std::string readme{bytes.begin(), bytes.end()};
    auto at = readme.find("\n### Exit status\n");
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> in_table;
    at = readme.find("\n|---|", at);
    ASSERT_NE(at, std::string::npos);
    for (at = readme.find('\n', at + 1) + 1; readme.compare(at, 2, "| ") == 0;
         at = readme.find('\n', at) + 1) {
        auto code = readme.substr(at + 2, readme.find(" |", at + 2) - (at + 2));
        code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
        in_table.push_back(code);
    }
    EXPECT_EQ(in_table, listed);
}

}  // namespace
}  // namespace t2w
