// t2w-hold-lock KIND FILE NAME: takes its process name NAME, opens FILE,
// locks it whole for writing with KIND (flock, posix or ofd), says "locked"
// on standard output, and holds the lock until standard input ends: the
// board in the tests that name the holder of Users.
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: t2w-hold-lock flock|posix|ofd FILE NAME\n", stderr);
        return 64;
    }
    const std::string_view kind{argv[1]};
    if (::prctl(PR_SET_NAME, argv[3], 0, 0, 0) != 0) {
        std::perror("prctl");
        return 71;
    }
    const int fd = ::open(argv[2], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(argv[2]);
        return 66;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    int status = -1;
    if (kind == "flock") {
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    } else if (kind == "posix") {
        status = ::fcntl(fd, F_SETLK, &whole);
    } else if (kind == "ofd") {
        status = ::fcntl(fd, F_OFD_SETLK, &whole);
    }
    if (status != 0) {
        std::perror(argv[1]);
        return 75;
    }
    if (::write(STDOUT_FILENO, "locked\n", 7) != 7) {
        return 74;
    }
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
