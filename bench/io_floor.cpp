// The floor of the converter's job: only the I/O that no converter can
// avoid, and nothing else.
//
//   io_floor [--write-back]      (in the folder that holds user.bbs)
//
// Reads user.bbs in 512 KiB reads, takes the record length from byte 161,
// writes 1266 bytes per record to a temporary file in 512 KiB writes (whole
// pages, at offsets that are multiples of 512 KiB; the converter's are of
// 256 KiB on its own grid), syncs it, renames it to Users, syncs the
// folder, and writes one 40-byte line per user to standard output in 512 KiB
// writes.  No record is translated: the
// output is zeros.  With --write-back it asks the kernel to start writing
// each further 8 MiB of the file as soon as they are written, as the
// converter does.  Any failure ends it with status 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t chunk = std::size_t{512} << 10;
constexpr std::uint64_t record_size = 1266;
constexpr std::uint64_t write_back_step = std::uint64_t{8} << 20;
constexpr std::size_t line_size = 40;

[[noreturn]] void die(const char* what)
{
    std::perror(what);
    std::exit(1);
}

void write_all(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const auto written = ::write(fd, data, size);
        if (written <= 0) {
            die("write");
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const bool write_back = argc > 1 && std::strcmp(argv[1], "--write-back") == 0;
    // Left uninitialised: only what the reads fill is ever touched.
    const std::unique_ptr<unsigned char[]> buffer{new unsigned char[chunk]};

    const int source = ::open("user.bbs", O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        die("user.bbs");
    }
    std::uint64_t size = 0;
    unsigned unit = 0;
    for (;;) {
        const auto got = ::read(source, buffer.get(), chunk);
        if (got < 0) {
            die("read");
        }
        if (got == 0) {
            break;
        }
        if (size <= 161 && size + static_cast<std::uint64_t>(got) > 161) {
            unit = buffer[161 - size];
        }
        size += static_cast<std::uint64_t>(got);
    }
    ::close(source);
    if (unit == 0) {
        std::fputs("io_floor: user.bbs holds no record length\n", stderr);
        return 1;
    }
    const std::uint64_t users = size / (unit * 20U);

    // Buffers no larger than what they carry, so that a small board does
    // not pay for touching a whole 512 KiB.
    const auto fitted = [](std::uint64_t bytes) {
        return static_cast<std::size_t>(bytes < chunk ? bytes : chunk);
    };
    std::uint64_t line_bytes = users * line_size;
    std::vector<unsigned char> lines(fitted(line_bytes), 'x');
    while (line_bytes > 0) {
        const auto piece = static_cast<std::size_t>(line_bytes < chunk ? line_bytes : chunk);
        write_all(STDOUT_FILENO, lines.data(), piece);
        line_bytes -= piece;
    }

    char temporary[] = ".Users.XXXXXX";
    const int target = ::mkostemp(temporary, O_CLOEXEC);
    if (target < 0) {
        die("mkostemp");
    }
    const std::uint64_t total = users * record_size;
    std::vector<unsigned char> records(fitted(total), 0);
    std::uint64_t done = 0;
    std::uint64_t written_back = 0;
    while (done < total) {
        const auto piece = static_cast<std::size_t>(total - done < chunk ? total - done : chunk);
        write_all(target, records.data(), piece);
        done += piece;
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
        if (write_back && done - written_back >= write_back_step) {
            (void)::sync_file_range(target, static_cast<off_t>(written_back),
                                    static_cast<off_t>(done - written_back), SYNC_FILE_RANGE_WRITE);
            written_back = done;
        }
#endif
    }
    if (::fsync(target) != 0 || ::close(target) != 0) {
        die("fsync");
    }
    if (::rename(temporary, "Users") != 0) {
        die("rename");
    }
    const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0 || ::close(folder) != 0) {
        die("fsync .");
    }
    return 0;
}
