// Which backup a run keeps of the file it replaces, as GNU cp and mv choose
// it: the control word of --backup (or VERSION_CONTROL), the simple suffix
// (-S or SIMPLE_BACKUP_SUFFIX), and the backup's name given the names that
// are already in the folder.  Also which names in the folder are the
// hidden files of an earlier run that was killed before it could remove
// them.  Pure logic over names: the host lists the folder and renames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace t2w {

enum class backup_control {
    none,      // none, off: no backup
    numbered,  // numbered, t: <file>.~1~, <file>.~2~, ...
    existing,  // existing, nil: numbered where numbered backups exist, else simple
    simple,    // simple, never: <file><suffix>
};

struct backup_control_choice {
    backup_control control = backup_control::existing;
    // Why the word is refused ("invalid argument 'x' for '--backup'; ..."),
    // empty when it is not.
    std::string error;
};

// The control of a run that asked for a backup: `word` as given to
// --backup=WORD (empty for -b or a bare --backup), else the value of
// VERSION_CONTROL (`environment`, null when unset or empty), else existing.
// A word may be cut short to any prefix that names one control; the
// refusal names the source of the word: the option, or the variable as
// `variable` spells it for the host's shell.
backup_control_choice choose_backup_control(std::string_view word, const char* environment,
                                            std::string_view variable = "$VERSION_CONTROL");

// The simple backup suffix: `option` (-S, null when not given), else
// `environment` (SIMPLE_BACKUP_SUFFIX, null when unset); "~" instead of an
// empty one or one holding '/', which would name another folder.
std::string simple_backup_suffix(const char* option, const char* environment);

struct backup_name {
    std::string name;
    // A file of that name exists and is replaced by the backup.
    bool replaces_existing = false;
    // A numbered backup, which never replaces a file: where its name was
    // taken meanwhile, it goes on to the next number.
    bool numbered = false;
};

// The name the replaced `target` is kept under in its folder, which holds
// `names`; none for `backup_control::none`.  A numbered backup takes the
// number after the highest one there.
std::optional<backup_name> choose_backup_name(backup_control control, std::string_view target,
                                              std::string_view suffix,
                                              std::span<const std::string> names);

// The numbered backup of `target` after `name` (one of its numbered
// backups): "Users.~8~" after "Users.~7~".
std::string next_numbered_backup(std::string_view target, std::string_view name);

// The hidden files a run makes beside its target, each named ".<target>",
// a tail and eight letters or digits: the new file before it is renamed
// into place (".Users.XXXXXXXX"), the old one held for its backup
// (".Users~.XXXXXXXX"), and the held one when its backup could not be named
// once the target was replaced (".Users~.kept.XXXXXXXX"): it then holds the
// target from before that run.  Both hosts make them here, each in its own
// characters (bytes on POSIX, UTF-16 on Windows).
enum class hidden_kind {
    new_file,
    held_old,
    kept_old,
};

inline constexpr std::size_t hidden_letter_count = 8;

// The tail after ".<target>": ".", "~." or "~.kept.".
std::string_view hidden_tail(hidden_kind kind);

// ".<target><tail>", which every hidden file of `kind` beside `target`
// begins with.
std::string hidden_prefix(hidden_kind kind, std::string_view target);

// The eight letters or digits of a new hidden name, from eight bytes of
// the host's randomness.
std::string hidden_letters(std::span<const unsigned char, hidden_letter_count> noise);
// The letters where the host has no randomness to give: `seed` (the
// clock, the process and a count, which no other run is likely to share)
// mixed into noise.  A clash only costs another try.
std::string mixed_letters(std::uint64_t seed);

// The hidden name of `kind` beside `target`, ending in `letters`; `target`
// is cut so that the name is no longer than `longest` (the host's longest
// file name, in its characters) and stays one name in the folder.
template <class Char>
std::basic_string<Char> hidden_name(hidden_kind kind, std::basic_string_view<Char> target,
                                    std::string_view letters, std::size_t longest)
{
    const auto tail = hidden_tail(kind);
    const auto fixed = 1 + tail.size() + letters.size();
    std::basic_string<Char> name(1, static_cast<Char>('.'));
    name.append(target.substr(0, longest > fixed ? longest - fixed : 0));
    for (const char c : tail) {
        name.push_back(static_cast<Char>(c));
    }
    for (const char c : letters) {
        name.push_back(static_cast<Char>(c));
    }
    return name;
}

// The name the held old file `held` takes when its backup could not be
// named: the kept kind with the held name's last letters.
template <class Char>
std::basic_string<Char> kept_backup_name(std::basic_string_view<Char> target,
                                         std::basic_string_view<Char> held, std::size_t longest)
{
    const auto last = held.substr(held.size() - std::min(held.size(), hidden_letter_count));
    std::string letters;
    for (const Char c : last) {
        letters.push_back(static_cast<char>(c));
    }
    return hidden_name(hidden_kind::kept_old, target, letters, longest);
}

// Whether `name` is such a kept file of `target`.
bool is_kept_backup(std::string_view target, std::string_view name);

// The newest backup of `target` among `names`, the file a restore puts
// back when none is named: the highest numbered one, else the simple one
// with the suffix "~", else the file kept by a run whose backup could not
// be named (the first by name when there are several); none when there is
// none of these.
std::optional<std::string> newest_backup(std::string_view target,
                                         std::span<const std::string> names);

// The line a restore ends with: that `target` was put back from `source`,
// and the name the file it replaced is kept under (`kept_as`, empty when
// there was none to keep); in a trial, what a real restore would do.  The
// names as the operator reaches them, escaped.
std::string restored_words(std::string_view target, std::string_view source,
                           std::string_view kept_as, bool dry_run);

// The names among `names` that a run's hidden files are given: in a folder
// whose target this run holds, the files of an earlier run, killed before
// it could remove them or kept by it (see `is_kept_backup`), or of a run
// that is still going (which holds a lock on them).
std::vector<std::string> left_by_earlier_runs(std::string_view target,
                                              std::span<const std::string> names);

}  // namespace t2w
