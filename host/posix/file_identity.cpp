/*
 * Tells whether an open source and the held target are the same file, by device and inode of their
 * descriptors; a failed fstat answers no.
 */
#include "host/file_identity.hpp"

#include "host/posix/replacement.hpp"

#include <sys/stat.h>

namespace t2w::host {

bool same_file(const input_file& source, const held_target& target)
{
    struct stat a {};
    struct stat b {};
    return ::fstat(source.native(), &a) == 0 &&
           ::fstat(static_cast<const target_body&>(target).file.get(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace t2w::host
