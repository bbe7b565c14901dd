// The replacement of a file, driven in-process where a program run cannot
// reach: a cleanup table with no room left for the run's hidden names.
#include "failure.hpp"
#include "host/posix/signal_cleanup.hpp"
#include "host/replacement.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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
TEST_P(full_cleanup_table, fails_the_run_and_leaves_nothing_behind)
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

INSTANTIATE_TEST_SUITE_P(cases, full_cleanup_table, ::testing::ValuesIn(full_table_cases),
                         testing::by_label{});

}  // namespace
}  // namespace t2w
