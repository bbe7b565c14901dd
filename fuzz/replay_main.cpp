// Runs a fuzz target over files given on the command line, for compilers
// without libFuzzer: the targets always build, and the seeds are replayed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::ifstream in{argv[i], std::ios::binary};
        if (!in) {
            std::fprintf(stderr, "replay: cannot open %s\n", argv[i]);
            return 66;
        }
        const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>{in},
                                              std::istreambuf_iterator<char>{}};
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %d inputs\n", argc - 1);
    return 0;
}
