#include "converter_options.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace t2w {
namespace {

using action = converter_command::action;

enum class option { help, version, backup, suffix, verbose, directory };

// What follows an option: nothing; a value that must be there (in the same
// word or the next); or, for a long option only, an optional "=VALUE" (the
// short form then takes none, as -b).
enum class value_kind { none, required, optional };

struct option_name {
    option which;
    char short_name;  // 0: none
    std::string_view long_name;
    value_kind value;
    // What a required value is called in the refusal of an option without it.
    std::string_view value_name;
};

constexpr std::array<option_name, 6> options{{
    {option::help, 'h', "help", value_kind::none, {}},
    {option::version, 0, "version", value_kind::none, {}},
    {option::backup, 'b', "backup", value_kind::optional, {}},
    {option::suffix, 'S', "suffix", value_kind::required, "suffix"},
    {option::verbose, 'v', "verbose", value_kind::none, {}},
    {option::directory, 'C', "directory", value_kind::required, "directory"},
}};

const option_name* find_short(char c)
{
    const auto* found = std::find_if(options.begin(), options.end(),
                                     [c](const option_name& o) { return o.short_name == c; });
    return c != 0 && found != options.end() ? found : nullptr;
}

const option_name* find_long(std::string_view name)
{
    const auto* found = std::find_if(options.begin(), options.end(),
                                     [name](const option_name& o) { return o.long_name == name; });
    return found != options.end() ? found : nullptr;
}

std::string quoted(std::string_view word)
{
    return "'" + std::string{word} + "'";
}

class parser {
public:
    explicit parser(std::span<char* const> arguments)
    {
        for (std::size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
            words_.emplace_back(arguments[i]);
        }
    }

    converter_command parse()
    {
        bool options_ended = false;
        while (next_ < words_.size() && command_.error.empty() &&
               command_.request == action::convert) {
            const std::string_view word = words_[next_++];
            if (options_ended || word == "-" || !word.starts_with('-')) {
                command_.operands.emplace_back(word);
            } else if (word == "--") {
                options_ended = true;
            } else if (word.starts_with("--")) {
                long_option(word);
            } else {
                short_options(word);
            }
        }
        return std::move(command_);
    }

private:
    void long_option(std::string_view word)
    {
        const auto equals = word.find('=');
        const auto name =
            word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const auto* found = find_long(name);
        if (found == nullptr) {
            command_.error = "unknown option " + quoted(word);
            return;
        }
        if (found->value == value_kind::none) {
            if (equals != std::string_view::npos) {
                command_.error = "option " + quoted(word.substr(0, equals)) + " takes no value";
                return;
            }
            apply(*found, {});
            return;
        }
        if (found->value == value_kind::optional) {
            // Only an "=" changes the word: a later bare --backup or -b
            // keeps the one given before, as in GNU cp.
            apply(*found, {});
            if (equals != std::string_view::npos) {
                command_.backup_word = word.substr(equals + 1);
            }
            return;
        }
        if (equals != std::string_view::npos) {
            required(*found, word.substr(equals + 1), "--" + std::string{name});
        } else if (next_ < words_.size()) {
            required(*found, words_[next_++], std::string{word});
        } else {
            required(*found, {}, std::string{word});
        }
    }

    void short_options(std::string_view word)
    {
        for (std::size_t i = 1; i < word.size() && command_.error.empty(); ++i) {
            const auto* found = find_short(word[i]);
            if (found == nullptr) {
                const auto letter = "-" + std::string{word[i]};
                command_.error = "unknown option " + quoted(letter);
                if (word.size() > 2) {
                    command_.error += " in " + quoted(word);
                }
                return;
            }
            if (found->value == value_kind::required) {
                // The rest of the word is the value, or else the next word
                // is.
                const auto rest = word.substr(i + 1);
                const auto flag = "-" + std::string{word[i]};
                if (!rest.empty()) {
                    required(*found, rest, flag);
                } else if (next_ < words_.size()) {
                    required(*found, words_[next_++], flag);
                } else {
                    required(*found, {}, flag);
                }
                return;
            }
            apply(*found, {});
        }
    }

    void required(const option_name& found, std::string_view value, const std::string& spelled)
    {
        if (value.empty()) {
            command_.error =
                "option " + quoted(spelled) + " needs a " + std::string{found.value_name};
            return;
        }
        apply(found, value);
    }

    void apply(const option_name& found, std::string_view value)
    {
        switch (found.which) {
        case option::help:
            command_.request = action::help;
            break;
        case option::version:
            command_.request = action::version;
            break;
        case option::backup:
            command_.backup = true;
            break;
        case option::suffix:
            // As in GNU cp and mv, a suffix asks for a backup too.
            command_.backup = true;
            command_.suffix = value;
            break;
        case option::verbose:
            command_.verbose = true;
            break;
        case option::directory:
            command_.directories.emplace_back(value);
            break;
        }
    }

    std::vector<std::string> words_;
    std::size_t next_ = 0;
    converter_command command_;
};

}  // namespace

converter_command parse_converter_command(std::span<char* const> arguments)
{
    return parser{arguments}.parse();
}

}  // namespace t2w
