// A check that stays on in every build, release included: a fuzz target
// that asserted through <cassert> would test nothing under NDEBUG.
#pragma once

#include <cstdio>
#include <cstdlib>

#define T2W_FUZZ_CHECK(condition)                                                                  \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)
