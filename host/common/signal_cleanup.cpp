#include "host/common/signal_cleanup.hpp"

namespace t2w::host {

handler_state handlers_see;

int free_cleanup_slot()
{
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (handlers_see.armed[slot] == 0) {
            return static_cast<int>(slot);
        }
    }
    return -1;
}

int arm_cleanup(cleanup_folder folder, cleanup_name name)
{
    const int slot = free_cleanup_slot();
    if (slot >= 0) {
        keep_cleanup_name(static_cast<std::size_t>(slot), folder, name);
        handlers_see.armed[static_cast<std::size_t>(slot)] = 1;
    }
    return slot;
}

void disarm_cleanup(int slot)
{
    if (slot >= 0 && static_cast<std::size_t>(slot) < cleanup_slots) {
        handlers_see.armed[static_cast<std::size_t>(slot)] = 0;
    }
}

void note_replaced()
{
    handlers_see.replaced = 1;
}

void target_created()
{
    const signal_block held;
    handlers_see.created = 1;
}

void set_signal_summary(const signal_summary& summary)
{
    const signal_block held;
    handlers_see.summary = summary;
}

}  // namespace t2w::host
