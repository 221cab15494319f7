// Replays a fuzz target's corpus without libFuzzer: every file named on the command line, or
// every regular file in a named folder, is passed once to LLVMFuzzerTestOneInput. A crash or a
// sanitizer report fails the test.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool runFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    if (!runFile(entry.path())) {
                        return 1;
                    }
                    ++files;
                }
            }
        } else if (!runFile(arg)) {
            return 1;
        } else {
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    // An empty corpus means the seed files went missing: that is a failure, not a pass.
    return files > 0 ? 0 : 1;
}
