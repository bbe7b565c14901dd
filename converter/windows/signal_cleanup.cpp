#include "signal_cleanup.hpp"

#include <string>

#include <windows.h>

namespace t2w::host {
namespace {

SRWLOCK cleanup_lock = SRWLOCK_INIT;
std::wstring pending_path;  // changed only under cleanup_lock
bool armed = false;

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
    if (armed) {
        ::DeleteFileW(pending_path.c_str());
        armed = false;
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

void arm_cleanup(std::wstring_view path)
{
    pending_path.assign(path);
    armed = true;
}

void disarm_cleanup()
{
    armed = false;
}

void install_signal_handlers()
{
    ::SetConsoleCtrlHandler(remove_temporary_and_end, TRUE);
}

}  // namespace t2w::host
