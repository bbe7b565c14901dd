// Ctrl+C, Ctrl+Break and the closing of the console window reach a console
// program as control events, handled on a thread of their own while the run
// goes on.  The file being written needs no handler: it is open for
// delete-on-close, so Windows removes it whenever the process ends.  What
// the handler removes are the names that exist only while the replacement
// is committed and the backup made (see temporary_name.hpp).  The names and
// their armed state change only under a lock that the handler takes and
// never gives back, so the run cannot start a commit once the process is
// ending, and the handler never removes a name that was just renamed into
// place.  Before the process ends, the handler writes the line the program
// gave it.
#include "host/signal_cleanup.hpp"

#include "host/common/descriptors.hpp"
#include "host/common/signal_cleanup.hpp"

#include <array>
#include <string>

#include <windows.h>

namespace t2w::host {
namespace {

SRWLOCK cleanup_lock = SRWLOCK_INIT;
// Changed only under cleanup_lock.
std::array<std::wstring, cleanup_slots> pending_paths;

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

BOOL WINAPI console_handler(DWORD event)
{
    return handle_console_event(event);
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
    // A closed pipe fails a write with an error here, never with a signal,
    // so the line for a closed standard output is not needed.
    auto& seen = handlers_see;
    write_ending(
        seen.lines, seen.summary, seen.replaced != 0, seen.created != 0, false,
        STATUS_CONTROL_C_EXIT,
        [](std::string_view line) { write_some(::GetStdHandle(STD_ERROR_HANDLE), line); },
        [](std::string_view text) { write_some(handlers_see.summary.file, text); });
    for (std::size_t slot = 0; slot < cleanup_slots; ++slot) {
        if (seen.armed[slot] != 0) {
            ::DeleteFileW(pending_paths[slot].c_str());
            seen.armed[slot] = 0;
        }
    }
    // The next handler, the system's own, ends the process.
    return FALSE;
}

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

void keep_cleanup_name(std::size_t slot, std::wstring_view folder, std::wstring_view name)
{
    pending_paths[slot].assign(folder);
    pending_paths[slot].append(name);
}

void install_signal_handlers(const signal_lines& lines)
{
    handlers_see.lines = lines;
    ::SetConsoleCtrlHandler(console_handler, TRUE);
}

}  // namespace t2w::host
