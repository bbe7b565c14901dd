/*
 * Writes text straight to descriptor 2, resuming after a short write and giving up silently at the
 * first error.
 */
#include "host/standard_streams.hpp"

#include <unistd.h>

namespace t2w::host {

void write_to_standard_error(std::string_view text)
{
    while (!text.empty()) {
        const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace t2w::host
