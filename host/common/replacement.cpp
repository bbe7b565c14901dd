#include "host/replacement.hpp"

#include "failure.hpp"
#include "host/command_line.hpp"
#include "host/common/replacement_parts.hpp"
#include "host/common/signal_cleanup.hpp"
#include "safe_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace t2w::host {

opened<std::unique_ptr<held_target>> not_opened(failure problem)
{
    return {nullptr, std::move(problem)};
}

opened<std::unique_ptr<held_target>> in_use(const std::string& name, int error)
{
    return not_opened(failure{exit_code::busy, name, std::string{in_use_reason}, error});
}

namespace {

// Enough numbers for any run that could take one meanwhile.
constexpr int max_numbers = 1000;

// The warning for a new file that could not be given the old one's owner.
std::string owner_note(const kept_notes& notes, bool trial)
{
    if (notes.owner_was.empty()) {
        return {};
    }
    return "the owner " + notes.owner_was +
           (trial ? " would not be kept; it would be " : " could not be kept; it is now ") +
           notes.owner_now;
}

// What a failure leaves of the target once its open has been tried.
users_fate fate_of(bool created, bool dry_run, bool renamed)
{
    if (renamed) {
        return users_fate::replaced;
    }
    return created && !dry_run ? users_fate::empty_created : users_fate::untouched;
}

// The outcome of a replacement ended by the exception being handled.  Call
// only from a catch block.
replacement_outcome ended(replacement_outcome outcome, users_fate fate)
{
    outcome.problem = std::current_exception();
    outcome.fate = fate;
    return outcome;
}

// Ends a replacement that failed, or a trial: once, also when the removal
// fails, since what is left after a failed removal stays.  A trial's failed
// removal is what the run ends with; a failed replacement's is said beside
// the failure that ended it.
void discard_once(started_replacement& replacement, replacement_outcome& outcome)
{
    try {
        replacement.discard();
    } catch (const failure& f) {
        if (outcome.problem) {
            outcome.left_behind = f;
        } else {
            outcome.problem = std::current_exception();
        }
    } catch (...) {
        // Nothing more to say than the failure that ended the run.
        if (!outcome.problem) {
            outcome.problem = std::current_exception();
        }
    }
}

}  // namespace

started_replacement::started_replacement(std::string shown, replacement_options options)
    : name_{std::move(shown)}, options_{std::move(options)}
{
}

void started_replacement::place_target(std::string name_in_folder, bool created)
{
    name_in_folder_ = std::move(name_in_folder);
    created_ = created;
    target_path_ = shown(name_in_folder_);
}

void started_replacement::require(std::initializer_list<state> allowed) const
{
    if (std::find(allowed.begin(), allowed.end(), state_) == allowed.end()) {
        // A caller that breaks the order could otherwise rename or remove
        // files that are no longer its own.
        std::abort();
    }
}

failure started_replacement::refused(exit_code code, std::string object, std::string why,
                                     refusal kind) const
{
    const int error = error_of(kind);
    return failure{code, std::move(object), std::move(why), error};
}

void started_replacement::start()
{
    require({state::made});
    settle_simple_suffix();
    refuse_numbered_fallback();
    make_new_file();
    // The hidden files of earlier runs.  A folder that cannot be listed
    // hides them; that is no reason to stop.
    if (std::vector<std::string> names; listed(names) == 0) {
        sort_earlier_files(names);
    }
    state_ = state::started;
}

byte_writer& started_replacement::writer()
{
    require({state::started});
    return new_file_writer();
}

commit_outcome started_replacement::commit()
{
    require({state::started});
    state_ = state::committed;
    commit_outcome outcome;
    try {
        commit_steps(outcome);
    } catch (...) {
        outcome.problem = std::current_exception();
    }
    return outcome;
}

void started_replacement::discard()
{
    require({state::started, state::committed});
    state_ = state::discarded;
    std::string left;
    // A trial leaves no Users where there was none, nor does a replacement
    // asked to leave none.
    if (const int error =
            remove_made((options_.dry_run || !options_.created_stays) && created_, left);
        error != 0) {
        throw failure{exit_code::io_error, shown(left),
                      "the temporary file could not be removed: " + error_words(error), error};
    }
}

int started_replacement::listed(std::vector<std::string>& names)
{
    names.clear();
    const int error = list_folder(names);
    // The folder's entries for itself and its parent are no files in it.
    std::erase_if(names, [](const std::string& name) { return name == "." || name == ".."; });
    return error;
}

void started_replacement::settle_simple_suffix()
{
    if (options_.backup == backup_control::none || created_) {
        return;
    }
    const auto fit = fit_of(name_in_folder_ + options_.backup_suffix);
    if (fit == name_fit::fits) {
        return;
    }
    // One from -S gives way to "~"; one from the environment is refused.
    if (!options_.suffix_from_environment) {
        options_.backup_suffix = "~";
        return;
    }
    if (fit == name_fit::too_long) {
        throw refused(exit_code::usage, "SIMPLE_BACKUP_SUFFIX",
                      "too long: " + name_ + " with it is a name longer than its folder takes",
                      refusal::name_too_long);
    }
    throw refused(exit_code::usage, "SIMPLE_BACKUP_SUFFIX",
                  "holds a character no file name may hold", refusal::name_not_allowed);
}

void started_replacement::refuse_numbered_fallback()
{
    // Only the refusal of a fallback that would replace an earlier backup
    // is said this early, before anything is written; what else the
    // backup's name meets is met at the commit, as before.
    std::vector<std::string> names;
    if (options_.backup == backup_control::none || created_ || listed(names) != 0) {
        return;
    }
    const auto chosen =
        choose_backup_name(options_.backup, name_in_folder_, options_.backup_suffix, names);
    if (!chosen || !chosen->numbered || fit_of(chosen->name) == name_fit::fits) {
        return;
    }
    static_cast<void>(backup_to_make());
}

void started_replacement::sort_earlier_files(const std::vector<std::string>& names)
{
    const auto held_old = hidden_prefix(hidden_kind::held_old, name_in_folder_);
    for (const auto& left : t2w::left_by_earlier_runs(name_in_folder_, names)) {
        const bool kept = is_kept_backup(name_in_folder_, left);
        if (look_at(left) == earlier_file::in_use) {
            if (!kept && left.starts_with(held_old) && held_old_means_busy()) {
                throw refused(exit_code::busy, name_, std::string{in_use_reason}, refusal::in_use);
            }
            continue;
        }
        (kept ? kept_ : left_).push_back(shown(left));
    }
}

std::optional<backup_name> started_replacement::backup_to_make()
{
    if (options_.backup == backup_control::none || created_) {
        return std::nullopt;
    }
    const auto& target = name_in_folder_;
    const auto& suffix = options_.backup_suffix;
    std::vector<std::string> names;
    if (const int error = listed(names); error != 0) {
        // A folder that can be searched but not read: a simple backup can
        // still be looked up by its name; a numbered one cannot be counted.
        if (options_.backup != backup_control::simple) {
            throw failure{exit_code::cannot_create, name_,
                          "cannot list its folder to number the backup: " + error_words(error),
                          error};
        }
        names.clear();
        if (exists(target + suffix)) {
            names.push_back(target + suffix);
        }
    }
    auto chosen = choose_backup_name(options_.backup, target, suffix, names);
    // A numbered name the folder cannot hold gives way to the simple one,
    // as in GNU cp; checked now, since the backup is named only after the
    // replacement.  That one never replaces an earlier backup: it may be
    // the only copy left of the file from before the first conversion.
    if (chosen && chosen->numbered && fit_of(chosen->name) != name_fit::fits) {
        chosen = choose_backup_name(backup_control::simple, target, suffix, names);
        if (chosen && chosen->replaces_existing) {
            throw refused(exit_code::cannot_create, name_,
                          "cannot back it up: its next numbered backup's name would be longer "
                          "than its folder takes, and " +
                              shown_as_typed(shown(chosen->name)) +
                              ", its backup's name then, already holds an earlier one; move "
                              "that file away, and run again",
                          refusal::name_taken);
        }
    }
    if (chosen && fit_of(chosen->name) != name_fit::fits) {
        throw refused(exit_code::cannot_create, name_,
                      "its backup's name would be longer than its folder takes",
                      refusal::name_too_long);
    }
    // A folder in the way would refuse the backup's name only after the
    // replacement: it stops the run now.
    if (chosen && chosen->replaces_existing && is_folder(chosen->name)) {
        const int error = error_of(refusal::folder_in_the_way);
        throw failure{exit_code::cannot_create, shown(chosen->name), error_words(error), error};
    }
    return chosen;
}

void started_replacement::commit_steps(commit_outcome& outcome)
{
    auto notes = finish_new_file();
    // The new file is whole and synced, and the old target is still in
    // place under its name.  A backup holds the old file under a hidden
    // second name, synced, before the new one takes the first name from
    // it; the backup's own name, which may be an earlier backup's, is
    // taken only once the new file is in place.
    auto backup = backup_to_make();
    if (options_.dry_run) {
        if (backup) {
            outcome.backup_path = shown(backup->name);
            outcome.backup_replaced_another = backup->replaces_existing;
        }
        outcome.ownership_note = owner_note(notes, options_.dry_run);
        outcome.attribute_notes = std::move(notes.attributes);
        return;
    }
    if (backup) {
        hold_old(*backup);
        if (const int error = sync_folder(); error != 0) {
            throw failure{exit_code::io_error, name_,
                          "the folder could not be synced before the replacement: " +
                              error_words(error),
                          error};
        }
    }
    name_new_file();
    int unnamed = 0;
    std::string kept;
    {
        // Held from the replacement to the naming of the backup: a signal
        // meanwhile is handled once both names are in place, and never
        // finds the old file under its hidden name only.
        const signal_block blocked;
        put_in_place();
        outcome.renamed = true;
        note_replaced();
        if (backup) {
            const int taken = error_of(refusal::name_taken);
            for (int tries = 0; tries < max_numbers; ++tries) {
                unnamed = rename_held(backup->name, !backup->numbered);
                if (!backup->numbered || unnamed != taken) {
                    break;
                }
                backup->name = next_numbered_backup(name_in_folder_, backup->name);
            }
            if (unnamed != 0) {
                // Named for what it holds, so that the next run says so.
                kept = keep_held();
            }
        }
    }
    outcome.ownership_note = owner_note(notes, options_.dry_run);
    outcome.attribute_notes = std::move(notes.attributes);
    // The renames are durable only once the folder is synced.
    if (const int error = sync_folder(); error != 0) {
        throw failure{exit_code::io_error, name_,
                      "replaced, but the folder could not be synced: " + error_words(error), error};
    }
    if (unnamed != 0) {
        throw failure{exit_code::cannot_create, shown(backup->name),
                      "replaced " + name_ +
                          ", but its backup could not be given this name: " + error_words(unnamed) +
                          "; the old " + name_ + " is kept as " + shown_as_typed(shown(kept)) +
                          ": to give it that name, " + std::string{operator_commands.move} + " " +
                          shown_as_typed(shown(kept)) + " " + shown_as_typed(shown(backup->name))};
    }
    if (backup) {
        outcome.backup_path = shown(backup->name);
        outcome.backup_replaced_another = backup->replaces_existing;
    }
    finished();
}

replacement_outcome replace_file(const std::string& name, const replacement_options& options,
                                 const replacement_steps& steps)
{
    replacement_outcome outcome;
    auto target = open_target(name);
    const bool created = target.created;
    outcome.created = created;
    // The steps before the replacement starts: a source that cannot be
    // opened, or a target or source refused.  A Users this run created
    // stays, empty, but not in a trial.
    std::unique_ptr<held_target> held;
    try {
        if (steps.opened) {
            steps.opened();
        }
        held = target.take();
        if (steps.check) {
            steps.check(*held);
        }
    } catch (...) {
        auto* const file = held ? held.get() : target.file.get();
        if ((options.dry_run || !options.created_stays) && created && file != nullptr) {
            remove_created_target(*file);
        }
        return ended(std::move(outcome),
                     fate_of(created, options.dry_run || !options.created_stays, false));
    }

    std::unique_ptr<started_replacement> replacement;
    try {
        replacement = make_replacement(std::move(held), name, options);
        replacement->start();
        const auto& left = replacement->left_by_earlier_runs();
        const auto& kept = replacement->kept_by_earlier_runs();
        if (steps.found_earlier && (!left.empty() || !kept.empty())) {
            steps.found_earlier(left, kept);
        }
    } catch (...) {
        // The target went with the replacement that could not start; a
        // trial's created target stays, as the run that would create it.
        return ended(std::move(outcome), fate_of(created, false, false));
    }

    commit_outcome committed;
    try {
        if (steps.beside) {
            std::vector<std::string> names;
            if (replacement->names_beside(names) != 0) {
                names.clear();
            }
            steps.beside(replacement->name_in_folder(), names,
                         [&replacement](const std::string& in_folder) {
                             return replacement->shown_beside(in_folder);
                         });
        }
        steps.write_records(replacement->writer());
        committed = replacement->commit();
    } catch (...) {
        committed.problem = std::current_exception();
    }
    outcome.problem = committed.problem;
    if ((outcome.problem || options.dry_run) && !committed.renamed) {
        // Read before the new file goes.
        outcome.room = replacement->room();
        outcome.target_path = replacement->target_path();
    }
    outcome.ownership_note = std::move(committed.ownership_note);
    outcome.attribute_notes = std::move(committed.attribute_notes);
    if (outcome.problem || options.dry_run) {
        discard_once(*replacement, outcome);
    }
    if (outcome.problem) {
        outcome.fate =
            fate_of(created, options.dry_run || !options.created_stays, committed.renamed);
        return outcome;
    }
    outcome.target_path = replacement->target_path();
    outcome.backup_path = std::move(committed.backup_path);
    outcome.backup_replaced_another = committed.backup_replaced_another;
    return outcome;
}

}  // namespace t2w::host
