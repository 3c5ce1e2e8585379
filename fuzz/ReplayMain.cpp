// Runs a fuzz target once on every file of the folders given on the command line, so that
// the ordinary build checks the targets' properties on the committed corpus without
// libFuzzer.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

int main(int Argc, char** Argv) {
    int Inputs = 0;
    for (int I = 1; I < Argc; ++I) {
        for (const auto& Entry : std::filesystem::directory_iterator(Argv[I])) {
            if (!Entry.is_regular_file()) {
                continue;
            }
            std::ifstream File(Entry.path(), std::ios::binary);
            const std::string Bytes{std::istreambuf_iterator<char>(File),
                                    std::istreambuf_iterator<char>()};
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()),
                                   Bytes.size());
            ++Inputs;
        }
    }
    std::printf("%d inputs\n", Inputs);
    // An empty corpus would make this check pass without checking anything.
    return Inputs > 0 ? 0 : 1;
}
