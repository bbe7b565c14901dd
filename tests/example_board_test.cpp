// The shipped example board is what the fixture builder makes of the
// example users, so the two cannot drift apart.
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

}  // namespace
}  // namespace t2w
