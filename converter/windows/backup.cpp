/*
 * Tries a hard link first and, when that fails for whatever reason, makes a copy and flushes it to
 * disk. If the flush or close then throws, the copy is still armed in `hold`, whose destructor
 * removes it.
 */
#include "backup.hpp"

#include "backup_names.hpp"
#include "descriptors.hpp"
#include "failure.hpp"
#include "replacement.hpp"

#include <windows.h>

namespace t2w::host {

void hold_for_backup(temporary_name& hold, const std::wstring& path, const std::string& shown)
{
    // For `C:\bbs\Users` the folder part is `C:\bbs\` and the name `Users`.
    const auto slash = path.rfind(L'\\');
    const auto name = narrow_name(path.substr(slash + 1));
    const auto pattern = path.substr(0, slash + 1) + wide_name(backup_hold_prefix(name));
    if (hold.link(path, pattern) == 0) {
        return;
    }
    // No hard links here: a copy, flushed before it is named.
    if (const auto error = hold.copy(path, pattern); error != 0) {
        throw failure{exit_code::cannot_create, shown, error_text(error)};
    }
    // Reopened because FlushFileBuffers needs a handle with write access.
    unique_handle copy{::CreateFileW(hold.path().c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!copy || ::FlushFileBuffers(copy.get()) == 0) {
        throw failure{exit_code::io_error, shown, last_error_text()};
    }
    copy.close(shown);
}

}  // namespace t2w::host
