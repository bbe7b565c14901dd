// What the system knows about Users beyond its bytes, and whose link to it
// a run follows: the extended attributes and the access control list of
// the old Users, kept on the new one (and on its backup, and untouched by
// a trial), the warning for one that cannot be kept, and symbolic links
// followed only where their owner may direct the run.  Attributes are set
// and read back with the system's own setfattr, getfattr, setfacl and
// getfacl, where installed.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"
#include "wendrith_expected.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace t2w {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;
using testing::read_file;
using testing::write_file;

const bytes one_user_board = fixture::layout_board({{.name = "Ann"}}, 12);
const bytes one_user_records = fixture::expected_record({.name = "Ann"});
const bytes old_users(1266, 0x5A);

// The user that owns the board's folder, and a third user who is neither
// that one nor root, with no name on most systems.
constexpr unsigned board_user = testing::unprivileged_id;
constexpr unsigned third_user = 4242;

// Runs a shell command line in `dir`; returns its standard output, or
// nothing when it fails.
std::optional<std::string> shell_in(const fs::path& dir, const std::string& command)
{
    const auto line = "cd '" + dir.string() + "' && " + command + " 2>/dev/null";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    std::array<char, 4096> buffer{};
    for (std::size_t got = 0; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        out.append(buffer.data(), got);
    }
    return ::pclose(pipe) == 0 ? std::optional{out} : std::nullopt;
}

void run_in(const fs::path& dir, const std::string& command)
{
    ASSERT_TRUE(shell_in(dir, command)) << command;
}

// Why the attribute tests cannot run here, or "".
std::string attribute_tools_missing()
{
    if (std::system("{ command -v getfattr && command -v setfattr && command -v getfacl && "
                    "command -v setfacl; } >/dev/null 2>&1") != 0) {
        return "needs getfattr, setfattr, getfacl and setfacl (packages attr and acl)";
    }
    return ::geteuid() == 0 ? "" : "needs root to set trusted. and security. attributes";
}

// Whether strace can make calls fail here, or why not.
std::string strace_missing()
{
    if (auto why = testing::emulated_skip("strace traces the emulator"); !why.empty()) {
        return why;
    }
    return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0
               ? ""
               : "strace is missing or cannot trace here";
}

// The converter with flistxattr failing as `error`.
testing::run_options listing_fails(const std::string& error)
{
    // LeakSanitizer cannot work under ptrace, and would fail the run.
    return {.wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null",
                        "-e", "trace=flistxattr", "-e", "inject=flistxattr:error=" + error}};
}

// Whether the scratch folder's file system takes user attributes and ACLs.
bool takes_attributes(const fs::path& dir)
{
    write_file(dir / "probe", {});
    const bool takes =
        shell_in(dir, "setfattr -n user.probe -v 1 probe && setfacl -m u:0:r probe").has_value();
    fs::remove(dir / "probe");
    return takes;
}

// The file's attributes other than its ACL, and its ACL, as the tools
// show them.
std::string attributes_of(const fs::path& dir, const std::string& name)
{
    return shell_in(dir, "getfattr --absolute-names -d -m '^(user|trusted|security)\\.' " + name)
        .value_or("getfattr failed");
}

std::string access_list_of(const fs::path& dir, const std::string& name)
{
    return shell_in(dir, "getfacl --omit-header --numeric " + name).value_or("getfacl failed");
}

// The old Users as a board that grants a second group access keeps it:
// mode 0640, then a group entry that widens the mask to rw-, a label, a
// root-only attribute and one of the board's own.
void give_old_users_attributes(const fs::path& dir)
{
    write_file(dir / "user.bbs", one_user_board);
    write_file(dir / "Users", old_users);
    ASSERT_EQ(::chmod((dir / "Users").c_str(), 0640), 0);
    run_in(dir, "setfacl -m g:65534:rw Users && setfattr -n user.board -v main Users && "
                "setfattr -n security.t2w -v label Users && setfattr -n trusted.t2w -v 7 Users");
}

// What getfattr and getfacl show of that Users, worked out by hand.
const std::string expected_attributes = "# file: NAME\nsecurity.t2w=\"label\"\n"
                                        "trusted.t2w=\"7\"\nuser.board=\"main\"\n\n";
const std::string expected_access_list =
    "user::rw-\ngroup::r--\ngroup:65534:rw-\nmask::rw-\nother::---\n\n";

std::string shown_for(std::string text, const std::string& name)
{
    text.replace(text.find("NAME"), 4, name);
    return text;
}

void expect_old_attributes(const fs::path& dir, const std::string& name)
{
    EXPECT_EQ(attributes_of(dir, name), shown_for(expected_attributes, name));
    EXPECT_EQ(access_list_of(dir, name), expected_access_list);
    struct stat status {};
    ASSERT_EQ(::stat((dir / name).c_str(), &status), 0);
    // The group bits show the ACL's mask.
    EXPECT_EQ(status.st_mode & 07777, 0660U) << name;
}

struct kept_case {
    const char* label;
    std::vector<std::string> arguments;
    bool replaced;
    // The name the old Users is kept under, if any.
    const char* backup;
    std::string err;
};

void PrintTo(const kept_case& row, std::ostream* os)
{
    *os << row.label;
}

const std::string dry_run_line =
    "tolvar2wendrith: dry run: a real run would have replaced Users; nothing was changed\n";

class attributes_kept : public ::testing::TestWithParam<kept_case> {};

TEST_P(attributes_kept, on_new_users)
{
    const auto& row = GetParam();
    if (const auto why = attribute_tools_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    if (!takes_attributes(dir)) {
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes or ACLs";
    }
    give_old_users_attributes(dir);
    const auto names_before = testing::listing(dir);

    const auto result = testing::run_program(dir, {.arguments = row.arguments});

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(read_file(dir / "Users"), row.replaced ? one_user_records : old_users);
    expect_old_attributes(dir, "Users");
    if (row.backup != nullptr) {
        EXPECT_EQ(read_file(dir / row.backup), old_users);
        expect_old_attributes(dir, row.backup);
    } else {
        EXPECT_EQ(testing::listing(dir), names_before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    runs, attributes_kept,
    ::testing::Values(kept_case{"plain_run", {}, true, nullptr, ""},
                      kept_case{"with_a_backup", {"-b"}, true, "Users~", ""},
                      kept_case{"dry_run", {"--dry-run"}, false, nullptr, dry_run_line},
                      kept_case{"dry_run_with_a_backup",
                                {"--dry-run", "-b"},
                                false,
                                nullptr,
                                "tolvar2wendrith: dry run: a real run would have replaced Users "
                                "and kept the old one as Users~; nothing was changed\n"}),
    testing::by_label{});

// A user who runs the converter on their own board cannot set the label
// root gave Users: the run warns of it and keeps the rest.  A trial says
// the same and changes nothing.
TEST(attributes_kept, a_label_the_user_cannot_set_is_warned_of)
{
    if (const auto why = attribute_tools_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run ? "dry run" : "run");
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        if (!takes_attributes(dir)) {
            GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
        }
        write_file(dir / "user.bbs", one_user_board);
        write_file(dir / "Users", old_users);
        ASSERT_EQ(::chown(dir.c_str(), board_user, board_user), 0);
        ASSERT_EQ(::chown((dir / "Users").c_str(), board_user, board_user), 0);
        run_in(dir, "setfattr -n security.t2w -v label Users && "
                    "setfattr -n user.board -v main Users");

        testing::run_options options{.unprivileged = true};
        if (dry_run) {
            options.arguments = {"--dry-run"};
        }
        const auto result = testing::run_program(dir, options);

        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err,
                  dry_run ? "tolvar2wendrith: Users: its extended attribute security.t2w would "
                            "not be kept (Operation not permitted); the new Users would be "
                            "without it\n" +
                                dry_run_line
                          : "tolvar2wendrith: Users: its extended attribute security.t2w could "
                            "not be kept (Operation not permitted); the new Users is without "
                            "it\n");
        EXPECT_EQ(read_file(dir / "Users"), dry_run ? old_users : one_user_records);
        EXPECT_EQ(attributes_of(dir, "Users"),
                  dry_run ? "# file: Users\nsecurity.t2w=\"label\"\nuser.board=\"main\"\n\n"
                          : "# file: Users\nuser.board=\"main\"\n\n");
    }
}

// An ACL the new file is refused (the refusal stands for a file system or
// a policy that takes none): the warning names the entries the board
// loses.
TEST(attributes_kept, a_lost_access_list_names_its_entries)
{
    if (const auto why = attribute_tools_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (const auto why = strace_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // A trial says what a real run would lose, and keeps Users and its list.
    for (const bool trial : {false, true}) {
        SCOPED_TRACE(trial ? "trial" : "real run");
        testing::scratch_dir scratch;
        const auto& dir = scratch.path();
        if (!takes_attributes(dir)) {
            GTEST_SKIP() << "the temporary folder's file system takes no ACLs";
        }
        write_file(dir / "user.bbs", one_user_board);
        write_file(dir / "Users", old_users);
        run_in(dir, "setfacl -m u:0:r,g:65534:rw Users");
        const auto list_before = access_list_of(dir, "Users");

        testing::run_options options{
            // LeakSanitizer cannot work under ptrace, and would fail the run.
            .wrapper = {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-o", "/dev/null",
                        "-e", "trace=fsetxattr", "-e", "inject=fsetxattr:error=EPERM"}};
        if (trial) {
            options.arguments = {"-n"};
        }
        const auto result = testing::run_program(dir, options);

        EXPECT_EQ(result.exit_code, 0);
        // The names as the system's databases give them.
        const auto root = shell_in(dir, "id -nu 0").value_or("0\n");
        const auto group = shell_in(dir, "getent group 65534 | cut -d: -f1").value_or("65534\n");
        const std::string entries = "user:" + root.substr(0, root.size() - 1) +
                                    ":r--, group:" + group.substr(0, group.size() - 1) + ":rw-";
        EXPECT_EQ(result.err,
                  trial ? "tolvar2wendrith: Users: its access control list would not be kept "
                          "(Operation not permitted): the entries " +
                              entries +
                              " would be lost, and only the permission bits would say who may "
                              "read and write the new Users\ntolvar2wendrith: dry run: a real "
                              "run would have replaced Users; nothing was changed\n"
                        : "tolvar2wendrith: Users: its access control list could not be kept "
                          "(Operation not permitted): the entries " +
                              entries +
                              " are lost, and only the permission bits now say who may read and "
                              "write the new Users\n");
        if (trial) {
            EXPECT_EQ(read_file(dir / "Users"), old_users);
            EXPECT_EQ(access_list_of(dir, "Users"), list_before);
        } else {
            EXPECT_EQ(read_file(dir / "Users"), one_user_records);
            EXPECT_EQ(access_list_of(dir, "Users"), "user::rw-\ngroup::r--\nother::r--\n\n");
        }
    }
}

// A file system that has no extended attributes at all says so when they
// are listed: nothing is said, and the run is as it always was.  Any other
// failure to list them is a warning.
TEST(attributes_kept, a_listing_refused_by_the_file_system)
{
    if (const auto why = strace_missing(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::vector<std::pair<std::string, std::string>> rows{
        {"EOPNOTSUPP", ""},
        {"EIO", "tolvar2wendrith: Users: its extended attributes could not be listed "
                "(Input/output error); the new Users is without them\n"},
    };
    for (const auto& [error, err] : rows) {
        SCOPED_TRACE(error);
        testing::scratch_dir scratch;
        write_file(scratch.path() / "user.bbs", one_user_board);
        write_file(scratch.path() / "Users", old_users);
        const auto result = testing::run_program(scratch.path(), listing_fails(error));
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(read_file(scratch.path() / "Users"), one_user_records);
    }
}

// A board on a file system that keeps no extended attributes (ramfs): the
// run is as it always was, with nothing said.
TEST(attributes_kept, none_where_the_file_system_keeps_none)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a file system";
    }
    testing::scratch_dir scratch;
    const auto& dir = scratch.path();
    write_file(dir / "user.bbs", one_user_board);
    write_file(dir / "Users", old_users);
    const std::string script =
        "mkdir disk && mount -t ramfs t2w-test disk 2>/dev/null || exit 200\n"
        "cp user.bbs Users disk/ && cd disk || exit 201\n"
        "\"$0\" \"$@\"; status=$?\n"
        "cp Users ../Users.after; cd ..; umount disk; rmdir disk\n"
        "exit $status\n";
    const auto result = testing::run_program(
        dir, {.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c", script}});
    if (result.exit_code == 200) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir / "Users.after"), one_user_records);
}

// A Users that is a symbolic link, in a folder that belongs to the board's
// user, to a file elsewhere; the run is root's.
struct link_case {
    const char* label;
    unsigned link_owner;
    bool followed;
};

void PrintTo(const link_case& row, std::ostream* os)
{
    *os << row.label;
}

class users_link : public ::testing::TestWithParam<link_case> {};

TEST_P(users_link, followed_for_owner)
{
    const auto& row = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the link to another user";
    }
    testing::scratch_dir scratch;
    const auto board = scratch.path() / "board";
    const auto elsewhere = scratch.path() / "elsewhere";
    fs::create_directory(board);
    fs::create_directory(elsewhere);
    write_file(board / "user.bbs", one_user_board);
    write_file(elsewhere / "Users", old_users);
    fs::create_symlink("../elsewhere/Users", board / "Users");
    ASSERT_EQ(::chown(board.c_str(), board_user, board_user), 0);
    ASSERT_EQ(::lchown((board / "Users").c_str(), row.link_owner, row.link_owner), 0);

    const auto result = testing::run_program(board);

    EXPECT_EQ(fs::read_symlink(board / "Users"), "../elsewhere/Users");
    EXPECT_EQ(testing::listing(board), (std::vector<std::string>{"Users", "user.bbs"}));
    if (row.followed) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(elsewhere / "Users"), one_user_records);
        return;
    }
    EXPECT_EQ(result.exit_code, 73);
    EXPECT_EQ(result.out, "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n");
    EXPECT_EQ(result.err, "tolvar2wendrith: Users: is a symbolic link owned by 4242, who is "
                          "neither the user running this nor the owner of its folder: it is not "
                          "followed, and nothing is written (see ls -l Users; remove the link, "
                          "or run as 4242); Users is left as it was\n");
    EXPECT_EQ(read_file(elsewhere / "Users"), old_users);
    EXPECT_EQ(testing::listing(elsewhere), std::vector<std::string>{"Users"});
}

INSTANTIATE_TEST_SUITE_P(, users_link,
                         ::testing::Values(link_case{"a_third_user", third_user, false},
                                           link_case{"the_folders_owner", board_user, true},
                                           link_case{"the_running_user", 0, true}),
                         testing::by_label{});

}  // namespace
}  // namespace t2w
