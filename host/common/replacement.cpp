#include "host/replacement.hpp"

#include "host/common/replacement_parts.hpp"
#include "host/signal_cleanup.hpp"

#include <utility>

namespace t2w::host {
namespace {

// What a failure leaves of the target once its open has been tried.
users_fate fate_of(bool created, bool dry_run)
{
    if (target_replaced()) {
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

}  // namespace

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
        if (options.dry_run && created && file != nullptr) {
            remove_created_target(*file);
        }
        return ended(std::move(outcome), fate_of(created, options.dry_run));
    }

    std::unique_ptr<started_replacement> replacement;
    try {
        replacement = start_replacement(std::move(held), name, options);
        const auto& left = replacement->left_by_earlier_runs;
        const auto& kept = replacement->kept_by_earlier_runs;
        if (steps.found_earlier && (!left.empty() || !kept.empty())) {
            steps.found_earlier(left, kept);
        }
    } catch (...) {
        // The target went with the replacement that could not start; a
        // trial's created target stays, as the run that would create it.
        return ended(std::move(outcome), fate_of(created, false));
    }

    try {
        steps.write_records(replacement->writer());
        replacement->commit();
        if (options.dry_run) {
            replacement->discard();
        }
    } catch (...) {
        outcome.problem = std::current_exception();
        try {
            replacement->discard();
        } catch (const failure& f) {
            outcome.left_behind = f;
        } catch (...) {
            // Nothing more to say than the failure that ended the run.
        }
        outcome.ownership_note = replacement->ownership_note;
        outcome.attribute_notes = replacement->attribute_notes;
        outcome.fate = fate_of(created, options.dry_run);
        return outcome;
    }
    outcome.ownership_note = std::move(replacement->ownership_note);
    outcome.attribute_notes = std::move(replacement->attribute_notes);
    outcome.target_path = std::move(replacement->target_path);
    outcome.backup_path = std::move(replacement->backup_path);
    outcome.backup_replaced_another = replacement->backup_replaced_another;
    return outcome;
}

}  // namespace t2w::host
