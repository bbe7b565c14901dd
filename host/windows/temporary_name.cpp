/*
 * Keeps a file under a hidden name until it is renamed into place or removed. Making or linking
 * the file records its name in path_ and, when armed, in slot_ for the console handler; the
 * destructor deletes whatever path_ still names. Calling release clears both, which ends the
 * object's claim on the file. Changing the file and its slot belongs under one signal_block, taken
 * here or by the caller, so that the handler cannot act between the two.
 */
#include "host/windows/temporary_name.hpp"

#include "failure.hpp"
#include "host/common/host_failures.hpp"
#include "host/common/signal_cleanup.hpp"
#include "host/common/temporary_names.hpp"

#include <cstdint>
#include <string_view>

#include <windows.h>

namespace t2w::host {
namespace {

// Letters no other run is likely to pick: the process id, a counter and
// the clock, mixed.  A clash only costs another attempt.
std::string unique_letters()
{
    // The counter keeps two calls within one clock tick apart; its product may wrap around, which
    // unsigned arithmetic allows.
    static std::uint64_t counter = 0;
    return mixed_letters((std::uint64_t{::GetCurrentProcessId()} << 32U) ^ ::GetTickCount64() ^
                         (++counter * 0x9E3779B97F4A7C15ULL));
}

bool name_taken(DWORD error)
{
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

temporary_name::~temporary_name()
{
    if (!path_.empty()) {
        const signal_block blocked;
        ::DeleteFileW(path_.c_str());
        slot_.disarm();
    }
}

unsigned long temporary_name::make(hidden_kind kind, const place_in_folder& beside,
                                   const std::function<bool(const std::wstring& path)>& make,
                                   bool armed)
{
    // Kept outside the steps below because arming takes the folder and the name separately, while
    // path_ holds them joined.
    std::wstring name;
    return make_unused_name<signal_block>(
        DWORD{ERROR_FILE_EXISTS}, name_taken,
        [&] {
            name =
                hidden_name(kind, std::wstring_view{beside.name}, unique_letters(), longest_name);
            return beside.folder + name;
        },
        [&make](const std::wstring& path) { return make(path) ? DWORD{0} : ::GetLastError(); },
        [&](std::wstring path) {
            if (armed) {
                // At this point path_ is not yet set, so the destructor would not remove the file;
                // it is deleted here before the throw.
                if (!slot_.arm(beside.folder, name)) {
                    ::DeleteFileW(path.c_str());
                    throw no_room_to_arm(narrow_name(name), "console handler");
                }
            }
            path_ = std::move(path);
        });
}

unsigned long temporary_name::link(const std::wstring& from, hidden_kind kind,
                                   const place_in_folder& beside)
{
    return make(kind, beside, [&from](const std::wstring& path) {
        return ::CreateHardLinkW(path.c_str(), from.c_str(), nullptr) != 0;
    });
}

void temporary_name::release()
{
    path_.clear();
    slot_.disarm();
}

unsigned long temporary_name::remove()
{
    if (path_.empty()) {
        return 0;
    }
    const signal_block blocked;
    const DWORD error = ::DeleteFileW(path_.c_str()) != 0 ? 0 : ::GetLastError();
    // A file already gone counts as removed. After another error path_ and the slot stay as they
    // are, so the destructor tries again.
    if (error == 0 || error == ERROR_FILE_NOT_FOUND) {
        release();
        return 0;
    }
    return error;
}

unsigned long temporary_name::rename_to(const std::wstring& path, bool replace)
{
    bool moved = false;
    bool move_instead = !replace;
    if (replace) {
        moved = ::ReplaceFileW(path.c_str(), path_.c_str(), nullptr,
                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
        // The old file went, but the new one could not take its name: a
        // move finishes the job.
        move_instead = !moved && ::GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
    }
    if (move_instead) {
        moved = ::MoveFileExW(path_.c_str(), path.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    // The error is that of whichever call failed last. The file is still claimed, so the
    // destructor deletes it unless a later call succeeds.
    if (!moved) {
        return ::GetLastError();
    }
    release();
    return 0;
}

unsigned long temporary_name::move_to(const std::wstring& path, bool replace_existing)
{
    const DWORD flags = replace_existing ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
                                         : MOVEFILE_WRITE_THROUGH;
    const DWORD error =
        ::MoveFileExW(path_.c_str(), path.c_str(), flags) != 0 ? 0 : ::GetLastError();
    // A taken name leaves the file claimed and any arming in place, so the caller can try again
    // with another path.
    if (!replace_existing && name_taken(error)) {
        return error;
    }
    release();
    return error;
}

}  // namespace t2w::host
