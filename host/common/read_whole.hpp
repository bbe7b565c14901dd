// The reading of a value whose size is asked first and may grow before it
// is read (a file's extended attributes, their names): the host gives the
// call, this the loop around it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <vector>

namespace t2w::host {

// Reads into `out` what `read(buffer, size)` gives, which with no buffer
// says how much there is, returns -1 with errno set on a failure, and
// fails with ERANGE where the value grew meanwhile: it is then read again.
// Returns the errno value of a failure, or 0.
template <class Element, class Read> int read_whole(std::vector<Element>& out, Read read)
{
    for (;;) {
        const auto size = read(nullptr, 0);
        if (size < 0) {
            return errno;
        }
        out.resize(static_cast<std::size_t>(size));
        const auto got = size == 0 ? 0 : read(out.data(), out.size());
        if (got < 0 && errno == ERANGE) {
            continue;
        }
        if (got < 0) {
            return errno;
        }
        out.resize(static_cast<std::size_t>(got));
        return 0;
    }
}

}  // namespace t2w::host
