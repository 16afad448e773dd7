/*
 * Test helpers that other suites share: whole-file reading and writing, SHA-256 hashing of bytes,
 * 8-bit and 16-bit RGBA views of decoded frames (truncating or rounded), the corpus manifest
 * parsed once from a tab-separated file, and the running of external oracle programs whose raw or
 * PNM output is read back. A typical check decodes with decodeWithoutError, turns the frame into
 * RGBA bytes and either hashes it with sha256Hex to match a manifest entry or compares it with an
 * oracle's output through maxDiff8 or maxDiff16. Static state is limited to the parsed manifest
 * and the cached oracle-availability results. On Windows the oracle checks report absent and child
 * processes are started without a shell.
 */
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "image/formats/formats.h"

namespace testing_support {

#ifdef _WIN32
// The test programs' output without CR before LF, as on Linux: test discovery reads the list of
// tests line by line, and a CR would end up in the suite names.
[[maybe_unused]] static const int kBinaryStdout = _setmode(_fileno(stdout), _O_BINARY);
#endif

bool decodeWithoutError(std::span<const uint8_t> bytes, std::optional<img::Image>& image) {
    try {
        // On success `image` is assigned even when the decoder finds no image; on an
        // ImageException it is left as it was and ADD_FAILURE records a non-fatal failure, so the
        // test continues.
        image = img::decodeImage(bytes);
        return true;
    } catch (const img::ImageException& ex) {
        ADD_FAILURE() << ex.what();
        return false;
    }
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    // Binary mode keeps bytes as they are; the stream iterators then read to end of file in one
    // pass.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked after the write, so a failed open and a short write both throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// FIPS 180-4 SHA-256.
class Sha256 {
public:
    // Bytes gather in block_ and each full 64-byte block is compressed at once; length_ counts
    // every byte for the padding in finish.
    void update(const uint8_t* p, size_t n) {
        length_ += n;
        while (n > 0) {
            const size_t take = std::min(n, 64 - fill_);
            std::memcpy(block_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == 64) {
                compress(block_);
                fill_ = 0;
            }
        }
    }
    std::array<uint8_t, 32> finish() {
        // The message length in bits, taken before padding changes length_.
        const uint64_t bits = length_ * 8;
        const uint8_t pad = 0x80;
        update(&pad, 1);
        const uint8_t zero = 0;
        while (fill_ != 56) update(&zero, 1);
        uint8_t len[8];
        // The bit length is appended big-endian, most significant byte first.
        for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        update(len, 8);
        std::array<uint8_t, 32> out{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(h_[i] >> (24 - 8 * j));
        return out;
    }

private:
    static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
    void compress(const uint8_t* b) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(b[4 * i]) << 24 | uint32_t(b[4 * i + 1]) << 16 | uint32_t(b[4 * i + 2]) << 8 | b[4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], bb = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
        for (int i = 0; i < 64; ++i) {
            const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = bb;
            bb = a;
            a = t1 + t2;
        }
        h_[0] += a;
        h_[1] += bb;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }

    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t block_[64] = {};
    size_t fill_ = 0;
    uint64_t length_ = 0;
};

}  // namespace

std::string sha256Hex(std::span<const uint8_t> bytes) {
    Sha256 s;
    s.update(bytes.data(), bytes.size());
    const auto d = s.finish();
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Two lowercase hex digits per byte, high nibble first, so the result is always 64 characters.
    for (uint8_t b : d) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::vector<uint8_t> rgba8Bytes(const img::Image& frame) {
    // A frame without pixel data yields an empty vector, not an error.
    if (!frame.hasData()) return {};
    img::Image single = img::Image::from(frame, true);
    const img::Image rgba = single.convert(img::Format::uint8, 4);
    // Copies exactly width × height × 4 bytes from the start of the converted buffer.
    return {rgba.bytes(), rgba.bytes() + static_cast<size_t>(rgba.width()) * rgba.height() * 4};
}

std::vector<uint8_t> rgba8AllFrames(const img::Image& image) {
    std::vector<uint8_t> all;
    // Frames are appended in index order; a frame without data adds nothing.
    for (int i = 0; i < image.numFrames(); ++i) {
        auto f = rgba8Bytes(image.frame(i));
        all.insert(all.end(), f.begin(), f.end());
    }
    return all;
}

// Both folders come from macros the build defines.
std::filesystem::path corpusDir() { return PELLORAN_CORPUS_DIR; }
std::filesystem::path benchCorpusDir() { return PELLORAN_BENCH_CORPUS_DIR; }
std::filesystem::path ManifestEntry::fullPath() const { return corpusDir() / path; }

const std::vector<ManifestEntry>& manifest() {
    // Parsed once on first call; a missing file yields an empty list rather than an error.
    static const std::vector<ManifestEntry> entries = [] {
        std::vector<ManifestEntry> out;
        std::ifstream in(corpusDir() / "MANIFEST.tsv");
        std::string line;
        while (std::getline(in, line)) {
            // Blank lines and lines starting with '#' are skipped.
            if (line.empty() || line[0] == '#') continue;
            std::vector<std::string> cols;
            std::stringstream ss(line);
            std::string col;
            while (std::getline(ss, col, '\t')) cols.push_back(col);
            // Pads a short line with empty columns, or drops extras, so every index below is
            // valid; atoi turns an empty or non-numeric field into 0.
            cols.resize(14);
            ManifestEntry e;
            e.path = cols[0];
            e.format = cols[1];
            e.width = std::atoi(cols[2].c_str());
            e.height = std::atoi(cols[3].c_str());
            e.frames = std::atoi(cols[4].c_str());
            e.sha256First = cols[5];
            e.sha256All = cols[6];
            e.oracle = cols[7];
            e.maxDiff = cols[8];
            e.source = cols[9];
            e.note = cols[10];
            e.detected = cols[11];
            e.outcome = cols[12];
            e.checks = cols[13];
            out.push_back(std::move(e));
        }
        return out;
    }();
    return entries;
}

std::vector<ManifestEntry> manifestFolder(const std::string& folder) {
    std::vector<ManifestEntry> out;
    for (const auto& e : manifest())
        if (e.path.rfind(folder + "/", 0) == 0) out.push_back(e);
    return out;
}

int runCommand(const std::string& command, std::vector<uint8_t>* output) {
#ifdef _WIN32
    FILE* p = _popen(command.c_str(), "rb");
#else
    // Windows opens the pipe in binary mode ("rb") so CR bytes survive; POSIX pipes have no text
    // mode.
    FILE* p = popen(command.c_str(), "r");
#endif
    if (!p) return -1;
    uint8_t buf[65536];
    size_t n;
    // Stdout is drained even when `output` is null, so the child never blocks on a full pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        if (output) output->insert(output->end(), buf, buf + n);
#ifdef _WIN32
    return _pclose(p);
#else
    const int status = pclose(p);
    // A child ended by a signal gives -1 rather than a status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // First call measures the UTF-16 length, the second converts into a buffer of that size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// One argument quoted for CommandLineToArgvW: backslashes double only before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes doubles, plus one to escape it, only when a quote follows;
        // elsewhere backslashes stay literal, so a\"b becomes a\\\"b.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path* output) {
    std::wstring line;
    appendQuoted(line, program.native());
    for (const auto& a : arguments) {
        line += L' ';
        appendQuoted(line, wide(a));
    }
    // The output handle is made inheritable so the child, started with handle inheritance on, can
    // use it as stdout.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out = INVALID_HANDLE_VALUE;
    if (output) {
        out = CreateFileW(output->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return -1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output ? out : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent's copy of the output file handle is closed once the child holds its own.
    if (output) CloseHandle(out);
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

#else

int runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const std::filesystem::path* output) {
    // argv[0] is the program path; the char pointers below point into `args`, which must outlive
    // posix_spawn.
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The open runs in the child and replaces its fd 1, so only the child's stdout goes to the
    // file.
    if (output) posix_spawn_file_actions_addopen(&actions, 1, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn takes `program` as given without a path search; the child inherits this
    // environment.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal interrupting waitpid is retried; any other error gives -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The Debian package that brings each oracle (scripts/setup.sh installs them all).
std::string oraclePackage(const std::string& tool) {
    // Only the file name matters, so a full path maps to the same package.
    const std::string name = std::filesystem::path(tool).filename().string();
    if (name == "dwebp" || name == "cwebp" || name == "webpmux") return "webp";
    if (name == "djpeg" || name == "cjpeg") return "libjpeg-turbo-progs";
    if (name == kImageMagick) return "imagemagick";
    if (name == "gifsicle") return "gifsicle";
    if (name == "desktop-file-validate" || name == "update-desktop-database") return "desktop-file-utils";
    // The prefix test also matches versioned names such as python3.x.
    if (name.rfind("python3", 0) == 0) return "python3-pil";
    return "";
}

}  // namespace

#endif

bool toolAvailable(const std::string& tool) {
#ifdef _WIN32
    // The oracles are Linux programs; under Wine the Linux build's results stand in for them.
    (void)tool;
    return false;
#else
    static std::map<std::string, bool> known;
    auto it = known.find(tool);
    // The shell's `command -v` decides once per tool name; the result is cached in `known`.
    if (it == known.end()) it = known.emplace(tool, runCommand("command -v '" + tool + "' >/dev/null 2>&1") == 0).first;
    const bool found = it->second;
    // The failure is added on every call, cached or not.
    if (!found) {
        // Every test that needs it fails, not only the first.
        const std::string package = oraclePackage(tool);
        ADD_FAILURE() << "oracle " << tool << " is missing"
                      << (package.empty() ? std::string() : ": install the Debian package " + package)
                      << " (bash scripts/setup.sh installs every oracle)";
    }
    return found;
#endif
}

bool pillowAvailable() {
#ifdef _WIN32
    return false;
#else
    // Pillow counts as present when the interpreter can import PIL.
    static const bool found = runCommand(std::string(kPython) + " -c 'import PIL' >/dev/null 2>&1") == 0;
    // As in toolAvailable, each call with Pillow missing adds a failure.
    if (!found)
        ADD_FAILURE() << "oracle Pillow is missing: install the Debian package python3-pil (bash scripts/setup.sh)";
    return found;
#endif
}

bool parsePnmAsRgba8(std::span<const uint8_t> bytes, int& width, int& height, std::vector<uint8_t>& rgba) {
    // Only the first 512 bytes are searched for the header; stoi throws std::invalid_argument on a
    // non-numeric field.
    std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 512));
    size_t pos = 0;
    auto token = [&]() {
        // Whitespace and comments from '#' to end of line are skipped before each token.
        while (pos < text.size() && (isspace(static_cast<unsigned char>(text[pos])) || text[pos] == '#')) {
            if (text[pos] == '#') {
                while (pos < text.size() && text[pos] != '\n') ++pos;
            } else {
                ++pos;
            }
        }
        std::string t;
        while (pos < text.size() && !isspace(static_cast<unsigned char>(text[pos]))) t += text[pos++];
        return t;
    };
    const std::string magic = token();
    int depth = 0, maxval = 255;
    if (magic == "P7") {
        for (;;) {
            const std::string key = token();
            // An empty key means the header text ran out before ENDHDR.
            if (key == "ENDHDR" || key.empty()) break;
            const std::string val = token();
            if (key == "WIDTH")
                width = std::stoi(val);
            else if (key == "HEIGHT")
                height = std::stoi(val);
            else if (key == "DEPTH")
                depth = std::stoi(val);
            else if (key == "MAXVAL")
                maxval = std::stoi(val);
            else if (key == "TUPLTYPE") {
            }
        }
    } else if (magic == "P5" || magic == "P6") {
        width = std::stoi(token());
        height = std::stoi(token());
        maxval = std::stoi(token());
        depth = magic == "P5" ? 1 : 3;
    } else {
        return false;
    }
    // Steps over the single whitespace byte that ends the header, where the pixel data begins.
    ++pos;  // single whitespace after the header
    // Only 8-bit samples with one to four channels are accepted.
    if (maxval != 255 || depth < 1 || depth > 4) return false;
    const size_t n = static_cast<size_t>(width) * height;
    // The sample data must fully fit; a shorter file returns false.
    if (bytes.size() < pos + n * depth) return false;
    rgba.resize(n * 4);
    const uint8_t* p = bytes.data() + pos;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = p + i * depth;
        uint8_t* d = &rgba[i * 4];
        switch (depth) {
            case 1:
                // Grey is copied to R, G and B; a missing alpha becomes 255, and two channels read
                // as grey plus alpha.
                d[0] = d[1] = d[2] = s[0];
                d[3] = 255;
                break;
            case 2:
                d[0] = d[1] = d[2] = s[0];
                d[3] = s[1];
                break;
            case 3:
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
                break;
            default: std::memcpy(d, s, 4); break;
        }
    }
    return true;
}

TempDir::TempDir() {
    std::random_device rd;
    // Two random numbers make the folder name unlikely to collide between parallel test runs.
    path_ = std::filesystem::temp_directory_path() / ("pelloran-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> imageMagickRgba(const std::filesystem::path& path, int depth) {
    std::vector<uint8_t> out;
    // "[0]" selects the first frame; -endian MSB makes 16-bit samples big-endian. The path is
    // single-quoted for the shell.
    if (runCommand(std::string(kImageMagick) + " '" + path.string() + "[0]' -depth " + std::to_string(depth) +
                       " -endian MSB rgba:-",
                   &out) != 0)
        out.clear();
    return out;
}

bool dwebpPixels(const std::filesystem::path& file, const TempDir& tmp, int& width, int& height,
                 std::vector<uint8_t>& rgba) {
    const auto out = tmp.path() / "ref.pam";
    // Removes a ref.pam left by an earlier call in the same folder, so a failed run cannot be read
    // as this one's output.
    std::filesystem::remove(out);
    if (runCommand("dwebp -quiet '" + file.string() + "' -pam -o '" + out.string() + "' 2>/dev/null") != 0)
        return false;
    return parsePnmAsRgba8(readFile(out), width, height, rgba);
}

int maxDiff8(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // 256 exceeds any real 8-bit difference, so a size mismatch always fails a tolerance check.
    if (a.size() != b.size()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

int maxDiff16(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size()) return 65536;
    int m = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2)
        m = std::max(m, std::abs((a[i] << 8 | a[i + 1]) - (b[i] << 8 | b[i + 1])));
    return m;
}

namespace {

// Every pixel of a frame as R, G, B, A from 0 to 1, grey replicated, in raster order.
template <typename Sample>
void forEachRgbaNormalized(const img::Image& frame, Sample&& sample) {
    img::Image single = img::Image::from(frame, true);
    single.forEachPixel([&](img::Pixel& p) {
        // A single channel reads as red alone; every other layout gives all four.
        const bool grey = p.numChannels() == 1;
        const double rgba[4] = {p.rNormalized(), grey ? p.rNormalized() : p.gNormalized(),
                                grey ? p.rNormalized() : p.bNormalized(), grey ? 1.0 : p.aNormalized()};
        // Clamping keeps floating-point samples outside 0…1 from wrapping when scaled to integers.
        for (double v : rgba) sample(std::clamp(v, 0.0, 1.0));
    });
}

}  // namespace

std::vector<uint8_t> rgba8Rounded(const img::Image& frame) {
    // Palette and non-16-bit integer frames use rgba8Bytes; only uint16 and float samples are
    // rounded here, so 16-bit 0x00FF gives 1 where truncation gives 0.
    if (frame.hasPalette() || (frame.format() != img::Format::uint16 && !img::isFloatFormat(frame.format())))
        return rgba8Bytes(frame);
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(frame.width()) * frame.height() * 4);
    forEachRgbaNormalized(frame, [&](double v) { out.push_back(static_cast<uint8_t>(std::lround(v * 255))); });
    return out;
}

std::vector<uint8_t> rgba16Rounded(const img::Image& frame) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(frame.width()) * frame.height() * 8);
    forEachRgbaNormalized(frame, [&](double v) {
        // Scales every format to 16 bits with rounding, then writes high byte first, as
        // ImageMagick's "-depth 16" output.
        const auto s = static_cast<uint16_t>(std::lround(v * 65535));
        out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(static_cast<uint8_t>(s));
    });
    return out;
}

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const img::ImageException& e) {
        return e.what();
    }
    return "";
}

}  // namespace testing_support
