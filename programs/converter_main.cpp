/*
 * Hands main's arguments to run_converter and returns its exit code.
 */
#include "converter_driver.hpp"

#include <cstddef>

int main(int argc, char** argv)
{
    return t2w::run_converter({argv, static_cast<std::size_t>(argc)});
}
