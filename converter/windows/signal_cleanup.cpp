#include "windows/signal_cleanup.hpp"

#include "host/signal_cleanup.hpp"

#include <array>
#include <string>

#include <windows.h>

namespace t2w::host {
namespace {

SRWLOCK cleanup_lock = SRWLOCK_INIT;
// Changed only under cleanup_lock.
std::array<std::wstring, cleanup_slots> pending_paths;
std::array<bool, cleanup_slots> armed{};
bool replaced = false;
// The program's lines, set once before the handler is installed.
signal_lines lines_said{};

BOOL WINAPI remove_temporary_and_end(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // Kept for good: the process is ending.
    ::AcquireSRWLockExclusive(&cleanup_lock);
    const auto line = replaced ? lines_said.after_replacement : lines_said.interrupted;
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
                &written, nullptr);
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (armed[slot]) {
            ::DeleteFileW(pending_paths[slot].c_str());
            armed[slot] = false;
        }
    }
    // The next handler, the system's own, ends the process.
    return FALSE;
}

}  // namespace

signal_block::signal_block()
{
    ::AcquireSRWLockExclusive(&cleanup_lock);
}

signal_block::~signal_block()
{
    ::ReleaseSRWLockExclusive(&cleanup_lock);
}

int arm_cleanup(std::wstring_view folder, std::wstring_view name)
{
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (!armed[slot]) {
            pending_paths[slot].assign(folder);
            pending_paths[slot].append(name);
            armed[slot] = true;
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void disarm_cleanup(int slot)
{
    if (slot >= 0 && static_cast<std::size_t>(slot) < cleanup_slots) {
        armed[static_cast<std::size_t>(slot)] = false;
    }
}

void note_replaced()
{
    replaced = true;
}

// A closed pipe fails a write with an error here, never with a signal, so
// the line for a closed standard output is not needed.
bool target_replaced()
{
    return replaced;
}

void install_signal_handlers(const signal_lines& lines)
{
    lines_said = lines;
    ::SetConsoleCtrlHandler(remove_temporary_and_end, TRUE);
}

}  // namespace t2w::host
