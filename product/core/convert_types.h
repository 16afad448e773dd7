// The vocabulary of a conversion, shared by the batch engine and the application: the
// direction, the output format, the options of one batch and the result of one file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelloran {

// Persisted by member name.
enum class ConvertMode { toWebp, fromWebp };
enum class OutputFormat { png, jpg };

// Why a file was not converted; a closed set the interface can put into words.
enum class ConvertReason {
    missing,       // no file at the path
    unsupported,   // no decoder recognises the data, or it holds no image
    tooLarge,      // a size limit: WebP's 16383-pixel side, the pixel limit, JPEG's 65535 side
    damaged,       // the decoder failed on the data
    noPermission,  // the file system refused access (also a read-only file system)
    diskFull,      // no space left, or over a quota
    nameTooLong,   // the output name (or a folder in the path) is longer than the file system allows
    cancelled,     // the batch was cancelled while this file was in progress
    larger,        // the new file would have been larger than the input and was not written
    other,
};

std::string_view toName(ConvertReason reason);
std::optional<ConvertReason> convertReasonFromName(std::string_view name);

// What one batch does with every file.
struct ConvertOptions {
    ConvertMode mode = ConvertMode::toWebp;
    OutputFormat format = OutputFormat::png;
    int jpgQuality = 90;
    // Nothing is written when the new file would be larger than the input (reason larger).
    bool skipLarger = false;
    // The output takes the input's modification time.
    bool keepDates = false;
};

// The result of one input file.
struct FileOutcome {
    std::filesystem::path inputPath;                  // exactly as it stood in the list
    std::optional<std::filesystem::path> outputPath;  // only when ok
    bool ok = false;
    int64_t inputBytes = 0;               // the input's size when converted, unsupported or larger; else 0
    int64_t outputBytes = 0;              // the written size; for larger, the size the file would have had
    std::optional<std::string> error;     // UTF-8; "missing", "unsupported", or the failure's text
    std::optional<ConvertReason> reason;  // absent when ok

    bool operator==(const FileOutcome&) const = default;
};

}  // namespace pelloran
