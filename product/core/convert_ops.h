// Converting one file: read it whole, detect and decode it, encode it (a WebP result is decoded
// again and must equal its input), and write the result as a new file beside the input under
// the first free name. Plain C++: the application and imgtool share it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "product/core/codec.h"
#include "product/core/convert_types.h"
#include "product/core/new_file.h"

namespace pelloran::core {

// Where a batch steps into one file's conversion; a file converted alone needs none of them.
// Each may throw img::Cancelled, which ends the file as cancelled.
struct FileHooks {
    // Before decoding, with the file's estimated working memory; returns when it may go on.
    std::function<void(uint64_t estimate)> beforeDecode;
    // After encoding (and verifying), with the size of the result: the rest may be given back.
    std::function<void(uint64_t resultBytes)> afterEncode;
    // Before the output name is checked and claimed (convertOne only); returns when it is this
    // file's turn. Also called before a missing input is reported, so that an input an earlier
    // file of the batch writes is found as a run one file at a time would find it.
    std::function<void()> beforeClaim;
    // Before a WebP encode: how many threads it may use. Without it, one.
    std::function<int()> encodeThreads;
};

// A result on disk under a temporary name, waiting for its turn to take an output name.
struct PreparedFile {
    std::filesystem::path inputPath;
    std::string extension;
    int64_t inputBytes = 0;
    std::vector<uint8_t> bytes;  // kept for the claim's fallback that writes the name directly
    std::unique_ptr<PendingFile> pending;
};

class ConvertOps {
public:
    explicit ConvertOps(Codec codec = Codec::standard());

    // One file; never throws. A stop requested through the thread's img::StopScope ends it as
    // cancelled, with nothing written.
    FileOutcome convertOne(const std::filesystem::path& path, const ConvertOptions& options,
                           const FileHooks& hooks = {}) const;
    // convertOne in two steps, so that a batch can go on with other files while a result waits
    // for its name: everything up to the claim (the outcome, unless a result waits), then the
    // claim. Neither throws; claim() of a stopped batch's file is left to the caller.
    std::variant<FileOutcome, PreparedFile> prepare(const std::filesystem::path& path, const ConvertOptions& options,
                                                    const FileHooks& hooks = {}) const;
    static FileOutcome claim(PreparedFile& file);

    // The first free name beside `inputPath` for `extension` (with its dot): stem + extension,
    // stem + "_converted" + extension when that is the input itself, then stem + " (n)" +
    // extension for n = 2, 3, ... Throws FileError when existence cannot be checked.
    static std::filesystem::path outputPath(const std::filesystem::path& inputPath, std::string_view extension);
    // The n-th name tried for `inputPath` (n = 1: the plain or "_converted" name).
    static std::filesystem::path candidatePath(const std::filesystem::path& inputPath, std::string_view extension,
                                               int n);
    // Whether an output name is the input itself. On Windows: the same text with ASCII letters
    // compared without regard to case and both slashes alike (other letters as they are). On
    // Linux: the same text, or another spelling of the same file (a case-insensitive mount).
    static bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

    // The memory a conversion of `inputBytes` holds at its peak, estimated from its header (the
    // file's size alone when the header does not tell).
    uint64_t estimateMemory(std::span<const uint8_t> inputBytes, const ConvertOptions& options) const;

private:
    Codec codec_;
};

}  // namespace pelloran::core
