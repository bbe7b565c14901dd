// The replacement of a file, driven in-process where a program run cannot
// reach: a cleanup table with no room left for the run's hidden names, an
// outcome told by the call alone, and a numbered backup that cannot fall
// back without replacing the only copy of the oldest Users.
#include "failure.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/replacement.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace t2w {
namespace {

// A fresh folder, made the current directory for the test's lifetime.
class scratch_folder {
public:
    scratch_folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string{base != nullptr && *base != 0 ? base : "/tmp"} + "/t2w-replacement-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string{};
        if (path_.empty() || ::getcwd(previous_.data(), previous_.size()) == nullptr ||
            ::chdir(path_.c_str()) != 0) {
            ADD_FAILURE() << "cannot make and enter a scratch folder";
        }
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    ~scratch_folder()
    {
        [[maybe_unused]] const int back = ::chdir(previous_.data());
        for (const auto& name : names()) {
            ::unlink((path_ + "/" + name).c_str());
        }
        ::rmdir(path_.c_str());
    }

    // The names the folder holds, in the order the system lists them.
    [[nodiscard]] std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        if (DIR* folder = ::opendir(path_.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    found.push_back(name);
                }
            }
            ::closedir(folder);
        }
        return found;
    }

private:
    std::string path_;
    std::vector<char> previous_ = std::vector<char>(4096);
};

std::string contents_of(const std::string& name)
{
    std::ifstream in{name, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

struct full_table_case {
    const char* label;
    host::replacement_options options;
};

void PrintTo(const full_table_case& c, std::ostream* out)
{
    *out << c.label;
}

class full_cleanup_table : public ::testing::TestWithParam<full_table_case> {};

// Every slot of the handlers' table is taken (by names of no file) before
// the run: the first hidden name it makes (the new file's, or the held old
// file's for a backup) finds no room, and the run ends as an internal
// error with that name removed, the target as it was and no backup.
TEST_P(full_cleanup_table, leaves_nothing)
{
    const scratch_folder folder;
    std::ofstream{"Users", std::ios::binary} << "the old records";
    std::vector<int> slots;
    {
        const host::signal_block blocked;
        for (std::size_t slot = 0; slot < host::cleanup_slots; ++slot) {
            slots.push_back(host::arm_cleanup(AT_FDCWD, "no-such-file"));
        }
    }
    ASSERT_EQ(slots.back(), static_cast<int>(host::cleanup_slots) - 1);

    const auto outcome =
        host::replace_file("Users", GetParam().options, {.write_records = [](byte_writer& records) {
                               const auto bytes = testing::to_bytes("the new records");
                               records.write(bytes);
                           }});

    {
        const host::signal_block blocked;
        for (const int slot : slots) {
            host::disarm_cleanup(slot);
        }
    }
    ASSERT_TRUE(outcome.problem);
    try {
        std::rethrow_exception(outcome.problem);
    } catch (const failure& f) {
        EXPECT_EQ(f.code(), exit_code::internal_error);
        EXPECT_EQ(static_cast<int>(f.code()), 70);
        EXPECT_NE(f.reason().find("it is removed"), std::string::npos) << f.reason();
    } catch (...) {
        ADD_FAILURE() << "not a failure";
    }
    EXPECT_EQ(outcome.fate, users_fate::untouched);
    EXPECT_FALSE(outcome.left_behind);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"Users"});
    EXPECT_EQ(contents_of("Users"), "the old records");
}

const full_table_case full_table_cases[] = {
    {.label = "new_file", .options = {}},
    {.label = "simple_backup", .options = {.backup = backup_control::simple}},
    {.label = "numbered_backup", .options = {.backup = backup_control::numbered}},
};

INSTANTIATE_TEST_SUITE_P(, full_cleanup_table, ::testing::ValuesIn(full_table_cases),
                         testing::by_label{});

host::replacement_outcome replace_with(const std::string& records,
                                       const host::replacement_options& options = {})
{
    return host::replace_file("Users", options, {.write_records = [&records](byte_writer& out) {
                                  out.write(testing::to_bytes(records));
                              }});
}

// What became of Users is the call's own: a call after one that replaced
// it, whose records cannot be written, says Users is as it was.
TEST(replacement_outcome, is_told_by_each_call_alone)
{
    const scratch_folder folder;
    std::ofstream{"Users", std::ios::binary} << "the old records";
    const auto first = replace_with("the new records");
    ASSERT_FALSE(first.problem);
    const auto second =
        host::replace_file("Users", {}, {.write_records = [](byte_writer&) {
                               throw failure{exit_code::data_error, "user.bbs", "cannot be read"};
                           }});
    ASSERT_TRUE(second.problem);
    EXPECT_EQ(second.fate, users_fate::untouched);
    EXPECT_EQ(contents_of("Users"), "the new records");
}

// A numbered backup whose next name is longer than the folder takes falls
// back to Users~ once; the next such run is refused with 73, before
// anything is made, and Users~ still holds the Users from before the first.
TEST(numbered_backup, falls_back_to_a_free_simple_name)
{
    const scratch_folder folder;
    std::ofstream{"Users", std::ios::binary} << "ORIGINAL";
    const std::string longest = "Users.~" + std::string(247, '9') + "~";
    std::ofstream{longest, std::ios::binary} << "x";
    const host::replacement_options numbered{.backup = backup_control::numbered};

    const auto first = replace_with("FIRST", numbered);
    ASSERT_FALSE(first.problem);
    EXPECT_EQ(first.backup_path, "Users~");
    EXPECT_EQ(contents_of("Users~"), "ORIGINAL");

    for (const auto control : {backup_control::numbered, backup_control::existing}) {
        const auto second = replace_with("SECOND", {.backup = control});
        ASSERT_TRUE(second.problem);
        try {
            std::rethrow_exception(second.problem);
        } catch (const failure& f) {
            EXPECT_EQ(static_cast<int>(f.code()), 73);
            EXPECT_EQ(f.object(), "Users");
            EXPECT_EQ(f.reason(),
                      "cannot back it up: its next numbered backup's name would be longer than "
                      "its folder takes, and Users~, its backup's name then, already holds an "
                      "earlier one; move that file away, and run again");
        }
        EXPECT_EQ(second.fate, users_fate::untouched);
        EXPECT_FALSE(second.left_behind);
        EXPECT_EQ(contents_of("Users"), "FIRST");
        EXPECT_EQ(contents_of("Users~"), "ORIGINAL");
        auto names = folder.names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"Users", longest, "Users~"}));
    }
}

}  // namespace
}  // namespace t2w
