#include "host/windows/signal_cleanup.hpp"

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
bool created = false;
// The program's lines, set once before the handler is installed.
signal_lines lines_said{};
// Changed only under cleanup_lock.
signal_summary summary_said{};

void write_all(void* file, std::string_view text)
{
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}
// Set by the handler as it begins; the pieces of output being written then.
volatile LONG ending = 0;
volatile LONG writes_in_flight = 0;

// How long the handler waits for a piece of output under way to finish: a
// write to a pipe nobody reads would never finish.
constexpr DWORD in_flight_wait_ms = 200;

// Lets a write under way finish before the handler's line goes out.
void wait_for_writes_in_flight()
{
    for (DWORD waited = 0; waited < in_flight_wait_ms && writes_in_flight != 0; ++waited) {
        ::Sleep(1);
    }
}

}  // namespace

int handle_console_event(unsigned long event)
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
    // From now on the run writes nothing more.
    ::InterlockedExchange(&ending, 1);
    wait_for_writes_in_flight();
    // Kept for good: the process is ending.
    ::AcquireSRWLockExclusive(&cleanup_lock);
    // The status is what the system's own handler ends the process with.
    write_ending(
        lines_said, summary_said, replaced, created, false, STATUS_CONTROL_C_EXIT,
        [](std::string_view line) { write_all(::GetStdHandle(STD_ERROR_HANDLE), line); },
        [](std::string_view text) { write_all(summary_said.file, text); });
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (armed[slot]) {
            ::DeleteFileW(pending_paths[slot].c_str());
            armed[slot] = false;
        }
    }
    // The next handler, the system's own, ends the process.
    return FALSE;
}

namespace {

BOOL WINAPI console_handler(DWORD event)
{
    return handle_console_event(event);
}

}  // namespace

output_turn::output_turn()
{
    ::InterlockedIncrement(&writes_in_flight);
    if (ending != 0) {
        ::InterlockedDecrement(&writes_in_flight);
        // The handler has begun and the process is ending.
        for (;;) {
            ::Sleep(INFINITE);
        }
    }
}

output_turn::~output_turn()
{
    ::InterlockedDecrement(&writes_in_flight);
}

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

void set_signal_summary(const signal_summary& summary)
{
    const signal_block held;
    summary_said = summary;
}

// A closed pipe fails a write with an error here, never with a signal, so
// the line for a closed standard output is not needed.
void target_created()
{
    ::AcquireSRWLockExclusive(&cleanup_lock);
    created = true;
    ::ReleaseSRWLockExclusive(&cleanup_lock);
}

void install_signal_handlers(const signal_lines& lines)
{
    lines_said = lines;
    ::SetConsoleCtrlHandler(console_handler, TRUE);
}

}  // namespace t2w::host
