// Replays files (or every file under given folders) through a fuzz target, so the hostile
// corpus runs in every ordinary test build without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
void replay(const std::filesystem::path& path, int& count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}
}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(root, ec)) {
            for (auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
                if (entry.is_regular_file()) replay(entry.path(), count);
        } else if (std::filesystem::exists(root, ec)) {
            replay(root, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    // Nothing found means wrong folders (a path the system cannot read), not a pass.
    return count > 0 ? 0 : 1;
}
