/*
 * Passes the whole argument array, program name included, to run_users_dump and exits with its
 * result.
 */
#include "users_dump_driver.hpp"

#include <cstddef>

int main(int argc, char** argv)
{
    return t2w::run_users_dump({argv, static_cast<std::size_t>(argc)});
}
