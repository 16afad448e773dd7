// The file system as the batch meets it: reading an input whole, checking whether a name is
// taken, and writing a result as a new file that never replaces anything.
//
// A result is written in two steps. PendingFile puts the bytes into a temporary file beside the
// target (on Linux an unnamed O_TMPFILE file where the file system has them) and flushes them to
// disk; claim() then gives it the first free name with an operation that fails when the name
// exists (link, rename without replace, MoveFileExW without replace). A crash or a failed write
// therefore never leaves a partial file under an output name, a name that appears between the
// check and the write is skipped rather than overwritten, and a batch can prepare several files
// at once while it claims their names one after another.
//
// Win32 calls stay in this file's _WIN32 branches; the other branch is their Linux twin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "product/core/convert_types.h"

namespace pelloran {

// A file-system failure; what() is the text shown for the file, reason() what the user can do.
class FileError : public std::runtime_error {
public:
    explicit FileError(const std::string& message, ConvertReason reason = ConvertReason::other)
        : std::runtime_error(message), reason_(reason) {}
    ConvertReason reason() const { return reason_; }

private:
    ConvertReason reason_;
};

namespace core {

// A path as UTF-8 text for messages (on Linux the native bytes as they are).
std::string pathText(const std::filesystem::path& path);

// A file's modification time in the platform's own form.
struct FileStamp {
#ifdef _WIN32
    uint64_t fileTime = 0;  // FILETIME: 100-nanosecond ticks since 1601
#else
    int64_t seconds = 0;
    long nanoseconds = 0;
#endif
};

struct InputFile {
    std::vector<uint8_t> bytes;
    FileStamp modified;
};

// True when something (a file, folder or link, even a dangling one) is at `path`. Throws
// FileError "Cannot check existence of file ..." when the check itself fails.
bool existsAt(const std::filesystem::path& path);

// The whole file and its modification time. Throws FileError ("Cannot open file ...", "Cannot
// read file ..."); polls the current stop token between chunks.
InputFile readWholeFile(const std::filesystem::path& path);

// The modification time of the file at `path`, as readWholeFile gives it.
FileStamp modificationTime(const std::filesystem::path& path);

struct NewFileOptions {
    // Off: always use a named temporary (the path taken where O_TMPFILE is unavailable).
    bool allowUnnamedTemporary = true;
    // The new file's modification time; otherwise the time it is written.
    std::optional<FileStamp> modified;
    // Called with each free-looking name just before it is claimed (tests create a rival file here).
    std::function<void(const std::filesystem::path& name)> beforeClaim;
};

// The bytes of a result on disk under a temporary name in `folder`, until claim() names them.
// Destroying it unclaimed removes the temporary. `bytes` must stay alive until claim() returns.
class PendingFile {
public:
    PendingFile(const std::filesystem::path& folder, std::span<const uint8_t> bytes, NewFileOptions options = {});
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // candidate(n), n = 1, 2, 3, ...: the names to try, all in the temporary's folder. Gives the
    // file the first that is free and returns it. Throws FileError; callable once.
    std::filesystem::path claim(const std::function<std::filesystem::path(int)>& candidate);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// PendingFile and claim in one: the folder is that of candidate(1).
std::filesystem::path writeNewFile(const std::function<std::filesystem::path(int)>& candidate,
                                   std::span<const uint8_t> bytes, NewFileOptions options = {});

// The folder part of a path, "." when there is none.
std::filesystem::path folderOf(const std::filesystem::path& path);

}  // namespace core

}  // namespace pelloran
