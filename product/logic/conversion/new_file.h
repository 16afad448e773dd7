// The output-file layer of the conversion core for QString paths: a result written as a new file
// that never replaces anything (see product/core/new_file.h).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <span>

#include "product/core/new_file.h"

namespace pelloran::detail {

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

}  // namespace pelloran::detail
