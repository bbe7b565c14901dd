#include "windows/backup.hpp"

#include "failure.hpp"
#include "windows/descriptors.hpp"
#include "windows/temporary_name.hpp"

#include <windows.h>

namespace t2w::host {

void keep_as_backup(const place_in_folder& place, const std::string& name)
{
    const auto backup_name = name + "~";
    const auto path = place.path();
    const place_in_folder backup{place.folder, place.name + L"~"};
    temporary_name second;
    if (second.link(path, backup) != 0) {
        // No hard links here: a copy, flushed before it takes the name.
        if (const auto error = second.copy(path, backup); error != 0) {
            throw failure{exit_code::io_error, backup_name, error_text(error)};
        }
        unique_handle copy{::CreateFileW(second.path().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!copy || ::FlushFileBuffers(copy.get()) == 0) {
            throw failure{exit_code::io_error, backup_name, last_error_text()};
        }
        copy.close(backup_name);
    }
    if (const auto error = second.rename_to(backup.path(), false); error != 0) {
        throw failure{exit_code::cannot_create, backup_name, error_text(error)};
    }
}

}  // namespace t2w::host
