/*
 * Opens a file on disk as a buffered source, which takes ownership of it; when the opening fails,
 * the caller gets the problem and a null source.
 */
#include "host/input_file.hpp"

#include <utility>

namespace t2w::host {

opened<std::unique_ptr<input_file>> input_file::open(const std::string& name,
                                                     const std::string& shown_name)
{
    // The file is opened by `name`, while the source carries the shown name where there is one.
    const auto& object = shown_name.empty() ? name : shown_name;
    auto file = open_on_disk(name, object);
    if (file.problem) {
        return {nullptr, std::move(file.problem)};
    }
    opened<std::unique_ptr<input_file>> result;
    result.file = std::make_unique<input_file>(std::move(file.file), object);
    return result;
}

input_file::input_file(unique_file file, std::string name, bool streamed)
    : buffered_source{std::move(name), streamed}, file_{std::move(file)}
{
}

}  // namespace t2w::host
