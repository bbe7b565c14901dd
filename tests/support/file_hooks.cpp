// Loaded into the converter with LD_PRELOAD, to stand for what a test
// cannot arrange from outside:
//
// T2W_REFUSE_LOCKS=flock, record or both: locks of that kind are refused
// with ENOLCK, as by a file system that takes none.
//
// T2W_HOLD_AT=N and T2W_HOLD_FILE=PATH: the Nth of the calls that rename a
// name or sync a folder (renameat, renameat2, rename, and fsync of a
// folder) waits before it is made: it creates PATH and goes on once PATH is
// removed again, or after 30 s when nobody does.
// The hooks define fcntl and fcntl64 each under its own name; with 64-bit
// file offsets on a 32-bit system the headers would name fcntl fcntl64.
#undef _FILE_OFFSET_BITS

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refused(const char* kind)
{
    const char* setting = std::getenv("T2W_REFUSE_LOCKS");
    return setting != nullptr &&
           (std::strcmp(setting, kind) == 0 || std::strcmp(setting, "both") == 0);
}

bool is_lock_command(int command)
{
    return command == F_SETLK || command == F_SETLKW || command == F_OFD_SETLK ||
           command == F_OFD_SETLKW;
}

template <class Function> Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::atomic<int> calls{0};

void maybe_hold()
{
    const char* at = std::getenv("T2W_HOLD_AT");
    const char* path = std::getenv("T2W_HOLD_FILE");
    if (at == nullptr || path == nullptr || ++calls != std::atoi(at)) {
        return;
    }
    const int saved = errno;
    const int marker = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (marker >= 0) {
        ::close(marker);
    }
    struct stat status {};
    for (int i = 0; i < 3000 && ::stat(path, &status) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    errno = saved;
}

using fcntl_function = int (*)(int, int, ...);

int forward_fcntl(const char* name, int fd, int command, void* argument)
{
    if (is_lock_command(command) && refused("record")) {
        errno = ENOLCK;
        return -1;
    }
    static const auto real = next<fcntl_function>(name);
    return real(fd, command, argument);
}

}  // namespace

extern "C" int flock(int fd, int operation)
{
    if (refused("flock")) {
        errno = ENOLCK;
        return -1;
    }
    static const auto real = next<int (*)(int, int)>("flock");
    return real(fd, operation);
}

// Every command the converter gives takes either no argument or one
// pointer or int, which goes on as a pointer-sized word.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forward_fcntl("fcntl", fd, command, argument);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int fcntl64(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forward_fcntl("fcntl64", fd, command, argument);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    maybe_hold();
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(from_dir, from, to_dir, to);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    maybe_hold();
    static const auto real =
        next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(from_dir, from, to_dir, to, flags);
}

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int rename(const char* from, const char* to)
{
    maybe_hold();
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" int fsync(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        maybe_hold();
    }
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}
