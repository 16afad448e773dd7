#include "product/core/new_file.h"

#include <algorithm>
#include <optional>
#include <random>

#include "image/util/stop.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

namespace pelloran::core {

namespace fs = std::filesystem;

namespace {

// Reads and writes go in pieces of this size, with a stop check between them.
constexpr size_t kChunk = size_t{8} << 20;

fs::path::string_type nativeText(std::string_view ascii) { return fs::path::string_type(ascii.begin(), ascii.end()); }

fs::path temporaryName(const fs::path& folder) {
    thread_local std::mt19937_64 random(std::random_device{}() ^ reinterpret_cast<uintptr_t>(&folder));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = ".pelloran-0000000000000000.tmp";
    uint64_t bits = random();
    for (size_t i = 0; i < 16; ++i, bits >>= 4) name[10 + i] = kHex[bits & 15];
    return folder / nativeText(name);
}

}  // namespace

fs::path folderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(nativeText(".")) : folder;
}

#ifdef _WIN32

namespace {

std::string utf8(const wchar_t* text, size_t length) {
    if (length == 0) return {};
    // Unpaired surrogates become U+FFFD: the text is for people, the path stays as it is.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(n, 0)), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

std::string systemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? utf8(buffer, n) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED, missing from some headers

ConvertReason reasonOf(DWORD code, bool reading) {
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD: return ConvertReason::noPermission;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded: return ConvertReason::diskFull;
        case ERROR_FILENAME_EXCED_RANGE: return ConvertReason::nameTooLong;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return reading ? ConvertReason::missing : ConvertReason::other;
        default: return ConvertReason::other;
    }
}

[[noreturn]] void fail(const char* what, const fs::path& path, DWORD code, bool reading = false) {
    throw FileError(std::string(what) + " '" + pathText(path) + "': " + systemText(code), reasonOf(code, reading));
}

// Every Windows file system holds at most 255 UTF-16 units in one name. A longer name is reported
// as missing or invalid, depending on the file system and the Windows version; it is too long.
bool nameTooLong(const fs::path& path, DWORD code) {
    constexpr size_t kMaxName = 255;
    return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
            code == ERROR_FILENAME_EXCED_RANGE) &&
           path.filename().native().size() > kMaxName;
}

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    void reset(HANDLE h) {
        close();
        h_ = h;
    }

private:
    HANDLE h_;
};

FILETIME toFileTime(const FileStamp& stamp) {
    FILETIME t;
    t.dwLowDateTime = DWORD(stamp.fileTime & 0xffffffffu);
    t.dwHighDateTime = DWORD(stamp.fileTime >> 32);
    return t;
}

FileStamp fromFileTime(const FILETIME& t) { return FileStamp{uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime}; }

void writeAll(HANDLE h, std::span<const uint8_t> bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        img::pollStop();
        const DWORD chunk = DWORD(std::min(bytes.size() - done, kChunk));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr))
            fail("Cannot write file", path, GetLastError());
        done += written;
    }
}

}  // namespace

std::string pathText(const fs::path& path) { return utf8(path.native().c_str(), path.native().size()); }

bool existsAt(const fs::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD code = GetLastError();
    // Nothing can be there under a name the file system cannot hold.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || nameTooLong(path, code)) return false;
    fail("Cannot check existence of file", path, code);
}

InputFile readWholeFile(const fs::path& path) {
    Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.valid()) {
        const DWORD code = GetLastError();
        // A folder cannot be opened as a file; that is no refusal of access.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw FileError("Cannot read file '" + pathText(path) + "': Is a directory", ConvertReason::other);
        fail("Cannot open file", path, code, true);
    }
    InputFile file;
    LARGE_INTEGER size;
    FILETIME written;
    if (!GetFileSizeEx(h.get(), &size) || !GetFileTime(h.get(), nullptr, nullptr, &written))
        fail("Cannot read file", path, GetLastError(), true);
    file.modified = fromFileTime(written);
    file.bytes.reserve(size_t(std::max<LONGLONG>(size.QuadPart, 0)));
    std::vector<uint8_t> chunk(std::min<size_t>(kChunk, size_t(size.QuadPart) + 1));
    for (;;) {
        img::pollStop();
        DWORD got = 0;
        if (!ReadFile(h.get(), chunk.data(), DWORD(chunk.size()), &got, nullptr))
            fail("Cannot read file", path, GetLastError(), true);
        if (got == 0) break;
        file.bytes.insert(file.bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return file;
}

FileStamp modificationTime(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        fail("Cannot read file", path, GetLastError(), true);
    return fromFileTime(data.ftLastWriteTime);
}

struct PendingFile::State {
    fs::path temp;
    bool claimed = false;
    NewFileOptions options;
    ~State() {
        if (!claimed && !temp.empty()) DeleteFileW(temp.c_str());
    }
};

PendingFile::PendingFile(const fs::path& folder, std::span<const uint8_t> bytes, NewFileOptions options)
    : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    fs::path temp;
    Handle h;
    for (int attempt = 0; !h.valid(); ++attempt) {
        temp = temporaryName(folder);
        h.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.valid() && (GetLastError() != ERROR_FILE_EXISTS || attempt > 100))
            fail("Cannot create file", temp, GetLastError());
    }
    state_->temp = temp;
    writeAll(h.get(), bytes, temp);
    if (state_->options.modified) {
        const FILETIME t = toFileTime(*state_->options.modified);
        if (!SetFileTime(h.get(), nullptr, nullptr, &t)) fail("Cannot set the time of file", temp, GetLastError());
    }
    if (!FlushFileBuffers(h.get())) fail("Cannot flush file", temp, GetLastError());
}

PendingFile::~PendingFile() = default;

fs::path PendingFile::claim(const std::function<fs::path(int)>& candidate) {
    for (int n = 1;; ++n) {
        const fs::path name = candidate(n);
        if (existsAt(name)) continue;
        if (state_->options.beforeClaim) state_->options.beforeClaim(name);
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
        if (MoveFileExW(state_->temp.c_str(), name.c_str(), MOVEFILE_WRITE_THROUGH)) {
            state_->claimed = true;
            return name;
        }
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) continue;
        fail("Cannot create file", name, nameTooLong(name, code) ? DWORD(ERROR_FILENAME_EXCED_RANGE) : code);
    }
}

#else

namespace {

ConvertReason reasonOf(int code, bool reading) {
    switch (code) {
        case EACCES:
        case EPERM:
        case EROFS: return ConvertReason::noPermission;
        case ENOSPC:
        case EDQUOT: return ConvertReason::diskFull;
        case ENAMETOOLONG: return ConvertReason::nameTooLong;
        case ENOENT: return reading ? ConvertReason::missing : ConvertReason::other;
        default: return ConvertReason::other;
    }
}

[[noreturn]] void fail(const char* what, const fs::path& path, int code, bool reading = false) {
    throw FileError(std::string(what) + " '" + pathText(path) + "': " + std::system_category().message(code),
                    reasonOf(code, reading));
}

// Closes on every way out.
struct Fd {
    int fd = -1;
    ~Fd() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

FileStamp stampOf(const struct stat& st) { return FileStamp{int64_t(st.st_mtim.tv_sec), st.st_mtim.tv_nsec}; }

void writeAllAndSync(int fd, std::span<const uint8_t> bytes, const fs::path& path,
                     const std::optional<FileStamp>& modified) {
    size_t done = 0;
    while (done < bytes.size()) {
        img::pollStop();
        const ssize_t n = ::write(fd, bytes.data() + done, std::min(bytes.size() - done, kChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write file", path, errno);
        }
        done += size_t(n);
    }
    if (modified) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(modified->seconds), modified->nanoseconds}};
        if (::futimens(fd, times) != 0) fail("Cannot set the time of file", path, errno);
    }
    if (::fsync(fd) != 0) fail("Cannot flush file", path, errno);
}

// The new name itself must survive a crash too.
void syncFolder(const fs::path& folder) {
    Fd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool linkUnsupported(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS || code == EMLINK; }

enum class Claim { done, taken, unsupported };
enum class Method { link, renameNoReplace, exclusiveCopy };

}  // namespace

std::string pathText(const fs::path& path) { return path.native(); }

bool existsAt(const fs::path& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    fail("Cannot check existence of file", path, errno);
}

InputFile readWholeFile(const fs::path& path) {
    Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) fail("Cannot open file", path, errno, true);
    struct stat st;
    if (::fstat(in.fd, &st) != 0) fail("Cannot read file", path, errno, true);
    if (S_ISDIR(st.st_mode)) fail("Cannot read file", path, EISDIR, true);
    InputFile file;
    file.modified = stampOf(st);
    file.bytes.resize(S_ISREG(st.st_mode) ? size_t(std::max<off_t>(st.st_size, 0)) : 0);
    size_t size = 0;
    for (;;) {
        img::pollStop();
        // A file that grew since fstat is read to its end.
        if (size == file.bytes.size()) file.bytes.resize(std::max(size + 65536, size + size / 2));
        const ssize_t n = ::read(in.fd, file.bytes.data() + size, std::min(file.bytes.size() - size, kChunk));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot read file", path, errno, true);
        }
        if (n == 0) break;
        size += size_t(n);
    }
    file.bytes.resize(size);
    return file;
}

FileStamp modificationTime(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) fail("Cannot read file", path, errno, true);
    return stampOf(st);
}

struct PendingFile::State {
    fs::path folder;
    std::span<const uint8_t> bytes;
    NewFileOptions options;
    Fd file;        // the unnamed temporary while it has no name
    fs::path temp;  // a named temporary, removed unless it became the output
    Method method = Method::link;
    bool claimed = false;

    ~State() {
        if (!temp.empty()) ::unlink(temp.c_str());
    }

    void writeNamed() {
        for (int attempt = 0; file.fd < 0; ++attempt) {
            temp = temporaryName(folder);
            file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (file.fd < 0) {
                const int code = errno;
                temp.clear();
                if (code != EEXIST || attempt > 100) fail("Cannot create file in", folder, code);
            }
        }
        writeAllAndSync(file.fd, bytes, temp, options.modified);
        file.close();
    }

    // Gives the unnamed temporary `name`; linkat never replaces an existing name.
    Claim claimUnnamed(const fs::path& name) {
        const std::string proc = "/proc/self/fd/" + std::to_string(file.fd);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Claim::done;
        if (errno == EEXIST) return Claim::taken;
        if (linkUnsupported(errno) || errno == ENOENT) return Claim::unsupported;  // ENOENT: no /proc
        fail("Cannot create file", name, errno);
    }

    Claim claimNamed(const fs::path& name) {
        for (;;) {
            switch (method) {
                case Method::link:
                    if (::link(temp.c_str(), name.c_str()) == 0) return Claim::done;
                    if (errno == EEXIST) return Claim::taken;
                    if (!linkUnsupported(errno)) fail("Cannot create file", name, errno);
                    method = Method::renameNoReplace;
                    break;
                case Method::renameNoReplace:
                    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
                        temp.clear();  // it is the output now
                        return Claim::done;
                    }
                    if (errno == EEXIST) return Claim::taken;
                    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                        fail("Cannot create file", name, errno);
                    method = Method::exclusiveCopy;
                    break;
                case Method::exclusiveCopy: {
                    // A file system without hard links or no-replace renames: create the name
                    // exclusively and fill it; a failure removes what we created.
                    Fd out{::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
                    if (out.fd < 0) {
                        if (errno == EEXIST) return Claim::taken;
                        fail("Cannot create file", name, errno);
                    }
                    try {
                        writeAllAndSync(out.fd, bytes, name, options.modified);
                    } catch (...) {
                        ::unlink(name.c_str());
                        throw;
                    }
                    return Claim::done;
                }
            }
        }
    }
};

PendingFile::PendingFile(const fs::path& folder, std::span<const uint8_t> bytes, NewFileOptions options)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.folder = folder;
    s.bytes = bytes;
    s.options = std::move(options);
    if (s.options.allowUnnamedTemporary) {
        s.file.fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (s.file.fd >= 0) {
            writeAllAndSync(s.file.fd, bytes, folder, s.options.modified);
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOSYS)
            fail("Cannot create file in", folder, errno);
    }
    s.writeNamed();
}

PendingFile::~PendingFile() = default;

fs::path PendingFile::claim(const std::function<fs::path(int)>& candidate) {
    State& s = *state_;
    if (s.claimed) throw std::logic_error("PendingFile::claim called twice");
    for (int n = 1;; ++n) {
        const fs::path name = candidate(n);
        if (existsAt(name)) continue;
        if (s.options.beforeClaim) s.options.beforeClaim(name);
        Claim claim;
        if (s.file.fd >= 0) {
            claim = s.claimUnnamed(name);
            if (claim == Claim::unsupported) {
                // No way to name an unnamed file here: write a named temporary and go on.
                s.file.close();
                s.writeNamed();
                claim = s.claimNamed(name);
            }
        } else {
            claim = s.claimNamed(name);
        }
        if (claim == Claim::taken) continue;
        s.claimed = true;
        s.file.close();
        syncFolder(s.folder);
        return name;  // a named temporary's own name goes with the state
    }
}

#endif

fs::path writeNewFile(const std::function<fs::path(int)>& candidate, std::span<const uint8_t> bytes,
                      NewFileOptions options) {
    PendingFile pending(folderOf(candidate(1)), bytes, std::move(options));
    return pending.claim(candidate);
}

}  // namespace pelloran::core
