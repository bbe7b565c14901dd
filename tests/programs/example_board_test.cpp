// The shipped example board is what the fixture builder makes of the
// example users, so the two cannot drift apart; it converts to the shipped
// Users on every machine the programs are built for.
#include "program_runner.hpp"
#include "tolvar_fixture.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace t2w
