#include "backup_names.hpp"

#include "safe_text.hpp"

#include <algorithm>
#include <array>

namespace t2w {
namespace {

struct control_word {
    std::string_view word;
    backup_control control;
};

// In the order GNU lists them.
constexpr std::array<control_word, 8> control_words{{
    {"none", backup_control::none},
    {"off", backup_control::none},
    {"simple", backup_control::simple},
    {"never", backup_control::simple},
    {"existing", backup_control::existing},
    {"nil", backup_control::existing},
    {"numbered", backup_control::numbered},
    {"t", backup_control::numbered},
}};

constexpr std::string_view valid_words =
    "valid words are 'none', 'off', 'simple', 'never', 'existing', 'nil', 'numbered', 't'";

// As GNU's argmatch: an exact word, or a prefix whose words all name the
// same control.
backup_control_choice match_word(std::string_view word, std::string_view context)
{
    std::optional<backup_control> found;
    bool ambiguous = false;
    for (const auto& [name, control] : control_words) {
        if (name == word) {
            return {control, {}};
        }
        if (name.starts_with(word)) {
            ambiguous = ambiguous || (found && *found != control);
            found = control;
        }
    }
    if (found && !ambiguous) {
        return {*found, {}};
    }
    return {backup_control::existing, std::string{ambiguous ? "ambiguous" : "invalid"} +
                                          " argument '" + shown_as_typed(word) + "' for '" +
                                          std::string{context} + "'; " + std::string{valid_words}};
}

// The number N of "<target>.~N~", or empty when `name` is not one.  N has
// no leading zero.
std::string_view backup_number(std::string_view name, std::string_view target)
{
    if (name.size() < target.size() + 4 || !name.starts_with(target)) {
        return {};
    }
    name.remove_prefix(target.size());
    if (!name.starts_with(".~") || !name.ends_with('~')) {
        return {};
    }
    const auto digits = name.substr(2, name.size() - 3);
    if (digits.empty() || digits.front() < '1' || digits.front() > '9' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    return digits;
}

bool numerically_less(std::string_view a, std::string_view b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The decimal number one above `digits`, of any length.
std::string plus_one(std::string_view digits)
{
    std::string next{digits};
    for (auto i = next.size(); i-- > 0;) {
        if (next[i] != '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    return "1" + next;
}

// The new file's hidden name ends in eight letters or digits; the held old
// file's in anything (earlier versions put the process id and the clock
// there).
constexpr std::size_t temporary_letters = 8;

bool is_temporary_name(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + temporary_letters || !name.starts_with(prefix)) {
        return false;
    }
    const auto letters = name.substr(prefix.size());
    return std::all_of(letters.begin(), letters.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Appended piece by piece: GCC 12 misreads "." + std::string as an
// overlapping copy and warns in optimised builds.
std::string dotted(std::string_view target, std::string_view tail)
{
    std::string name;
    name.reserve(1 + target.size() + tail.size());
    name.append(".").append(target).append(tail);
    return name;
}

}  // namespace

backup_control_choice choose_backup_control(std::string_view word, const char* environment,
                                            std::string_view variable)
{
    if (!word.empty()) {
        return match_word(word, "--backup");
    }
    if (environment != nullptr && *environment != '\0') {
        return match_word(environment, variable);
    }
    return {backup_control::existing, {}};
}

std::string simple_backup_suffix(const char* option, const char* environment)
{
    const char* chosen = option != nullptr ? option : environment;
    if (chosen == nullptr || *chosen == '\0' ||
        std::string_view{chosen}.find('/') != std::string_view::npos) {
        return "~";
    }
    return chosen;
}

std::optional<backup_name> choose_backup_name(backup_control control, std::string_view target,
                                              std::string_view suffix,
                                              std::span<const std::string> names)
{
    std::string_view highest;
    for (const auto& name : names) {
        const auto number = backup_number(name, target);
        if (!number.empty() && numerically_less(highest, number)) {
            highest = number;
        }
    }
    switch (control) {
    case backup_control::none:
        return std::nullopt;
    case backup_control::existing:
        if (highest.empty()) {
            break;
        }
        [[fallthrough]];
    case backup_control::numbered:
        return backup_name{std::string{target} + ".~" + plus_one(highest.empty() ? "0" : highest) +
                               "~",
                           false, true};
    case backup_control::simple:
        break;
    }
    auto name = std::string{target} + std::string{suffix};
    const bool taken = std::find(names.begin(), names.end(), name) != names.end();
    return backup_name{std::move(name), taken};
}

std::string next_numbered_backup(std::string_view target, std::string_view name)
{
    const auto number = backup_number(name, target);
    return std::string{target} + ".~" + plus_one(number.empty() ? "0" : number) + "~";
}

std::string temporary_prefix(std::string_view target)
{
    return dotted(target, ".");
}

std::string backup_hold_prefix(std::string_view target)
{
    return dotted(target, "~.");
}

std::string kept_backup_prefix(std::string_view target)
{
    return dotted(target, "~.kept.");
}

std::string kept_backup_name(std::string_view target, std::string_view held)
{
    const auto letters = held.substr(held.size() - std::min(held.size(), temporary_letters));
    return kept_backup_prefix(target).append(letters);
}

bool is_kept_backup(std::string_view target, std::string_view name)
{
    const auto prefix = kept_backup_prefix(target);
    return name.size() > prefix.size() && name.starts_with(prefix);
}

std::vector<std::string> left_by_earlier_runs(std::string_view target,
                                              std::span<const std::string> names)
{
    const auto temporary = temporary_prefix(target);
    const auto hold = backup_hold_prefix(target);
    std::vector<std::string> left;
    for (const auto& name : names) {
        if (is_temporary_name(name, temporary) ||
            (name.size() > hold.size() && name.starts_with(hold))) {
            left.push_back(name);
        }
    }
    std::sort(left.begin(), left.end());
    return left;
}

}  // namespace t2w
