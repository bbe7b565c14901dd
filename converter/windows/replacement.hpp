// The safe replacement of `Users`, on a Windows host.
//
// The records go to a temporary file in the folder of the file the name
// `Users` leads to (through any symbolic link), opened for delete-on-close:
// however the run ends before the commit, Windows removes it, the way an
// unnamed O_TMPFILE file vanishes on Linux.  `commit` flushes it to disk,
// gives it a second name by a hard link, lets the first one go and puts the
// second in place of the target: with `ReplaceFileW`, which keeps the old
// file's attributes and security, or with `MoveFileExW` for a `Users` that
// this run created.  Only that second name needs the console handler.  On a
// volume without hard links (FAT) the records are copied to it instead.
//
// The target stays open, shared for reading and deleting but not for
// writing, from the start of the run to the commit, so a second run in the
// same folder fails to open it with a sharing violation (exit 75) instead
// of interleaving with this one: the share mode does what a lock on the
// descriptor does on POSIX.  It is closed just before the backup and the
// rename, which the replace of an open file could otherwise refuse.
#pragma once

#include "console.hpp"
#include "descriptors.hpp"
#include "failure.hpp"

#include <functional>
#include <optional>
#include <string>

namespace t2w::host {

// The opened target.
struct target_handle {
    unique_handle file;

    [[nodiscard]] explicit operator bool() const { return static_cast<bool>(file); }
};

// The opened target, or why it could not be opened.
struct opened_target {
    target_handle handle;
    std::string reason;
    // What a target that could not be opened ends the run with: 73, or 75
    // when another run holds it.
    exit_code code = exit_code::cannot_create;
    // The open made the file: there were no old contents to keep.
    bool created = false;
};

struct replacement_options {
    // The target was created by this run's open (`opened_target::created`).
    bool target_created = false;
    // Keep the replaced contents as "<target>~" beside it (see backup.hpp).
    bool keep_backup = false;
};

// A file name that is removed, also by the console handler, until it is
// renamed into place.
class temporary_name {
public:
    temporary_name() = default;
    temporary_name(const temporary_name&) = delete;
    temporary_name& operator=(const temporary_name&) = delete;
    ~temporary_name();

    // Gives the file `from` the unused name `pattern` makes and arms its
    // removal; `pattern` takes a suffix.  Returns the Win32 error, or 0.
    unsigned long link(const std::wstring& from, const std::wstring& pattern);
    // Copies the file `from` to such a name and arms its removal.  Returns
    // the Win32 error, or 0.
    unsigned long copy(const std::wstring& from, const std::wstring& pattern);
    // Creates an empty file with such a name, open for writing, and arms its
    // removal.  Throws `failure` with `exit_code::io_error`, naming `name`.
    unique_handle create(const std::wstring& pattern, const std::string& name);
    // Puts the file in place of `path`, which exists unless `created`; from
    // then on it is no longer removed.  Throws `failure` with `code`, naming
    // `name`.
    void rename_to(const std::wstring& path, bool replace, const std::string& name,
                   exit_code code = exit_code::io_error);
    // Removes the file now.  Returns the Win32 error, or 0.
    unsigned long remove();

    [[nodiscard]] const std::wstring& path() const { return path_; }

private:
    // Makes a file under an unused name from `pattern` with `make` (which
    // says whether it did, leaving the error to GetLastError) and arms its
    // removal.  Returns the Win32 error, or 0.
    unsigned long make_named(const std::wstring& pattern,
                             const std::function<bool(const std::wstring& path)>& make);

    std::wstring path_;
};

class replacement_file : public byte_writer {
public:
    // Opens `name` for writing, creating it empty when absent and never
    // truncating it.
    static opened_target open(const std::string& name);

    // Starts the replacement of the file that `target` (from `open`) has
    // open.  Throws `failure` with `exit_code::cannot_create`.
    replacement_file(target_handle target, std::string name, replacement_options options = {});
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file() override = default;

    void write(std::span<const byte> bytes) override;
    void write_block(std::span<const byte> bytes) override;
    [[nodiscard]] std::size_t block_size() const override { return writer_->block_size(); }
    std::span<byte> reserve(std::size_t size) override;
    void commit_reserved(std::size_t size) override;
    void flush() override;
    // Makes the written bytes the target's contents, durably.
    void commit();
    // Gives up a replacement that will not be committed: removes the
    // temporary file now.  Returns the failure to report when it cannot be
    // removed, naming the file left behind.
    [[nodiscard]] std::optional<failure> discard();

    // Windows has no owners to keep: always empty.
    [[nodiscard]] const std::string& ownership_note() const { return ownership_note_; }

    // The file replaced, as named on the command line.
    [[nodiscard]] std::string target_path() const { return name_; }
    // Where `commit` kept the replaced contents; empty when it kept none.
    [[nodiscard]] const std::string& backup_path() const { return backup_path_; }

private:
    void copy_to_committed_name();

    target_handle target_;
    std::string name_;
    replacement_options options_;
    std::wstring final_path_;
    std::wstring pattern_;
    std::wstring temporary_path_;
    unique_handle temporary_;
    std::optional<handle_writer> writer_;
    temporary_name committed_;
    std::string ownership_note_;
    std::string backup_path_;
};

}  // namespace t2w::host
