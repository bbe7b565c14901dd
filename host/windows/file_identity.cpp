/*
 * Tells whether source and target are one file by asking their open handles, so that different
 * paths or hard links to it still match.
 */
#include "host/file_identity.hpp"

#include "host/windows/replacement.hpp"

#include <windows.h>

namespace t2w::host {

bool same_file(const input_file& source, const held_target& target)
{
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    // If either query fails, the answer is false, as for two different files.
    return ::GetFileInformationByHandle(source.native(), &a) != 0 &&
           ::GetFileInformationByHandle(static_cast<const target_body&>(target).file.get(), &b) !=
               0 &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace t2w::host
