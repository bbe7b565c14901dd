// The shipped example board is what the fixture builder makes of the
// example users, so the two cannot drift apart; it converts to the shipped
// Users on every machine the programs are built for.
#include "program_runner.hpp"
#include "tolvar_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace t2w {
namespace {

TEST(example_board, is_made_by_the_fixture_builder)
{
    EXPECT_EQ(testing::read_file(T2W_EXAMPLE_BOARD),
              fixture::layout_board(fixture::example_users(), fixture::example_unit));
}

TEST(example_board, converts_to_the_shipped_users)
{
    testing::scratch_dir dir;
    testing::write_file(dir.path() / "user.bbs", testing::read_file(T2W_EXAMPLE_BOARD));
    const auto result = testing::run_program(dir.path());
    std::string console = "Really stupid and dumb Tolvar to Wendrith user converter\r\r\n"
                          "Num Users = 6\r\r\n";
    for (const auto& user : fixture::example_users()) {
        console += "Converting user = " + user.name + "\r\r\n";
    }
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, console);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::read_file(dir.path() / "Users"), testing::read_file(T2W_EXAMPLE_USERS));
}

#ifndef _WIN32
// The commands of the README's quick start, as an operator types them, in
// a board folder that holds the example user.bbs and an older Users.
std::vector<std::vector<std::string>> quick_start_commands()
{
    const auto bytes = testing::read_file(T2W_README);
    const std::string readme{bytes.begin(), bytes.end()};
    const auto section = readme.find("\n## Quick start\n");
    const auto start = readme.find("```sh\n", section);
    const auto end = readme.find("```\n", start + 6);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos ||
        readme.find("\n## ", section + 1) < start) {
        return {};
    }
    std::vector<std::vector<std::string>> commands;
    std::istringstream lines{readme.substr(start + 6, end - start - 6)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words{line.substr(0, line.find('#'))};
        std::vector<std::string> command;
        for (std::string word; words >> word;) {
            command.push_back(word);
        }
        commands.push_back(command);
    }
    return commands;
}

TEST(example_board, every_quick_start_command_runs_on_it)
{
    const auto commands = quick_start_commands();
    ASSERT_EQ(commands.size(), 4U);
    testing::scratch_dir dir;
    const std::vector<unsigned char> older(std::size_t{3} * 1266, 0x5A);
    testing::write_file(dir.path() / "user.bbs", testing::read_file(T2W_EXAMPLE_BOARD));
    testing::write_file(dir.path() / "Users", older);
    const std::map<std::string, std::string> programs{
        {"tolvar2wendrith", testing::converter_path()}, {"users-dump", testing::users_dump_path()}};
    std::vector<testing::run_result> results;
    for (const auto& command : commands) {
        ASSERT_FALSE(command.empty());
        ASSERT_EQ(programs.count(command[0]), 1U) << command[0];
        results.push_back(
            testing::run_program(dir.path(), {.arguments = {command.begin() + 1, command.end()},
                                              .program = programs.at(command[0])}));
        EXPECT_EQ(results.back().exit_code, 0) << command[0] << ": " << results.back().err;
        // The state the next command starts from.
        if (results.size() == 2) {
            EXPECT_EQ(testing::read_file(dir.path() / "Users"),
                      testing::read_file(T2W_EXAMPLE_USERS));
            EXPECT_EQ(testing::read_file(dir.path() / "Users~"), older);
        }
    }
    // The trial changed nothing and said so; the check passed; the old
    // Users is back.
    EXPECT_EQ(results[0].err, "tolvar2wendrith: dry run: a real run would have replaced Users and "
                              "kept the old one as Users~; nothing was changed\n");
    EXPECT_TRUE(results[2].out.ends_with("; Users is the conversion of user.bbs\n"))
        << results[2].out;
    // The restore kept the converted Users as the next numbered backup, and
    // left the backup it put back.
    EXPECT_EQ(results[3].out,
              "Users: restored from Users~; the one it replaced is kept as Users.~1~\n");
    EXPECT_EQ(results[3].err, "");
    EXPECT_EQ(testing::read_file(dir.path() / "Users"), older);
    EXPECT_EQ(testing::read_file(dir.path() / "Users~"), older);
    EXPECT_EQ(testing::read_file(dir.path() / "Users.~1~"), testing::read_file(T2W_EXAMPLE_USERS));
    EXPECT_EQ(testing::listing(dir.path()),
              (std::vector<std::string>{"Users", "Users.~1~", "Users~", "user.bbs"}));
}
#endif

}  // namespace
}  // namespace t2w
