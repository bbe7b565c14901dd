#include "host/restore.hpp"

#include "backup_names.hpp"
#include "failure.hpp"
#include "host/file_identity.hpp"
#include "host/input_file.hpp"
#include "record_files.hpp"
#include "safe_text.hpp"
#include "target_record.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace t2w::host {

restore_outcome restore_backup(const std::string& name, const std::string& named, bool dry_run,
                               const restore_steps& steps)
{
    restore_outcome restored;
    const held_target* target = nullptr;
    std::unique_ptr<input_file> backup;
    const replacement_steps replacing{
        .opened = {},
        .check =
            [&](const held_target& held) {
                target = &held;
                if (steps.check) {
                    steps.check(held);
                }
            },
        .found_earlier = steps.found_earlier,
        .write_records =
            [&](byte_writer& records) {
                backup->seek(0);
                std::array<byte, io_buffer_size> block{};
                for (;;) {
                    const auto got = backup->read(block);
                    if (got == 0) {
                        break;
                    }
                    records.write(std::span<const byte>{block.data(), got});
                }
            },
        .beside =
            [&](const std::string& in_folder, const std::vector<std::string>& names,
                const std::function<std::string(const std::string&)>& shown) {
                std::string path = named;
                if (path.empty()) {
                    const auto chosen = newest_backup(in_folder, names);
                    if (!chosen) {
                        throw failure{exit_code::no_input, shown(in_folder),
                                      "has no backup to restore beside it (" + in_folder +
                                          ".~N~, " + in_folder +
                                          "~, or one kept by a run whose backup could not be "
                                          "named)"};
                    }
                    path = shown(*chosen);
                }
                restored.source_path = path;
                backup = input_file::open(path, shown_as_typed(path)).take();
                if (target != nullptr && same_file(*backup, *target)) {
                    throw failure{exit_code::usage, shown_as_typed(path),
                                  "is " + name + " itself; name one of its backups"};
                }
                if (!possible_kinds(*backup).users) {
                    throw failure{exit_code::data_error, shown_as_typed(path),
                                  "is not a Wendrith user file (whole " +
                                      std::to_string(target::record_size) +
                                      "-byte records); nothing is restored"};
                }
            },
    };
    restored.replacement = replace_file(name,
                                        replacement_options{.backup = backup_control::numbered,
                                                            .dry_run = dry_run,
                                                            .created_stays = false},
                                        replacing);
    return restored;
}

}  // namespace t2w::host
