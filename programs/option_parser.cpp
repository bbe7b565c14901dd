/*
 * Reads command-line words against a table of options and reports what it finds, in order, to a
 * callback that can stop the reading by returning false. reader::read sorts each word into a
 * class, the long and short helpers look up options and fetch their values, and give builds the
 * finding and calls back. The parser itself refuses nothing: it reports unknown options and
 * missing values like any other finding, and a caller can turn them into a message with refusal.
 * The help text is laid out from the same kind of table.
 */
#include "option_parser.hpp"

#include "host/command_line.hpp"
#include "safe_text.hpp"

#include <optional>
#include <vector>

namespace t2w::options {
namespace {

// Walks the words once. next_ is the index of the next unread word and current_ the position of
// the word being read, counted from 1 so that it equals the index in `arguments`. A value taken
// from the following word moves next_ but not current_, so the finding keeps the position of its
// option.
class reader {
public:
    reader(std::span<char* const> arguments, std::span<const option> table, short_words shorts,
           const std::function<bool(const found&)>& take)
        : table_{table}, shorts_{shorts}, take_{take}
    {
        // Starts after the program's name; an empty span gives no words, and a null entry ends the
        // list.
        for (std::size_t i = 1; i < arguments.size() && arguments[i] != nullptr; ++i) {
            words_.emplace_back(arguments[i]);
        }
    }

    void read()
    {
        bool options_ended = false;
        while (next_ < words_.size()) {
            current_ = next_ + 1;
            const std::string_view word = words_[next_++];
            bool go_on = true;
            // After "--" even "/?" is an operand. Where slash_switches is false, a word such as
            // /tmp is an operand from the start.
            const bool host_switch = host::slash_switches && !options_ended;
            if (host_switch && (word == "/?" || word == "-?")) {
                go_on = give(found::kind::host_help, word, std::string{word});
            } else if (host_switch && word.starts_with('/')) {
                go_on = give(found::kind::unknown, word, std::string{word});
            } else if (options_ended || word == "-" || !word.starts_with('-')) {
                // This test comes before those for dashes, so that after "--" a word like -v, or a
                // second "--", is an operand. A lone "-" is one anywhere.
                go_on = give(found::kind::operand, word);
            } else if (word == "--") {
                options_ended = true;
            } else if (word.starts_with("--")) {
                go_on = long_option(word);
            } else if (shorts_ == short_words::single) {
                go_on = single_short(word);
            } else {
                go_on = bundled_shorts(word);
            }
            if (!go_on) {
                return;
            }
        }
    }

private:
    // Builds one finding and returns the callback's wish to go on. `valued` keeps --backup= (an
    // empty value) apart from --backup (none), which `value` alone cannot show. `entry` stays null
    // for operands, unknown options and the host's help switch.
    bool give(found::kind what, std::string_view word, std::string spelled = {},
              const option* entry = nullptr, std::optional<std::string_view> value = {}) const
    {
        found f;
        f.what = what;
        f.position = current_;
        f.entry = entry;
        f.word = word;
        f.spelled = std::move(spelled);
        f.value = value.value_or(std::string_view{});
        f.valued = value.has_value();
        return take_(f);
    }

    const option* find_short(char c) const
    {
        for (const auto& o : table_) {
            // Entries without a short name hold 0, which must not match.
            if (c != 0 && o.short_name == c) {
                return &o;
            }
        }
        return nullptr;
    }

    const option* find_long(std::string_view name) const
    {
        // Names must match in full; there are no abbreviations. The test for an empty name keeps a
        // word like "--=x" from matching an entry that has only a short name.
        for (const auto& o : table_) {
            if (!o.long_name.empty() && o.long_name == name) {
                return &o;
            }
        }
        return nullptr;
    }

    // An option that takes a value: `value` when the word held it, or else
    // the next word.
    bool with_value(const option& o, std::string_view word, std::string spelled,
                    std::optional<std::string_view> value)
    {
        // The next word is taken whatever it looks like: in "-C -v" the folder is "-v", and read()
        // does not see that word again. A value that is present but empty, as in --suffix=, takes
        // no further word.
        if (!value && next_ < words_.size()) {
            value = words_[next_++];
        }
        if (!value) {
            return give(found::kind::value_missing, word, std::move(spelled), &o);
        }
        return give(found::kind::option, word, std::move(spelled), &o, *value);
    }

    bool long_option(std::string_view word)
    {
        const auto equals = word.find('=');
        // In --suffix=a=b the first "=" is at 8, so the name is the 6 characters from 2, "suffix",
        // and the value is "a=b".
        const auto name =
            word.substr(2, equals == std::string_view::npos ? std::string_view::npos : equals - 2);
        const auto* o = find_long(name);
        if (o == nullptr) {
            return give(found::kind::unknown, word, std::string{word});
        }
        const auto spelled = std::string{word.substr(0, equals)};
        if (o->value == value_kind::none) {
            const auto what = equals == std::string_view::npos ? found::kind::option
                                                               : found::kind::value_not_taken;
            return give(what, word, spelled, o);
        }
        if (o->value == value_kind::optional) {
            // Only "=VALUE" gives it one; the next word is never taken.
            if (equals == std::string_view::npos) {
                return give(found::kind::option, word, spelled, o);
            }
            return give(found::kind::option, word, spelled, o, word.substr(equals + 1));
        }
        if (equals != std::string_view::npos) {
            return with_value(*o, word, spelled, word.substr(equals + 1));
        }
        return with_value(*o, word, spelled, std::nullopt);
    }

    // Only a dash and one letter can match here, so -bv is unknown as a whole, and a required
    // value has to be the next word.
    bool single_short(std::string_view word)
    {
        const auto* o = word.size() == 2 ? find_short(word[1]) : nullptr;
        if (o == nullptr) {
            return give(found::kind::unknown, word, std::string{word});
        }
        if (o->value == value_kind::required) {
            return with_value(*o, word, std::string{word}, std::nullopt);
        }
        return give(found::kind::option, word, std::string{word}, o);
    }

    // Each letter is an option until one requires a value, which ends the word: -vCdir gives -v,
    // then -C with "dir". An "=" is not skipped, so -S=x has the value "=x". A letter whose value
    // is optional never gets one: -bt is -b followed by the letter t.
    bool bundled_shorts(std::string_view word)
    {
        for (std::size_t i = 1; i < word.size(); ++i) {
            // The braces make a string of these two characters; parentheses would take '-' as a
            // repeat count.
            const std::string spelled{'-', word[i]};
            const auto* o = find_short(word[i]);
            if (o == nullptr) {
                return give(found::kind::unknown, word, spelled);
            }
            if (o->value == value_kind::required) {
                // The rest of the word is the value, or else the next word is.
                const auto rest = word.substr(i + 1);
                return with_value(*o, word, spelled,
                                  rest.empty() ? std::nullopt : std::optional{rest});
            }
            // Once the callback has declined, the remaining letters must not be reported.
            if (!give(found::kind::option, word, spelled, o)) {
                return false;
            }
        }
        return true;
    }

    std::span<const option> table_;
    short_words shorts_;
    // This reference and the views in words_ point at the caller's data, so a reader must not
    // outlive the call it is made for.
    const std::function<bool(const found&)>& take_;
    std::vector<std::string_view> words_;
    std::size_t next_ = 0;
    std::size_t current_ = 0;
};

// The word as typed, with its control bytes escaped, since the message goes
// to a terminal.
std::string quoted(std::string_view word)
{
    // Appended, not concatenated: GCC 12 misreads "'" + std::string as an
    // overlapping copy in optimised builds.
    std::string text{"'"};
    text.append(shown_as_typed(word)).append("'");
    return text;
}

// How an option is spelled in the help: "-h, --help", "    --version",
// "-b, --backup[=CONTROL]", "-S SUFFIX, --suffix=SUFFIX, --suffix SUFFIX".
std::string spellings(const option& o, help_layout layout)
{
    const bool required = o.value == value_kind::required;
    const std::string value = std::string{o.value_name};
    std::string text;
    if (o.short_name != 0) {
        text.append(1, '-').append(1, o.short_name);
        if (required) {
            text.append(" ").append(value);
        }
        if (!o.long_name.empty()) {
            text.append(", ");
        }
    } else {
        // As wide as "-h, ", so that the long names line up.
        text.append("    ");
    }
    if (o.long_name.empty()) {
        return text;
    }
    const std::string name = "--" + std::string{o.long_name};
    switch (o.value) {
    case value_kind::none:
        text.append(name);
        break;
    case value_kind::optional:
        text.append(name).append("[=").append(value).append("]");
        break;
    case value_kind::required:
        if (layout.each_value_spelling) {
            text.append(name).append("=").append(value).append(", ");
        }
        text.append(name).append(" ").append(value);
        break;
    }
    return text;
}

}  // namespace

// Words the message for a finding that is refused; for an operand or the host's help switch it is
// empty. The kinds that need a value read `entry`, so it must be set for them.
std::string refusal(const found& f)
{
    switch (f.what) {
    case found::kind::unknown: {
        auto text = "unknown option " + quoted(f.spelled);
        // A letter inside a bundle is shown with its word: the x of -vx gives "-x" in "-vx".
        if (f.spelled != f.word && f.word.size() > 2) {
            text += " in " + quoted(f.word);
        }
        return text;
    }
    case found::kind::value_not_taken:
        return "option " + quoted(f.spelled) + " takes no value";
    case found::kind::value_missing:
    // Reached when the caller itself rejects an option's value, as the converter does for an empty
    // folder.
    case found::kind::option:
        return "option " + quoted(f.spelled) + " needs " + std::string{f.entry->value_needed};
    case found::kind::operand:
    case found::kind::host_help:
        break;
    }
    return {};
}

std::string help_lines(std::span<const option> table, help_layout layout)
{
    std::string text;
    const std::string indent(layout.column, ' ');
    for (const auto& o : table) {
        auto line = "  " + spellings(o, layout);
        // With column 25, "  -b, --backup[=CONTROL]" is 24 characters and gets one space. A line
        // of 25 or more would touch its description, so the description moves to the next line,
        // indented to the same column.
        if (line.size() < layout.column) {
            line.resize(layout.column, ' ');
        } else {
            line.append("\n").append(indent);
        }
        text.append(line).append(hanging_lines(o.help, layout.column));
    }
    return text;
}

// Indents every line but the first, whose place the caller has already filled, and ends with a
// newline: "a\nb" with an indent of 2 becomes "a\n  b\n".
std::string hanging_lines(std::string_view lines, std::size_t indent)
{
    std::string text;
    for (auto end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
        text.append(lines.substr(0, end)).append("\n").append(indent, ' ');
        lines.remove_prefix(end + 1);
    }
    return text.append(lines).append("\n");
}

void read_words(std::span<char* const> arguments, std::span<const option> table, short_words shorts,
                const std::function<bool(const found&)>& take)
{
    reader{arguments, table, shorts, take}.read();
}

}  // namespace t2w::options
