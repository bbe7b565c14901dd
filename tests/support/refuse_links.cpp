// Loaded into the converter with LD_PRELOAD: every hard link between two
// names is refused, as the kernel refuses a link to another user's file
// under protected_hardlinks, so that the copy the backup falls back on is
// what runs.  Naming the run's own unnamed temporary file (a link from
// /proc/self/fd) still works, as it does under that policy.
#include <cerrno>
#include <cstring>

#include <dlfcn.h>

extern "C" int link(const char* /*from*/, const char* /*to*/)
{
    errno = EPERM;
    return -1;
}

namespace {

using linkat_function = int (*)(int, const char*, int, const char*, int);

}  // namespace

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    static constexpr char own_descriptors[] = "/proc/self/fd/";
    if (std::strncmp(from, own_descriptors, sizeof own_descriptors - 1) == 0) {
        // The next linkat in the search order is the C library's.
        static const auto next = reinterpret_cast<linkat_function>(dlsym(RTLD_NEXT, "linkat"));
        return next(from_dir, from, to_dir, to, flags);
    }
    errno = EPERM;
    return -1;
}
