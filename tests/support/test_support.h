// Shared helpers for the test suites: files, hashes, 8-bit RGBA views and the corpus manifest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image/core/image.h"

namespace testing_support {

std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
std::string sha256Hex(std::span<const uint8_t> bytes);

// One frame as 8-bit RGBA rows (the model's conversion: 16-bit >> 8, grey replicated).
std::vector<uint8_t> rgba8Bytes(const img::Image& frame);

// Detection and decode as the batch does it. An ImageException becomes a test failure carrying
// its message and the result false; otherwise `image` holds the result (absent: no image).
bool decodeWithoutError(std::span<const uint8_t> bytes, std::optional<img::Image>& image);
// Every frame concatenated.
std::vector<uint8_t> rgba8AllFrames(const img::Image& image);

struct ManifestEntry {
    std::string path;  // relative to the corpus folder
    std::string format;
    int width = 0;
    int height = 0;
    int frames = 0;
    std::string sha256First;
    std::string sha256All;
    std::string oracle;
    std::string maxDiff;
    std::string source;
    std::string note;
    std::string detected;  // our detectFormatName, "-" for none, "?" unchecked
    std::string outcome;   // image, no-image, error, error:<message>, "?" unchecked
    std::string checks;    // comma-separated checks of the decoded image (see the corpus README)
    std::filesystem::path fullPath() const;
};

std::filesystem::path corpusDir();
std::filesystem::path benchCorpusDir();
const std::vector<ManifestEntry>& manifest();
// Entries whose path starts with `folder` + "/".
std::vector<ManifestEntry> manifestFolder(const std::string& folder);

// Runs a shell command; returns its exit status and fills `output` with stdout.
int runCommand(const std::string& command, std::vector<uint8_t>* output = nullptr);

// Runs `program` with `arguments` (UTF-8, passed as they are, no shell) and returns its exit
// status, -1 when it could not be started. Standard output goes to `output` when one is given.
int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path* output = nullptr);

// Oracles: reference programs from Debian packages, run as black boxes. ImageMagick goes by its
// Debian name, since a plain `convert` may be another program that comes first on the path.
inline constexpr const char* kImageMagick = "convert-im6.q16";
inline constexpr const char* kPython = "/usr/bin/python3";
// True when the oracle can be run. A missing one fails the calling test with the package that
// brings it. The Windows build has no oracles: always false there, and the tests skip the check
// (the Windows build is compared with the Linux build instead: scripts/windows-identity.sh).
bool toolAvailable(const std::string& tool);
// /usr/bin/python3 with Pillow; the same rules.
bool pillowAvailable();

// A temporary folder removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fresh ImageMagick decode of the first frame as RGBA, 8 or 16 bits per sample (16: big-endian).
// Empty when ImageMagick fails.
std::vector<uint8_t> imageMagickRgba(const std::filesystem::path& path, int depth = 8);
// dwebp's RGBA output for a file, or false when dwebp cannot decode it.
bool dwebpPixels(const std::filesystem::path& file, const TempDir& tmp, int& width, int& height,
                 std::vector<uint8_t>& rgba);

// Largest difference of two sample arrays, 8-bit or 16-bit big-endian; 1 << bits when their
// sizes differ.
int maxDiff8(std::span<const uint8_t> a, std::span<const uint8_t> b);
int maxDiff16(std::span<const uint8_t> a, std::span<const uint8_t> b);

// One frame as RGBA rounded to the nearest value, as ImageMagick and the corpus reduce 16-bit and
// floating-point samples (the model's own conversion truncates): 8 bits per sample, or 16
// big-endian, as ImageMagick writes "-depth 16 rgba:-".
std::vector<uint8_t> rgba8Rounded(const img::Image& frame);
std::vector<uint8_t> rgba16Rounded(const img::Image& frame);

// Reads a PAM (P7) or PPM/PGM (P5/P6, 8-bit) file as RGBA8. Returns false when unreadable.
bool parsePnmAsRgba8(std::span<const uint8_t> bytes, int& width, int& height, std::vector<uint8_t>& rgba);

// The message of the ImageException that `f` throws; empty when it throws none.
std::string messageOf(const std::function<void()>& f);

}  // namespace testing_support
