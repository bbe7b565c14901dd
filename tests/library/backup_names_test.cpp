#include "backup_names.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {
namespace {

struct control_case {
    const char* word;
    const char* environment;
    backup_control control;
    const char* error;  // "" when the word is taken
};

// Every word and its abbreviations, as GNU's argmatch takes them; a prefix
// of words that name different controls is ambiguous.
TEST(backup_names, control_words_as_gnu_takes_them)
{
    const std::string valid =
        "; valid words are 'none', 'off', 'simple', 'never', 'existing', 'nil', 'numbered', 't'";
    const control_case cases[] = {
        {"none", nullptr, backup_control::none, ""},
        {"off", nullptr, backup_control::none, ""},
        {"o", nullptr, backup_control::none, ""},
        {"numbered", nullptr, backup_control::numbered, ""},
        {"t", nullptr, backup_control::numbered, ""},
        {"nu", nullptr, backup_control::numbered, ""},
        {"existing", nullptr, backup_control::existing, ""},
        {"nil", nullptr, backup_control::existing, ""},
        {"e", nullptr, backup_control::existing, ""},
        {"simple", nullptr, backup_control::simple, ""},
        {"never", nullptr, backup_control::simple, ""},
        {"s", nullptr, backup_control::simple, ""},
        // The option wins over the environment.
        {"simple", "numbered", backup_control::simple, ""},
        {"", "t", backup_control::numbered, ""},
        {"", "", backup_control::existing, ""},
        {"", nullptr, backup_control::existing, ""},
        {"n", nullptr, backup_control::existing, "ambiguous argument 'n' for '--backup'"},
        {"ne", nullptr, backup_control::simple, ""},
        {"numberedx", nullptr, backup_control::existing,
         "invalid argument 'numberedx' for '--backup'"},
        {"", "always", backup_control::existing,
         "invalid argument 'always' for '$VERSION_CONTROL'"},
        {"", "n", backup_control::existing, "ambiguous argument 'n' for '$VERSION_CONTROL'"},
    };
    for (const auto& c : cases) {
        const auto chosen = choose_backup_control(c.word, c.environment);
        const std::string expected_error = *c.error == '\0' ? "" : c.error + valid;
        EXPECT_EQ(chosen.error, expected_error)
            << c.word << " / " << (c.environment ? c.environment : "unset");
        if (chosen.error.empty()) {
            EXPECT_EQ(chosen.control, c.control) << c.word;
        }
    }
}

TEST(backup_names, simple_suffix_from_option_or_environment)
{
    EXPECT_EQ(simple_backup_suffix(nullptr, nullptr), "~");
    EXPECT_EQ(simple_backup_suffix(nullptr, ".orig"), ".orig");
    EXPECT_EQ(simple_backup_suffix(".bak", ".orig"), ".bak");
    // Empty, or naming another folder: the default, as GNU does.
    EXPECT_EQ(simple_backup_suffix("", ".orig"), "~");
    EXPECT_EQ(simple_backup_suffix("/../x", nullptr), "~");
    EXPECT_EQ(simple_backup_suffix(nullptr, "x/y"), "~");
}

struct name_case {
    const char* label;
    std::vector<std::string> names;
    std::optional<std::string> backup;
    backup_control control;
    bool replaces = false;
};

TEST(backup_names, backup_name_from_the_folder)
{
    const std::vector<std::string> with_numbers{"Users",      "Users.~1~", "Users.~9~",
                                                "Users.~10~", "Users~",    "user.bbs"};
    const name_case cases[] = {
        {"none", {"Users", "Users~"}, std::nullopt, backup_control::none},
        {"simple_first", {"Users", "user.bbs"}, "Users.bak", backup_control::simple},
        {"simple_replaces", {"Users", "Users.bak"}, "Users.bak", backup_control::simple, true},
        {"simple_with_numbers", with_numbers, "Users.bak", backup_control::simple},
        {"numbered_first", {"Users", "Users.bak"}, "Users.~1~", backup_control::numbered},
        // 10 is above 9 however the names sort.
        {"numbered_after_ten", with_numbers, "Users.~11~", backup_control::numbered},
        {"numbered_carries",
         {"Users.~99999999999999999999~"},
         "Users.~100000000000000000000~",
         backup_control::numbered},
        // Not numbered backups of Users: a leading zero, no digits, another
        // file's, letters among the digits.
        {"numbered_ignores_look_alikes",
         {"Users.~07~", "Users.~~", "Userz.~5~", "Users.~3a~", "XUsers.~4~", "Users.~2~x"},
         "Users.~1~",
         backup_control::numbered},
        {"existing_without_numbers",
         {"Users", "Users.bak"},
         "Users.bak",
         backup_control::existing,
         true},
        {"existing_with_numbers", with_numbers, "Users.~11~", backup_control::existing},
    };
    for (const auto& c : cases) {
        const auto chosen = choose_backup_name(c.control, "Users", ".bak", c.names);
        ASSERT_EQ(chosen.has_value(), c.backup.has_value()) << c.label;
        if (chosen) {
            EXPECT_EQ(chosen->name, *c.backup) << c.label;
            EXPECT_EQ(chosen->replaces_existing, c.replaces) << c.label;
        }
    }
}

TEST(backup_names, files_left_by_a_killed_run)
{
    const std::vector<std::string> names{
        "Users",
        "user.bbs",
        "Users~",
        "Users.~1~",
        ".Users.Ab3dE9zQ",        // the new file's hidden name
        ".Users~.4242.1a2b3c.2",  // an old file held for its backup
        ".Users~.Xy12Ab34",       // the same, as named now
        ".Users.swp",             // an editor's, not a run's
        ".Users.Ab3dE9z",         // seven letters
        ".Users.Ab3dE9zQ.x",      // more than eight
        ".Users~.",
        ".Userz.Ab3dE9zQ"};
    EXPECT_EQ(
        left_by_earlier_runs("Users", names),
        (std::vector<std::string>{".Users.Ab3dE9zQ", ".Users~.4242.1a2b3c.2", ".Users~.Xy12Ab34"}));
}

// Every hidden name a run makes, on either host: ".<target>", the tail of
// its kind and eight letters or digits, the letters being the noise taken
// modulo the 62 of them (A-Z, a-z, 0-9); a long target is cut so that the
// whole name stays within the longest name the folder takes.
TEST(backup_names, hidden_names_of_each_kind)
{
    const std::array<unsigned char, hidden_letter_count> noise{0, 1, 25, 26, 51, 52, 61, 62};
    const auto letters = hidden_letters(noise);
    EXPECT_EQ(letters, "ABZaz09A");
    // Without the host's randomness: eight of the same letters from a seed,
    // another set from each of the next seeds.
    std::vector<std::string> mixed;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        mixed.push_back(mixed_letters(seed));
        EXPECT_EQ(mixed.back().size(), hidden_letter_count);
        EXPECT_EQ(mixed.back().find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
    }
    std::sort(mixed.begin(), mixed.end());
    EXPECT_EQ(std::unique(mixed.begin(), mixed.end()), mixed.end());
    EXPECT_EQ(hidden_name(hidden_kind::new_file, std::string_view{"Users"}, letters, 255),
              ".Users.ABZaz09A");
    EXPECT_EQ(hidden_name(hidden_kind::held_old, std::string_view{"Users"}, letters, 255),
              ".Users~.ABZaz09A");
    EXPECT_EQ(hidden_name(hidden_kind::kept_old, std::string_view{"Users"}, letters, 255),
              ".Users~.kept.ABZaz09A");
    EXPECT_EQ(hidden_name(hidden_kind::held_old, std::wstring_view{L"Users"}, letters, 255),
              L".Users~.ABZaz09A");
    EXPECT_EQ(
        kept_backup_name(std::string_view{"Users"}, std::string_view{".Users~.Xy12Ab34"}, 255),
        ".Users~.kept.Xy12Ab34");
    EXPECT_EQ(
        kept_backup_name(std::wstring_view{L"Users"}, std::wstring_view{L".Users~.Xy12Ab34"}, 255),
        L".Users~.kept.Xy12Ab34");

    // 1 + 244 + 2 + 8 = 255: the tail and the letters stay whole.
    const std::string long_target(300, 'u');
    EXPECT_EQ(hidden_name(hidden_kind::held_old, std::string_view{long_target}, letters, 255),
              "." + std::string(244, 'u') + "~.ABZaz09A");

    // What a run makes, a later run recognises as an earlier run's.
    const std::vector<std::string> names{
        hidden_name(hidden_kind::new_file, std::string_view{"Users"}, letters, 255),
        hidden_name(hidden_kind::held_old, std::string_view{"Users"}, letters, 255),
        hidden_name(hidden_kind::kept_old, std::string_view{"Users"}, letters, 255)};
    EXPECT_EQ(
        left_by_earlier_runs("Users", names),
        (std::vector<std::string>{".Users.ABZaz09A", ".Users~.ABZaz09A", ".Users~.kept.ABZaz09A"}));
    EXPECT_TRUE(is_kept_backup("Users", names[2]));
    EXPECT_FALSE(is_kept_backup("Users", names[1]));
}

}  // namespace
}  // namespace t2w
