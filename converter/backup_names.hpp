// Which backup a run keeps of the file it replaces, as GNU cp and mv choose
// it: the control word of --backup (or VERSION_CONTROL), the simple suffix
// (-S or SIMPLE_BACKUP_SUFFIX), and the backup's name given the names that
// are already in the folder.  Also which names in the folder are the
// hidden files of an earlier run that was killed before it could remove
// them.  Pure logic over names: the host lists the folder and renames.
#pragma once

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

// The names a run gives its hidden files beside `target`: the new file
// before it is renamed into place (".<target>." and a suffix) and the old
// one held for its backup (".<target>~." and a suffix).
std::string temporary_prefix(std::string_view target);
std::string backup_hold_prefix(std::string_view target);
// The name the held old file takes when its backup could not be named
// once the target was replaced (".<target>~.kept." and the held name's
// last letters): it then holds the target from before that run.
std::string kept_backup_prefix(std::string_view target);
std::string kept_backup_name(std::string_view target, std::string_view held);
// Whether `name` is such a kept file of `target`.
bool is_kept_backup(std::string_view target, std::string_view name);

// The names among `names` that a run's hidden files are given: in a folder
// whose target this run holds, the files of an earlier run, killed before
// it could remove them or kept by it (see `is_kept_backup`), or of a run
// that is still going (which holds a lock on them).
std::vector<std::string> left_by_earlier_runs(std::string_view target,
                                              std::span<const std::string> names);

}  // namespace t2w
