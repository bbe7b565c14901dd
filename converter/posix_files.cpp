#include "posix_files.hpp"

#include "failure.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace t2w::posix {
namespace {

std::string reason(int error)
{
    return std::strerror(error);
}

// Signal-time cleanup.  The handler may only use async-signal-safe calls, so
// the path lives in a static buffer and is armed by a flag; both change only
// with the handled signals blocked.
std::array<char, PATH_MAX + 1> pending_temporary{};
volatile std::sig_atomic_t temporary_armed = 0;

constexpr std::array cleanup_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_temporary_and_die(int signal_number)
{
    if (temporary_armed != 0) {
        ::unlink(pending_temporary.data());
    }
    // The handler was installed with SA_RESETHAND; the re-raised signal is
    // delivered on return, with the default action.
    ::raise(signal_number);
}

class signal_block {
public:
    signal_block()
    {
        sigset_t set;
        sigemptyset(&set);
        for (const int s : cleanup_signals) {
            sigaddset(&set, s);
        }
        ::sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    signal_block(const signal_block&) = delete;
    signal_block& operator=(const signal_block&) = delete;
    ~signal_block() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_{};
};

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the file open on `fd` is not a regular file, or nothing.  The files
// are opened without blocking, so a FIFO or device is refused rather than
// waited on.
std::string regular_file_problem(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return reason(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return reason(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        return "not a regular file";
    }
    return {};
}

}  // namespace

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.release();
    }
    return *this;
}

unique_fd::~unique_fd()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool unique_fd::close()
{
    // Linux releases the descriptor even when close fails, so it is never
    // retried.
    return ::close(release()) == 0;
}

// ---------------------------------------------------------------------------

fd_writer::fd_writer(int fd, std::string name, std::size_t capacity)
    : fd_{fd}, name_{std::move(name)}, capacity_{capacity}, buffer_(capacity + max_reserve)
{
}

void fd_writer::write(std::span<const byte> bytes)
{
    while (!bytes.empty()) {
        const auto take = std::min(bytes.size(), capacity_ - used_);
        std::memcpy(buffer_.data() + used_, bytes.data(), take);
        used_ += take;
        bytes = bytes.subspan(take);
        if (used_ == capacity_) {
            write_full_buffer();
        }
    }
}

std::span<byte> fd_writer::reserve(std::size_t size)
{
    return {buffer_.data() + used_, size};
}

void fd_writer::commit_reserved(std::size_t size)
{
    used_ += size;
    if (used_ >= capacity_) {
        write_full_buffer();
    }
}

void fd_writer::write_full_buffer()
{
    // What spilled past the capacity starts the next buffer.  Should the
    // write fail, it is dropped with the rest, so a failure is reported
    // once.
    const auto spilled = std::exchange(used_, 0) - capacity_;
    write_all({buffer_.data(), capacity_});
    std::memmove(buffer_.data(), buffer_.data() + capacity_, spilled);
    used_ = spilled;
}

void fd_writer::flush()
{
    // What could not be written is dropped, so a failure is reported once.
    const auto pending = std::exchange(used_, 0);
    write_all({buffer_.data(), pending});
}

void fd_writer::write_all(std::span<const byte> bytes)
{
    while (!bytes.empty()) {
        const auto written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw failure{exit_code::io_error, name_, reason(errno)};
        }
        if (written == 0) {
            throw failure{exit_code::io_error, name_, reason(EIO)};
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        written_ += static_cast<std::uint64_t>(written);
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (write_back_step_ != 0 && written_ - write_back_from_ >= write_back_step_) {
        // A failure here changes nothing: the final fsync reports any.
        (void)::sync_file_range(fd_, static_cast<off_t>(write_back_from_),
                                static_cast<off_t>(written_ - write_back_from_),
                                SYNC_FILE_RANGE_WRITE);
        write_back_from_ = written_;
    }
#endif
}

// ---------------------------------------------------------------------------

opened_file source_file::open(const char* path)
{
    opened_file result{unique_fd{::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)}, {}};
    if (!result.fd) {
        result.reason = reason(errno);
        return result;
    }
    result.reason = regular_file_problem(result.fd.get());
    // Reads block as usual once the file is known to be a regular one.
    if (result.reason.empty() && ::fcntl(result.fd.get(), F_SETFL, 0) != 0) {
        result.reason = reason(errno);
    }
    if (!result.reason.empty()) {
        result.fd = unique_fd{};
    }
    return result;
}

source_file::source_file(unique_fd fd, std::string name)
    : fd_{std::move(fd)}, name_{std::move(name)}, buffer_(io_buffer_size)
{
}

std::uint64_t source_file::size()
{
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) {
        throw failure{exit_code::io_error, name_, reason(errno)};
    }
    return static_cast<std::uint64_t>(status.st_size);
}

void source_file::seek(std::uint64_t offset)
{
    // A jump inside what is buffered costs nothing; any other starts a new
    // buffer at the offset, read on demand.
    if (offset >= buffer_start_ && offset - buffer_start_ <= buffer_used_) {
        position_ = static_cast<std::size_t>(offset - buffer_start_);
        return;
    }
    buffer_start_ = offset;
    buffer_used_ = 0;
    position_ = 0;
}

bool source_file::refill()
{
    buffer_start_ += buffer_used_;
    buffer_used_ = 0;
    position_ = 0;
    for (;;) {
        const auto got =
            ::pread(fd_.get(), buffer_.data(), buffer_.size(), static_cast<off_t>(buffer_start_));
        if (got >= 0) {
            buffer_used_ = static_cast<std::size_t>(got);
            return got > 0;
        }
        if (errno != EINTR) {
            throw failure{exit_code::io_error, name_, reason(errno)};
        }
    }
}

std::size_t source_file::read(std::span<byte> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        if (position_ == buffer_used_ && !refill()) {
            break;
        }
        const auto take = std::min(out.size() - done, buffer_used_ - position_);
        std::memcpy(out.data() + done, buffer_.data() + position_, take);
        position_ += take;
        done += take;
    }
    return done;
}

// ---------------------------------------------------------------------------

temporary_name::~temporary_name()
{
    if (!path_.empty()) {
        const signal_block blocked;
        ::unlink(path_.c_str());
        temporary_armed = 0;
    }
}

int temporary_name::create(std::string pattern)
{
    if (pattern.size() >= pending_temporary.size()) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // With the signals held, the file never exists unarmed.
    const signal_block blocked;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) {
        path_ = std::move(pattern);
        std::memcpy(pending_temporary.data(), path_.c_str(), path_.size() + 1);
        temporary_armed = 1;
    }
    return fd;
}

bool temporary_name::rename_to(const std::string& path)
{
    const signal_block blocked;
    if (::rename(path_.c_str(), path.c_str()) != 0) {
        return false;
    }
    path_.clear();
    temporary_armed = 0;
    return true;
}

// ---------------------------------------------------------------------------

opened_file replacement_file::open(const char* path)
{
    opened_file result{
        unique_fd{::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666)}, {}};
    if (!result.fd) {
        result.reason = reason(errno);
        return result;
    }
    result.reason = regular_file_problem(result.fd.get());
    if (!result.reason.empty()) {
        result.fd = unique_fd{};
    }
    return result;
}

replacement_file::replacement_file(unique_fd target, std::string name)
    : target_{std::move(target)}, name_{std::move(name)}
{
    const auto cannot_create = [this](int error) {
        return failure{exit_code::cannot_create, name_, reason(error)};
    };

    std::array<char, PATH_MAX + 1> resolved{};
    if (::realpath(name_.c_str(), resolved.data()) == nullptr) {
        throw cannot_create(errno);
    }
    final_path_ = resolved.data();
    directory_ = directory_of(final_path_);

    struct stat status {};
    if (::fstat(target_.get(), &status) != 0) {
        throw cannot_create(errno);
    }

    std::string pattern = directory_ + "/." + base_name_of(final_path_) + ".XXXXXX";
    temporary_ = unique_fd{temporary_path_.create(std::move(pattern))};
    if (!temporary_) {
        throw cannot_create(errno);
    }

    // The owner can only be kept by a privileged process; anyone else makes
    // the file their own, as any program that rewrites a file does.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(temporary_.get(), status.st_uid, status.st_gid) != 0 && errno != EPERM) {
        throw cannot_create(errno);
    }
    if (::fchmod(temporary_.get(), status.st_mode & 07777) != 0) {
        throw cannot_create(errno);
    }
    writer_.emplace(temporary_.get(), name_, target_buffer_size);
    writer_->start_write_back_every(write_back_step);
}

void replacement_file::write(std::span<const byte> bytes)
{
    writer_->write(bytes);
}

std::span<byte> replacement_file::reserve(std::size_t size)
{
    return writer_->reserve(size);
}

void replacement_file::commit_reserved(std::size_t size)
{
    writer_->commit_reserved(size);
}

void replacement_file::flush()
{
    writer_->flush();
}

void replacement_file::commit()
{
    const auto io_failure = [this](int error) {
        return failure{exit_code::io_error, name_, reason(error)};
    };

    writer_->flush();
    if (::fsync(temporary_.get()) != 0) {
        throw io_failure(errno);
    }
    if (!temporary_.close()) {
        throw io_failure(errno);
    }
    if (!temporary_path_.rename_to(final_path_)) {
        throw io_failure(errno);
    }
    // The rename is durable only once the directory is synced; some file
    // systems cannot sync a directory and say EINVAL.
    unique_fd directory{::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!directory) {
        throw io_failure(errno);
    }
    if (::fsync(directory.get()) != 0 && errno != EINVAL) {
        throw io_failure(errno);
    }
    if (!directory.close()) {
        throw io_failure(errno);
    }
    // Nothing was written through this descriptor; it only held the target
    // open (and created it) from the start of the run.
    (void)target_.close();
}

// ---------------------------------------------------------------------------

void report_failure(std::string_view program, std::string_view object, std::string_view why)
{
    std::string line;
    line.append(program).append(": ").append(object).append(": ").append(why).append("\n");
    std::string_view text = line;
    while (!text.empty()) {
        const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void install_signal_handlers()
{
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int s : cleanup_signals) {
        sigaddset(&action.sa_mask, s);
    }
    for (const int s : cleanup_signals) {
        struct sigaction previous {};
        ::sigaction(s, nullptr, &previous);
        // A signal the caller chose to ignore stays ignored (nohup).
        if (previous.sa_handler != SIG_IGN) {
            ::sigaction(s, &action, nullptr);
        }
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

void reserve_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // Opened read-only, so that writing to it fails as writing to
            // the closed descriptor would.
            const int placeholder = ::open("/dev/null", O_RDONLY);
            if (placeholder != fd && placeholder >= 0) {
                ::close(placeholder);
            }
        }
    }
}

}  // namespace t2w::posix
