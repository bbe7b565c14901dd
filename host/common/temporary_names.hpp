// How every host makes a temporary name: a hidden name of its kind beside
// the file (see `hidden_name` in backup_names.hpp) in the file's folder,
// created exclusively and tried again with other letters while the name is
// taken, and armed for the signal handlers before they can see it.  Each
// host gives the names, the exclusive creation and the arming.
#pragma once

#include "host/common/signal_cleanup.hpp"

#include <utility>

namespace t2w::host {

// The slot of the handlers' table that a temporary name is armed in.
class cleanup_slot {
public:
    // Arms `name` in `folder`; false where every slot is taken.
    [[nodiscard]] bool arm(cleanup_folder folder, cleanup_name name)
    {
        slot_ = arm_cleanup(folder, name);
        return slot_ >= 0;
    }
    void disarm() noexcept
    {
        disarm_cleanup(slot_);
        slot_ = -1;
    }

private:
    int slot_ = -1;
};

// Enough tries that only a folder full of such names, or an attacker who
// guesses, makes the run fail.
inline constexpr int max_name_tries = 100;

// Makes a file under a name from `next_name` with `create`, which returns
// 0 or the system's error (one for which `taken` holds where the name is
// taken), and tries again with the next name while it is taken, at most
// `max_name_tries` times.  A file made is given to `arm` while the same
// `Block` still holds the signals off, so that it never exists unarmed.
// Returns 0, the error of a failed creation, or `exhausted` when every name
// tried was taken.
template <class Block, class Error, class Taken, class Next, class Create, class Arm>
Error make_unused_name(Error exhausted, Taken taken, Next next_name, Create create, Arm arm)
{
    for (int tries = 0; tries < max_name_tries; ++tries) {
        auto name = next_name();
        const Block blocked;
        const Error error = create(name);
        if (error == 0) {
            arm(std::move(name));
            return 0;
        }
        if (!taken(error)) {
            return error;
        }
    }
    return exhausted;
}

}  // namespace t2w::host
