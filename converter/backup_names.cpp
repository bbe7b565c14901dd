/*
 * Works out the names under which a replaced file is kept, found again or hidden, and the words
 * that report a restore. It works on strings alone: the caller passes the names to search, and
 * nothing here opens or lists a folder. The backup control picked from an option or the
 * environment decides whether `choose_backup_name` gives a numbered or a plain name.
 * `backup_number` is the one reader of numbered names, and choosing, counting on and restoring all
 * go through it. The hidden names are built and recognised from the same prefixes.
 */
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
    // Once set, `ambiguous` stays set, unless an exact word comes later. "ne" begins only "never"
    // and gives `simple`; "n" begins "none", "never", "nil" and "numbered", which differ, and is
    // refused.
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
    // A refused word still comes with a control, `existing`; the text beside it, empty for an
    // accepted word, is what tells the two apart.
    return {backup_control::existing, std::string{ambiguous ? "ambiguous" : "invalid"} +
                                          " argument '" + shown_as_typed(word) + "' for '" +
                                          std::string{context} + "'; " + std::string{valid_words}};
}

// The number N of "<target>.~N~", or empty when `name` is not one.  N has
// no leading zero.
std::string_view backup_number(std::string_view name, std::string_view target)
{
    // The shortest ending, ".~1~", has four characters; this also keeps the subtraction below from
    // wrapping.
    if (name.size() < target.size() + 4 || !name.starts_with(target)) {
        return {};
    }
    name.remove_prefix(target.size());
    if (!name.starts_with(".~") || !name.ends_with('~')) {
        return {};
    }
    // Two characters go in front and one behind: ".~12~" has five, so two are taken from the third
    // on, "12".
    const auto digits = name.substr(2, name.size() - 3);
    if (digits.empty() || digits.front() < '1' || digits.front() > '9' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {};
    }
    return digits;
}

bool numerically_less(std::string_view a, std::string_view b)
{
    // Without leading zeros the longer number is the larger, so "9" is below "10", which plain
    // text order would reverse. The empty text is below every number, which lets a search start
    // from it.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The decimal number one above `digits`, of any length.
std::string plus_one(std::string_view digits)
{
    std::string next{digits};
    // Carries from the right: "1299" becomes "1300". Only a number of nothing but nines leaves the
    // loop, and "99" becomes "100".
    for (auto i = next.size(); i-- > 0;) {
        if (next[i] != '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    return "1" + next;
}

// Used both to make the letters and to recognise them: a character taken out would leave names
// made with it unrecognised.
constexpr std::string_view letter_set =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The tails, in the order of `hidden_kind`.
constexpr std::array<std::string_view, 3> hidden_tails{".", "~.", "~.kept."};
static_assert(hidden_tails[static_cast<std::size_t>(hidden_kind::kept_old)] == "~.kept.");

// The new file's hidden name ends in eight letters or digits; the held old
// file's in anything (earlier versions put the process id and the clock
// there).
bool is_temporary_name(std::string_view name, std::string_view prefix)
{
    // The exact length keeps other hidden files out: for the target "Users", ".Users.Ab3dE9xZ"
    // matches and ".Users.old" does not.
    if (name.size() != prefix.size() + hidden_letter_count || !name.starts_with(prefix)) {
        return false;
    }
    const auto letters = name.substr(prefix.size());
    return std::all_of(letters.begin(), letters.end(),
                       [](char c) { return letter_set.find(c) != std::string_view::npos; });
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
    // An option that is given but empty still hides the environment, and gives "~". A '/' in the
    // suffix would make the name a path into another folder.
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
    // `existing` goes on to numbers only if a numbered backup is there already. With "Users.~2~"
    // and "Users.~10~" the next is "Users.~11~": gaps are not filled, so the name cannot be among
    // `names`. A plain name can be, and `taken` says so.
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
    // Counts on from `name` itself, without looking at a folder: "Users.~9~" gives "Users.~10~",
    // and a name that is not a numbered backup of the target gives number 1.
    const auto number = backup_number(name, target);
    return std::string{target} + ".~" + plus_one(number.empty() ? "0" : number) + "~";
}

std::string_view hidden_tail(hidden_kind kind)
{
    return hidden_tails[static_cast<std::size_t>(kind)];
}

std::string hidden_prefix(hidden_kind kind, std::string_view target)
{
    // Appended piece by piece: GCC 12 misreads "." + std::string as an
    // overlapping copy and warns in optimised builds.
    const auto tail = hidden_tail(kind);
    // For the target "Users" the three kinds give ".Users.", ".Users~." and ".Users~.kept.".
    std::string prefix;
    prefix.reserve(1 + target.size() + tail.size());
    prefix.append(".").append(target).append(tail);
    return prefix;
}

std::string hidden_letters(std::span<const unsigned char, hidden_letter_count> noise)
{
    std::string letters;
    for (const auto n : noise) {
        // The remainder keeps the index within the 62 characters: 255 leaves 7, which is 'H'.
        letters += letter_set[n % letter_set.size()];
    }
    return letters;
}

std::string mixed_letters(std::uint64_t seed)
{
    std::array<unsigned char, hidden_letter_count> noise{};
    for (auto& n : noise) {
        // The same seed gives the same letters, so another name needs another seed; a seed of 0
        // stays 0 and gives "AAAAAAAA". The last shift leaves the top byte, which is the one used,
        // as it was, and mixes the high half into the low for the next round.
        seed ^= seed >> 29U;
        seed *= 0xBF58476D1CE4E5B9ULL;
        seed ^= seed >> 32U;
        n = static_cast<unsigned char>(seed >> 56U);
    }
    return hidden_letters(noise);
}

bool is_kept_backup(std::string_view target, std::string_view name)
{
    const auto prefix = hidden_prefix(hidden_kind::kept_old, target);
    return name.size() > prefix.size() && name.starts_with(prefix);
}

std::optional<std::string> newest_backup(std::string_view target,
                                         std::span<const std::string> names)
{
    // One pass gathers all three kinds, and the order of the tests after it ranks them: the
    // highest number, then the plain "~" name, then a kept file. Of several kept files the first
    // in text order is taken, whatever the order of `names`. A backup made with another suffix is
    // not found.
    const std::string* highest = nullptr;
    std::string_view highest_number;
    const std::string* kept = nullptr;
    bool simple = false;
    const auto simple_name = std::string{target} + "~";
    for (const auto& name : names) {
        if (const auto number = backup_number(name, target);
            !number.empty() && numerically_less(highest_number, number)) {
            highest_number = number;
            highest = &name;
        }
        simple = simple || name == simple_name;
        if (is_kept_backup(target, name) && (kept == nullptr || name < *kept)) {
            kept = &name;
        }
    }
    if (highest != nullptr) {
        return *highest;
    }
    if (simple) {
        return simple_name;
    }
    if (kept != nullptr) {
        return *kept;
    }
    return std::nullopt;
}

std::string restored_words(std::string_view target, std::string_view source,
                           std::string_view kept_as, bool dry_run)
{
    // A finished restore reads, for example, "Users: restored from Users~; the one it replaced is
    // kept as Users.~3~".
    std::string line{target};
    line.append(dry_run ? ": would be restored from " : ": restored from ").append(source);
    if (kept_as.empty()) {
        line.append(dry_run ? "; there is no " : "; there was no ")
            .append(target)
            .append(" to keep");
    } else {
        line.append(dry_run ? "; the one there now would be kept as "
                            : "; the one it replaced is kept as ")
            .append(kept_as);
    }
    line.append(dry_run ? " (a trial: nothing was changed)\n" : "\n");
    return line;
}

std::vector<std::string> left_by_earlier_runs(std::string_view target,
                                              std::span<const std::string> names)
{
    const auto temporary = hidden_prefix(hidden_kind::new_file, target);
    const auto hold = hidden_prefix(hidden_kind::held_old, target);
    std::vector<std::string> left;
    for (const auto& name : names) {
        // The prefix of a kept file begins with that of a held one, so ".Users~.kept.1" is listed
        // too; `is_kept_backup` tells it apart.
        if (is_temporary_name(name, temporary) ||
            (name.size() > hold.size() && name.starts_with(hold))) {
            left.push_back(name);
        }
    }
    std::sort(left.begin(), left.end());
    return left;
}

}  // namespace t2w
