// Loaded into the converter with LD_PRELOAD: every hard link is refused as
// a file system without them refuses it, so that the copy the backup falls
// back on is what runs.
#include <cerrno>

extern "C" int link(const char* /*from*/, const char* /*to*/)
{
    errno = EPERM;
    return -1;
}

extern "C" int linkat(int /*from_dir*/, const char* /*from*/, int /*to_dir*/, const char* /*to*/,
                      int /*flags*/)
{
    errno = EPERM;
    return -1;
}
