// How a run ends, and the error that carries a failed run to its report.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace t2w {

// The process exit codes, after the BSD sysexits convention.
enum class exit_code : int {
    success = 0,
    usage = 64,           // a command line that could not be understood
    data_error = 65,      // the source has no usable record length
    no_input = 66,        // the source cannot be opened
    internal_error = 70,  // out of memory, or an error no other code covers
    cannot_create = 73,   // the target cannot be opened or created, or is the source
    io_error = 74,        // reading, writing, syncing, renaming or the console failed
    busy = 75,            // another run is converting into the same target
};

// The causes with a usual remedy: most as the host's error codes fall into
// them, the rest named by the failure itself.
enum class failure_cause {
    none,
    no_space,            // ENOSPC, EDQUOT; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
    file_size_limit,     // EFBIG: the process's file-size limit or the file system's
    no_permission,       // EACCES
    not_permitted,       // EPERM: an immutable or append-only file or folder
    no_read_permission,  // EACCES, for a program that only reads
    read_only_media,     // EROFS; ERROR_WRITE_PROTECT
    access_denied,       // ERROR_ACCESS_DENIED: a read-only attribute, or the folder's rights
    in_use,              // exit_code::busy: another process holds Users
    users_as_source,     // user.bbs is a Wendrith Users file
    swapped_files,       // the same, and Users reads as a Tolvar user file
    no_reader,           // ENXIO: Users is a FIFO no process reads, or a device
    suffix_too_long,     // SIMPLE_BACKUP_SUFFIX makes a name longer than the folder takes
    dangling_link,       // Users is a symbolic link to nothing
    io_error,            // EIO: the device failed
    target_is_folder,    // EISDIR: Users is a folder
    source_is_folder,    // the same for the file read
    same_file,           // Users is another name for user.bbs
    not_found,           // ENOENT; ERROR_FILE_NOT_FOUND: no such file (no remedy)
};

// Reported as "<program>: <object>: <reason>", with `object` the thing that
// failed as the user knows it (a file name, "standard output") and `reason`
// why.  `system_error` is the system's own code of the error the reason
// quotes (errno, or the Win32 code), 0 where it quotes none: the cause of a
// failure is read from it, never from the words.
class failure : public std::exception {
public:
    failure(exit_code code, std::string object, std::string reason, int system_error = 0)
        : code_{code}, object_{std::move(object)}, reason_{std::move(reason)}, system_error_{
                                                                                   system_error}
    {
    }
    // A failure whose remedy is known from what the program found, not from
    // a system error.
    failure(exit_code code, std::string object, std::string reason, failure_cause cause)
        : failure{code, std::move(object), std::move(reason)}
    {
        cause_ = cause;
    }

    [[nodiscard]] exit_code code() const noexcept { return code_; }
    [[nodiscard]] const std::string& object() const noexcept { return object_; }
    [[nodiscard]] const std::string& reason() const noexcept { return reason_; }
    [[nodiscard]] int system_error() const noexcept { return system_error_; }
    [[nodiscard]] failure_cause cause() const noexcept { return cause_; }
    [[nodiscard]] const char* what() const noexcept override { return reason_.c_str(); }

private:
    exit_code code_;
    std::string object_;
    std::string reason_;
    int system_error_;
    failure_cause cause_ = failure_cause::none;
};

}  // namespace t2w
