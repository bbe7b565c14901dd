// The copy of a file's bytes through a writer, as every host makes it (a
// backup on a volume without hard links, the new file given a second name
// there): the host gives the reads, this the loop.
#pragma once

#include "buffered_io.hpp"

#include <cstddef>
#include <vector>

namespace t2w::host {

// Writes to `out` everything `read(buffer, size)` gives, which returns how
// many bytes it put in `buffer`, 0 at the end, and throws `failure` when a
// read fails; then flushes `out`.
template <class Read> void copy_all(buffered_writer& out, Read read)
{
    std::vector<byte> buffer(io_buffer_size);
    for (;;) {
        const std::size_t got = read(buffer.data(), buffer.size());
        if (got == 0) {
            out.flush();
            return;
        }
        out.write({buffer.data(), got});
    }
}

}  // namespace t2w::host
