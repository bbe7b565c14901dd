// --summary=FILE: the one JSON object a run ends with, byte for byte, for
// runs that succeed; the failed and interrupted runs are rows of the fault
// suite.
#include "program_runner.hpp"
#include "test_support.hpp"
#include "tolvar_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace t2w {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

std::string text_of(const fs::path& path)
{
    const auto bytes = read_file(path);
    return {bytes.begin(), bytes.end()};
}

const std::string head = R"({"program":"tolvar2wendrith","version":")" T2W_PROJECT_VERSION R"(",)";
// The board below: user 2 has class 11, which has no row; user 3's text at
// 36 fills its 36 bytes; 100 bytes after the three records of 240.
const std::string counts = R"("users_converted":3,"bytes_written":3798,"bytes_not_converted":100,)";
const std::string findings =
    R"("findings":{"class_without_row":1,"text_fills_room":1,"text_36_runs_on":0,)"
    R"("password_fills_field":0,"unit_differs":0,"control_bytes_in_name":0,"partial_record":1,)"
    R"("wendrith_users_file":0,"unit_below_9":0},)";
const std::string warning = "tolvar2wendrith: user.bbs: the last 100 bytes are not a whole "
                            "240-byte record and were not converted\n";

std::vector<unsigned char> three_users_and_a_part()
{
    auto board = fixture::layout_board({{.name = "A"},
                                        {.name = "B", .privilege_class = 11},
                                        {.name = "C", .text_36 = std::string(36, 'c')}},
                                       12);
    board.insert(board.end(), 100, 0x20);
    return board;
}

// Successive runs in one board, each with its object: created, replaced
// with a backup, the backup replacing the earlier one, a trial.
TEST(summary, object_of_each_successful_run)
{
    struct step {
        std::vector<std::string> arguments;
        std::string object;  // without its line end
        std::vector<std::string> names_after;
    };
    const step steps[] = {
        {{},
         head + R"("dry_run":false,)" + counts +
             R"("users":{"path":"Users","fate":"created"},"backup":null,)" + findings +
             R"("failure":null,"status":0})",
         {"Users", "user.bbs"}},
        {{"-b"},
         head + R"("dry_run":false,)" + counts +
             R"("users":{"path":"Users","fate":"replaced"},)"
             R"("backup":{"path":"Users~","replaced_another":false},)" +
             findings + R"("failure":null,"status":0})",
         {"Users", "Users~", "user.bbs"}},
        {{"--backup=simple"},
         head + R"("dry_run":false,)" + counts +
             R"("users":{"path":"Users","fate":"replaced"},)"
             R"("backup":{"path":"Users~","replaced_another":true},)" +
             findings + R"("failure":null,"status":0})",
         {"Users", "Users~", "user.bbs"}},
        {{"-n", "--backup=numbered"},
         head + R"("dry_run":true,)" + counts +
             R"("users":{"path":"Users","fate":"would_be_replaced"},)"
             R"("backup":{"path":"Users.~1~","replaced_another":false},)" +
             findings + R"("failure":null,"status":0})",
         {"Users", "Users~", "user.bbs"}},
    };
    testing::scratch_dir board;
    testing::scratch_dir elsewhere;
    write_file(board.path() / "user.bbs", three_users_and_a_part());
    for (const auto& s : steps) {
        auto arguments = s.arguments;
        const auto file = elsewhere.path() / "run.json";
        arguments.push_back("--summary=" + file.string());
        const auto result = testing::run_program(board.path(), {.arguments = arguments});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const bool trial = !s.arguments.empty() && s.arguments.front() == "-n";
        EXPECT_EQ(result.err,
                  warning + (trial ? "tolvar2wendrith: dry run: a real run would have replaced "
                                     "Users and kept the old one as Users.~1~; nothing was "
                                     "changed\n"
                                   : ""));
        EXPECT_EQ(text_of(file), s.object + "\n");
        EXPECT_EQ(testing::listing(board.path()), s.names_after);
    }
    // "-" puts the object on standard error, after the run's own lines.
    const auto result = testing::run_program(board.path(), {.arguments = {"--summary=-"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, warning + head + R"("dry_run":false,)" + counts +
                              R"("users":{"path":"Users","fate":"replaced"},"backup":null,)" +
                              findings + R"("failure":null,"status":0})" + "\n");
}

// A summary that cannot be created stops the run before Users is touched.
TEST(summary, file_that_cannot_be_created_refuses_the_run)
{
    testing::scratch_dir board;
    write_file(board.path() / "user.bbs", three_users_and_a_part());
    const auto file = board.path() / "no-such-folder" / "run.json";
    const auto result =
        testing::run_program(board.path(), {.arguments = {"--summary=" + file.string()}});
    EXPECT_EQ(result.exit_code, 73);
    EXPECT_EQ(result.out, "");
#ifdef _WIN32
    const std::string why = testing::system_message(3);  // ERROR_PATH_NOT_FOUND
#else
    const std::string why = "No such file or directory";
#endif
    EXPECT_EQ(result.err,
              "tolvar2wendrith: " + file.string() + ": " + why + "; Users is left as it was\n");
    EXPECT_EQ(testing::listing(board.path()), (std::vector<std::string>{"user.bbs"}));
}

}  // namespace
}  // namespace t2w
