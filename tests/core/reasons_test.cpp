// Every reason a file is not converted, each from a real case: the file system's refusals
// (a folder the user may not write, a full file system, a name too long), the codecs' limits,
// damaged data, and the options that keep a result from being written.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "product/core/convert_ops.h"
#include "support/fake_codec.h"
#include "support/png_test_support.h"

namespace {

namespace fs = std::filesystem;
using png_test::gradientPng;
using png_test::pngDeclaring;
using namespace pelloran;
using namespace product_testing;
using testing_support::corpusDir;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

FileOutcome convert(const fs::path& path, ConvertOptions options = {}) {
    return core::ConvertOps().convertOne(path, options);
}

bool contains(const std::optional<std::string>& text, const std::string& part) {
    return text && text->find(part) != std::string::npos;
}

TEST(ReasonsTest, CodecAndOptionCases) {
    TempDir dir;
    const fs::path d = dir.path();
    writeFile(d / "notes.txt", std::vector<uint8_t>{'h', 'i'});
    writeFile(d / "wide.png", gradientPng(17000, 64));
    writeFile(d / "long.png", gradientPng(70000, 1));
    writeFile(d / "huge.png", pngDeclaring(20000, 20000));
    auto broken = gradientPng(8, 8);
    broken[18] ^= 0xff;  // IHDR data no longer matches its CRC
    writeFile(d / "broken.png", broken);
    auto cut = gradientPng(64, 64);
    cut.resize(cut.size() / 2);  // ends inside the image data
    writeFile(d / "cut.png", cut);
    fs::copy_file(corpusDir() / "jpeg/baseline-420.jpg", d / "photo.jpg");
    const std::string longStem(246, 'n');  // a 251-character name; "_converted.webp" makes it 261
    writeFile(d / (longStem + ".webp"), readFile(fs::path(corpusDir() / "webp/lossless.webp")));

    struct Case {
        std::string name;
        ConvertOptions options;
        ConvertReason reason;
        std::string errorPart;  // the text must name the limit or the cause
    };
    const ConvertOptions toJpg{.mode = ConvertMode::fromWebp, .format = OutputFormat::jpg};
    const Case cases[] = {
        {"gone.png", {}, ConvertReason::missing, "missing"},
        {"notes.txt", {}, ConvertReason::unsupported, "unsupported"},
        {"wide.png", {}, ConvertReason::tooLarge, "16383x16383"},
        {"long.png", toJpg, ConvertReason::tooLarge, "at most 65535 pixels per side"},
        {"huge.png", {}, ConvertReason::tooLarge, "exceed the maximum of 268435456 pixels"},
        {"broken.png", {}, ConvertReason::damaged, "ImageException: "},
        {"cut.png", {}, ConvertReason::damaged, "unsupported"},
        {longStem + ".webp", {}, ConvertReason::nameTooLong, "too long"},
        {"photo.jpg", {.skipLarger = true}, ConvertReason::larger, "larger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        const auto before = snapshot(d);
        const FileOutcome o = convert(d / c.name, c.options);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.reason, c.reason) << o.error.value_or("");
        EXPECT_TRUE(contains(o.error, c.errorPart)) << o.error.value_or("");
        EXPECT_FALSE(o.outputPath);
        EXPECT_EQ(snapshot(d), before);  // nothing written, no temporary left
        if (c.reason == ConvertReason::larger) {
            EXPECT_EQ(o.inputBytes, int64_t(fs::file_size(d / c.name)));
            EXPECT_GT(o.outputBytes, o.inputBytes);
        }
    }

    // Without the option the larger file is written; a WebP that does not decode to its input
    // is another kind of failure.
    EXPECT_TRUE(convert(d / "photo.jpg").ok);
    writeFile(d / "anim.bin", fakeFile(3, 3, 2));
    FakeCodec fake;
    *fake.lossyWebP = true;
    const FileOutcome lossy = core::ConvertOps(fake.codec()).convertOne(d / "anim.bin", {});
    EXPECT_EQ(lossy.reason, ConvertReason::other);
    EXPECT_TRUE(contains(lossy.error, "failed verification"));
}

// A file's modification time as seconds and nanoseconds since 1970, set and read with the
// system's own calls (std::filesystem drops the fraction of a second on Windows).
struct Stamp {
    int64_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
};

#ifdef _WIN32
constexpr int64_t kFrom1601 = 11644473600;  // seconds from FILETIME's epoch to 1970

void setModified(const fs::path& path, Stamp t) {
    const uint64_t ticks = uint64_t(t.seconds + kFrom1601) * 10'000'000 + uint64_t(t.nanoseconds / 100);
    const FILETIME time{DWORD(ticks & 0xffffffffu), DWORD(ticks >> 32)};
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &time));
    CloseHandle(h);
}

Stamp modified(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    const uint64_t ticks = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    return {int64_t(ticks / 10'000'000) - kFrom1601, long(ticks % 10'000'000) * 100};
}
#else
void setModified(const fs::path& path, Stamp t) {
    const struct timespec times[2] = {{time_t(t.seconds), t.nanoseconds}, {time_t(t.seconds), t.nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

Stamp modified(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return {int64_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}
#endif

// The output takes the input's modification time to the file system's precision (100 ns on
// Windows), and only when asked.
TEST(ReasonsTest, KeepDatesGivesTheOutputTheInputsTime) {
    TempDir dir;
    writeFile(dir.path() / "a.bin", fakeFile(3, 3));
    const Stamp old{1000000000, 123456700};
    setModified(dir.path() / "a.bin", old);
    ASSERT_EQ(modified(dir.path() / "a.bin"), old);
    FakeCodec fake;
    const core::ConvertOps ops(fake.codec());
    for (const bool keep : {true, false}) {
        const FileOutcome o = ops.convertOne(dir.path() / "a.bin", {.keepDates = keep});
        ASSERT_TRUE(o.ok) << o.error.value_or("");
        if (keep)
            EXPECT_EQ(modified(*o.outputPath), old);
        else
            EXPECT_GT(modified(*o.outputPath).seconds, old.seconds + 3600);
    }
}

#ifndef _WIN32

// A folder the user may not write: as root the conversion runs in a child that has become
// "nobody"; otherwise the folder is made read-only.
TEST(ReasonsTest, FolderWithoutWritePermission) {
    TempDir dir;
    const fs::path folder = dir.path() / "locked";
    fs::create_directory(folder);
    writeFile(folder / "a.bin", fakeFile(3, 3));
    FakeCodec fake;
    const Codec codec = fake.codec();
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        const FileOutcome o = core::ConvertOps(codec).convertOne(folder / "a.bin", {});
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(o.reason, ConvertReason::noPermission) << o.error.value_or("");
        return;
    }
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(folder / "a.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string result = "setuid failed";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const FileOutcome o = core::ConvertOps(codec).convertOne(folder / "a.bin", {});
            result = std::string(o.reason ? toName(*o.reason) : "ok") + "|" + o.error.value_or("");
        }
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(result.substr(0, result.find('|')), "noPermission") << result;
    EXPECT_EQ(snapshot(folder).size(), 1u);
}

// A file system that fills up during the write: a small tmpfs (mounting needs root).
TEST(ReasonsTest, FullFileSystem) {
    TempDir dir;
    const fs::path mountPoint = dir.path() / "small";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "): the disk-full case did not run";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    fs::copy_file(corpusDir() / "png/ct6-8bit.png", mountPoint / "a.png");
    {
        // Fill what is left.
        std::ofstream filler(mountPoint / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size()))) filler.flush();
    }
    const auto before = snapshot(mountPoint);
    const FileOutcome o = convert(mountPoint / "a.png");
    EXPECT_EQ(o.reason, ConvertReason::diskFull) << o.error.value_or("");
    EXPECT_EQ(snapshot(mountPoint), before);  // the temporary went with the failure
}

#endif

}  // namespace
