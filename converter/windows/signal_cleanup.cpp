#include "signal_cleanup.hpp"

#include <array>
#include <string>

#include <windows.h>

namespace t2w::host {
namespace {

struct pending_file {
    std::wstring path;  // changed only under cleanup_lock
    bool armed = false;
};

SRWLOCK cleanup_lock = SRWLOCK_INIT;
std::array<pending_file, 2> pending;
bool replaced = false;
signal_lines lines_said{};

pending_file& slot_of(cleanup_slot slot)
{
    return pending[static_cast<std::size_t>(slot)];
}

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
    for (auto& file : pending) {
        if (file.armed) {
            ::DeleteFileW(file.path.c_str());
            file.armed = false;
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

void arm_cleanup(cleanup_slot slot, std::wstring_view path)
{
    auto& file = slot_of(slot);
    file.path.assign(path);
    file.armed = true;
}

void disarm_cleanup(cleanup_slot slot)
{
    slot_of(slot).armed = false;
}

void note_replaced()
{
    replaced = true;
}

void install_signal_handlers(const signal_lines& lines)
{
    lines_said = lines;
    ::SetConsoleCtrlHandler(remove_temporary_and_end, TRUE);
}

}  // namespace t2w::host
