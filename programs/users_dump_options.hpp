// The command line of users-dump.
//
// Its options are long ones (and -h), each word one option; every word is
// read, and the first thing wrong with them is the one reported.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace t2w {

enum class mode { dump, verify, lint };

struct dump_options {
    mode what = mode::dump;
    bool json = false;
    bool wide = false;
    bool source = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> charset;
    std::vector<std::string> files;
    // The first thing wrong with the command line, as it is reported.
    std::optional<std::string> problem;
};

// Reads `arguments` as main receives them (the program's name first).
dump_options parse_dump_command(std::span<char* const> arguments);

// The text of --help, its options from the table the command line is read
// against and its exit statuses from the programs' list.
std::string users_dump_help();

}  // namespace t2w
