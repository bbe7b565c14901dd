#include "host/windows/backup.hpp"

#include "failure.hpp"
#include "host/windows/descriptors.hpp"

#include <windows.h>

namespace t2w::host {

backup_hold::backup_hold(const place_in_folder& place, const std::string& shown,
                         unique_file& target)
    : place_{place}
{
    const auto path = place_.path();
    // ".<file>~.XXXXXXXX": the held old file, told from the new file's
    // ".<file>.XXXXXXXX".
    if (hold_.link(path, hidden_kind::held_old, place_) == 0) {
        kept_ = place_of(hold_.path()).name;
        return;
    }
    // No hard links here: a copy, flushed before it is named.  One that
    // fails part-way is removed by its temporary name, as no destructor
    // runs for an object whose constructor throws.  Nothing was written
    // through the target's handle: a failed close of it loses nothing.
    ::CloseHandle(target.release());
    if (const auto error = hold_.copy(path, hidden_kind::held_old, place_); error != 0) {
        throw system_failure(exit_code::cannot_create, shown, error);
    }
    unique_file copy{::CreateFileW(hold_.path().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!copy || ::FlushFileBuffers(copy.get()) == 0) {
        throw system_failure(exit_code::io_error, shown);
    }
    copy.close(shown);
    kept_ = place_of(hold_.path()).name;
    held_open_ = unique_file{::CreateFileW(hold_.path().c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
}

unsigned long backup_hold::rename_to(const std::string& name, bool replace)
{
    const auto error = hold_.move_to(place_.folder + wide_name(name), replace);
    return error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error;
}

void backup_hold::keep()
{
    if (held()) {
        hold_.release();
    }
    // Named for what it holds, so that the next run says so.
    auto kept =
        kept_backup_name(std::wstring_view{place_.name}, std::wstring_view{kept_}, longest_name);
    if (::MoveFileExW((place_.folder + kept_).c_str(), (place_.folder + kept).c_str(),
                      MOVEFILE_WRITE_THROUGH) != 0) {
        kept_ = std::move(kept);
    }
}

unsigned long backup_hold::remove()
{
    if (!held()) {
        return 0;
    }
    // A read-only file refuses to lose a name until the attribute is
    // cleared; the attribute belongs to the file, which keeps it under its
    // own name.
    const auto held_path = hold_.path();
    const DWORD attributes = ::GetFileAttributesW(held_path.c_str());
    auto error = hold_.remove();
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        ::SetFileAttributesW(held_path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) !=
            0) {
        error = hold_.remove();
        ::SetFileAttributesW(place_.path().c_str(), attributes);
        if (error != 0) {
            ::SetFileAttributesW(held_path.c_str(), attributes);
        }
    }
    return error;
}

}  // namespace t2w::host
