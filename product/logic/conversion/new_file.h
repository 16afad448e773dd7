// Writing a result as a new file that never replaces anything. The bytes go to a temporary file
// beside the target first (on Linux an unnamed O_TMPFILE file where the file system has them),
// are flushed to disk, and only then take a name, with an operation that fails when the name
// exists (link, rename without replace). A crash or a failed write therefore never leaves a
// partial file under an output name, and a name that appears between the check and the write is
// skipped rather than overwritten.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>

namespace pelloran {

// A file-system failure; what() is the text shown for the file.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace detail {

struct NewFileOptions {
    // Off: always use a named temporary (the path taken where O_TMPFILE is unavailable).
    bool allowUnnamedTemporary = true;
    // Called with each free-looking name just before it is claimed (tests create a rival file here).
    std::function<void(const QString& name)> beforeClaim;
};

// True when something (a file, folder or link, even a dangling one) is at `path`. Throws
// FileError "Cannot check existence of file ..." when the check itself fails.
bool existsAt(const QString& path);

// candidate(n), n = 1, 2, 3, ...: the names to try, all in one folder. Writes `bytes` under the
// first one that is free and returns it. Throws FileError; no temporary file is left behind.
QString writeNewFile(const std::function<QString(int)>& candidate, std::span<const uint8_t> bytes,
                     const NewFileOptions& options = {});

}  // namespace detail

}  // namespace pelloran
