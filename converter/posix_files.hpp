// The file and console services on a POSIX host.
//
// Everything here checks every call and throws `failure` with the name the
// user knows the object by.  Writes go through a buffer and reads through
// `pread`, so a run makes no system call per record.
#pragma once

#include "console.hpp"
#include "conversion_run.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace t2w::posix {

inline constexpr std::size_t io_buffer_size = std::size_t{64} * 1024;

// The temporary file's writes are larger: on a journalling file system each
// write costs a fixed amount on top of its bytes (the inode's times are
// updated under the journal), which 64 KiB pieces make a third of the
// system time of a run.
inline constexpr std::size_t target_buffer_size = std::size_t{256} * 1024;

// How much of the temporary file is written before the kernel is asked to
// start writing it to disk.
inline constexpr std::uint64_t write_back_step = std::uint64_t{8} * 1024 * 1024;

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_{fd} {}
    unique_fd(unique_fd&& other) noexcept : fd_{other.release()} {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd();

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor and says whether that worked.
    [[nodiscard]] bool close();

private:
    int fd_ = -1;
};

// An opened file, or why it could not be opened.
struct opened_file {
    unique_fd fd;
    std::string reason;
};

// Writes to a descriptor through a buffer that is filled to the byte: every
// write but the one from `flush` is exactly `capacity` bytes, so a file
// gets whole pages, whatever the size of the pieces written.
class fd_writer : public byte_writer {
public:
    fd_writer(int fd, std::string name, std::size_t capacity = io_buffer_size);

    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;

    // From now on, after each further `step` bytes written (counted from
    // offset 0 of a regular file), asks the kernel to start writing them
    // out, so that a final fsync has little left to wait for.  Only a hint:
    // nothing where the host has no such call.
    void start_write_back_every(std::uint64_t step) { write_back_step_ = step; }

private:
    void write_full_buffer();
    void write_all(std::span<const byte> bytes);

    int fd_;
    std::string name_;
    std::size_t capacity_;
    // `capacity_` plus room for one reserve past it.
    std::vector<byte> buffer_;
    std::size_t used_ = 0;  // always below capacity_ between calls
    std::uint64_t written_ = 0;
    std::uint64_t write_back_step_ = 0;
    std::uint64_t write_back_from_ = 0;
};

// The source file: a readable regular file, read through a buffer.
class source_file : public record_source {
public:
    // Opens `path` for reading.  Anything but a readable regular file fails;
    // a FIFO or device is refused without blocking on it.
    static opened_file open(const char* path);

    source_file(unique_fd fd, std::string name);

    [[nodiscard]] std::uint64_t size() override;
    void seek(std::uint64_t offset) override;
    [[nodiscard]] std::size_t read(std::span<byte> out) override;

private:
    bool refill();

    unique_fd fd_;
    std::string name_;
    std::vector<byte> buffer_;
    std::uint64_t buffer_start_ = 0;  // file offset of buffer_[0]
    std::size_t buffer_used_ = 0;
    std::size_t position_ = 0;  // within buffer_
};

// The name of a temporary file that is removed, also by the signal
// handlers, until it is released.
class temporary_name {
public:
    temporary_name() = default;
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    ~temporary_name();

    // Creates a file from a mkstemp pattern and arms its removal.  Returns
    // the descriptor, or -1 with errno set.
    int create(std::string pattern);
    // Renames the file to `path`; from then on it is no longer removed.
    [[nodiscard]] bool rename_to(const std::string& path);

private:
    std::string path_;
};

// The target file, replaced whole.  The records go to a temporary file in
// the same directory as the file `path` names (through any symbolic links),
// which `commit` syncs and renames over it.  Until then the target is
// untouched; a replacement that is not committed removes its temporary
// file, also when the run is ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
class replacement_file : public byte_writer {
public:
    // Opens `path` for writing, creating it empty (mode 0666 less the umask)
    // when absent and never truncating it.
    static opened_file open(const char* path);

    // Starts the replacement of the file that `target` (from `open`) has
    // open; the new file gets its permission bits and, where allowed, its
    // owner.  Throws `failure` with `exit_code::cannot_create`.
    replacement_file(unique_fd target, std::string name);
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() override = default;

    void write(std::span<const byte> bytes) override;
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;
    // Makes the written bytes the target's contents, durably.
    void commit();

private:
    unique_fd target_;
    std::string name_;
    std::string final_path_;
    std::string directory_;
    temporary_name temporary_path_;
    unique_fd temporary_;
    std::optional<fd_writer> writer_;
};

// Writes "<program>: <object>: <why>" and a line feed to standard error,
// unbuffered.  When even that fails there is nobody left to tell.
void report_failure(std::string_view program, std::string_view object, std::string_view why);

// Arms the signal handlers that remove an uncommitted temporary file, and
// makes an exceeded file-size limit a write error instead of a signal.
void install_signal_handlers();

// Gives descriptors 0 to 2 a placeholder when they are closed, so that no
// file opened later takes their place; writes to a closed standard output
// then still fail.
void reserve_standard_descriptors();

}  // namespace t2w::posix
