#include "host/summary_file.hpp"

#include "host/standard_streams.hpp"

namespace t2w::host {

summary_file summary_file::open(const std::string& path)
{
    if (path == "-") {
        return summary_file{unique_file{}, path};
    }
    return summary_file{create(path), path};
}

void summary_file::write(std::string_view text)
{
    if (!file_) {
        write_to_standard_error(text);
        return;
    }
    file_writer out{file_.get(), path_};
    out.write({reinterpret_cast<const byte*>(text.data()), text.size()});
    out.flush();
    file_.close(path_);
}

}  // namespace t2w::host
