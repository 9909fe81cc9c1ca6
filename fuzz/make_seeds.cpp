// Writes the seed corpus of the fuzz target into the folder named on the command line.
#include <cstdio>
#include <fstream>

#include "../tests/support/seeds.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    for (const auto& [name, bytes] : seed_tapes()) {
        std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream f(path, std::ios::binary);
        f << bytes;
        if (!f.flush()) {
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
