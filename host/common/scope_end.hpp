// A call made when the scope it was set up in ends, however it ends: the
// release of what a system call handed out, without a class for each kind.
#pragma once

#include <utility>

namespace t2w::host {

template <class Release> class at_scope_end {
public:
    explicit at_scope_end(Release release) : release_{std::move(release)} {}
    at_scope_end(const at_scope_end&) = delete;
    at_scope_end& operator=(const at_scope_end&) = delete;
    ~at_scope_end() { release_(); }

private:
    Release release_;
};

}  // namespace t2w::host
