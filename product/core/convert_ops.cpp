#include "product/core/convert_ops.h"

#include <algorithm>
#include <limits>

#include "image/formats/formats.h"
#include "image/util/stop.h"
#include "product/core/webp_check.h"

namespace pelloran::core {

namespace fs = std::filesystem;

namespace {

using String = fs::path::string_type;
using Char = fs::path::value_type;

String native(std::string_view ascii) { return String(ascii.begin(), ascii.end()); }

FileOutcome failure(const fs::path& path, ConvertReason reason, std::string error, int64_t inputBytes = 0) {
    FileOutcome o;
    o.inputPath = path;
    o.inputBytes = inputBytes;
    o.error = std::move(error);
    o.reason = reason;
    return o;
}

FileOutcome failure(const fs::path& path, ConvertReason reason) {
    return failure(path, reason, std::string(toName(reason)));
}

bool isSeparator(Char c) {
#ifdef _WIN32
    return c == L'/' || c == L'\\';
#else
    return c == '/';
#endif
}

uint64_t saturatingMul(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

ConvertOps::ConvertOps(Codec codec) : codec_(std::move(codec)) {}

#ifdef _WIN32
bool ConvertOps::samePath(const fs::path& a, const fs::path& b) {
    const String& x = a.native();
    const String& y = b.native();
    if (x.size() != y.size()) return false;
    const auto fold = [](wchar_t c) -> wchar_t {
        if (c == L'/') return L'\\';
        if (c >= L'A' && c <= L'Z') return wchar_t(c + 32);
        return c;
    };
    for (size_t i = 0; i < x.size(); ++i)
        if (fold(x[i]) != fold(y[i])) return false;
    return true;
}
#else
bool ConvertOps::samePath(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return true;
    std::error_code error;
    return fs::equivalent(a, b, error) && !error;
}
#endif

fs::path ConvertOps::candidatePath(const fs::path& inputPath, std::string_view extension, int n) {
    const String& input = inputPath.native();
    size_t cut = input.size();
    while (cut > 0 && !isSeparator(input[cut - 1])) --cut;
    const String folder = input.substr(0, cut);  // kept verbatim, separator included
    const String name = input.substr(cut);
    const size_t dot = name.rfind(Char('.'));
    const String stem = dot != String::npos && dot > 0 ? name.substr(0, dot) : name;  // ".profile" has no extension
    const String ext = native(extension);
    if (n >= 2) return fs::path(folder + stem + native(" (" + std::to_string(n) + ")") + ext);
    fs::path plain(folder + stem + ext);
    return samePath(plain, inputPath) ? fs::path(folder + stem + native("_converted") + ext) : plain;
}

fs::path ConvertOps::outputPath(const fs::path& inputPath, std::string_view extension) {
    for (int n = 1;; ++n) {
        fs::path candidate = candidatePath(inputPath, extension, n);
        if (!existsAt(candidate)) return candidate;
    }
}

uint64_t ConvertOps::estimateMemory(std::span<const uint8_t> inputBytes, const ConvertOptions& options) const {
    const uint64_t input = inputBytes.size();
    std::optional<img::DeclaredSize> header;
    if (codec_.probe) header = codec_.probe(inputBytes);
    if (!header || header->width < 1 || header->height < 1) return saturatingAdd(saturatingMul(input, 16), 1 << 20);
    // Measured peaks: the decoded frames at 4 bytes a pixel; the WebP encoder about 20 bytes a
    // pixel of one frame, and its result decoded again for the check; PNG and JPEG a few bytes.
    const uint64_t frame = saturatingMul(uint64_t(header->width), uint64_t(header->height));
    const uint64_t decoded = saturatingMul(saturatingMul(frame, uint64_t(std::max<int64_t>(header->frames, 1))), 4);
    const uint64_t work = options.mode == ConvertMode::toWebp ? saturatingAdd(saturatingMul(frame, 24), decoded)
                                                              : saturatingMul(frame, 6);
    return saturatingAdd(saturatingAdd(input, decoded), work);
}

FileOutcome ConvertOps::convertOne(const fs::path& path, const ConvertOptions& options, const FileHooks& hooks) const {
    auto prepared = prepare(path, options, hooks);
    if (auto* outcome = std::get_if<FileOutcome>(&prepared)) return std::move(*outcome);
    PreparedFile& file = std::get<PreparedFile>(prepared);
    try {
        if (hooks.beforeClaim) hooks.beforeClaim();
    } catch (const img::Cancelled&) {
        return failure(path, ConvertReason::cancelled);  // the temporary goes with `file`
    }
    return claim(file);
}

std::variant<FileOutcome, PreparedFile> ConvertOps::prepare(const fs::path& path, const ConvertOptions& options,
                                                            const FileHooks& hooks) const {
    try {
        img::pollStop();
        if (!existsAt(path)) {
            if (!hooks.beforeClaim) return failure(path, ConvertReason::missing);
            hooks.beforeClaim();  // every earlier file of the batch has written its result now
            if (!existsAt(path)) return failure(path, ConvertReason::missing);
        }
        InputFile input = readWholeFile(path);
        const auto inputBytes = static_cast<int64_t>(input.bytes.size());
        if (hooks.beforeDecode) hooks.beforeDecode(estimateMemory(input.bytes, options));

        std::optional<img::Image> image;
        try {
            image = codec_.decode(input.bytes);
        } catch (const img::LimitException& e) {
            return failure(path, ConvertReason::tooLarge, e.toString());
        } catch (const img::ImageException& e) {
            return failure(path, ConvertReason::damaged, e.toString());
        }
        if (!image || !image->hasData()) {
            // The error text stays "unsupported" for callers that read it; the reason tells a
            // cut-off or corrupt file of a known format from one of no known format.
            const bool known = codec_.recognises && codec_.recognises(input.bytes);
            return failure(path, known ? ConvertReason::damaged : ConvertReason::unsupported, "unsupported",
                           inputBytes);
        }

        PreparedFile file;
        file.inputPath = path;
        file.inputBytes = inputBytes;
        if (options.mode == ConvertMode::toWebp) {
            file.bytes = codec_.encodeWebP(*image, hooks.encodeThreads ? std::max(1, hooks.encodeThreads()) : 1);
            file.extension = ".webp";
            // The encoder is lossless: prove it on this file before anything is written.
            const std::string mismatch = detail::checkWebPRoundTrip(*image, file.bytes, codec_.decode);
            if (!mismatch.empty())
                return failure(path, ConvertReason::other,
                               "WebP output failed verification: " + mismatch + "; nothing was written");
        } else if (options.format == OutputFormat::png) {
            file.bytes = codec_.encodePng(*image);
            file.extension = ".png";
        } else {
            file.bytes = codec_.encodeJpg(*image, options.jpgQuality);
            file.extension = ".jpg";
        }
        image.reset();
        input.bytes = {};
        if (hooks.afterEncode) hooks.afterEncode(file.bytes.size());

        const auto outputBytes = static_cast<int64_t>(file.bytes.size());
        if (options.skipLarger && outputBytes > inputBytes) {
            FileOutcome o = failure(path, ConvertReason::larger, "larger", inputBytes);
            o.outputBytes = outputBytes;
            return o;
        }
        NewFileOptions write;
        if (options.keepDates) write.modified = input.modified;
        file.pending = std::make_unique<PendingFile>(folderOf(candidatePath(path, file.extension, 1)), file.bytes,
                                                     std::move(write));
        return file;
    } catch (const img::Cancelled&) {
        return failure(path, ConvertReason::cancelled);
    } catch (const FileError& e) {
        return failure(path, e.reason(), e.what());
    } catch (const img::LimitException& e) {
        return failure(path, ConvertReason::tooLarge, e.toString());
    } catch (const img::ImageException& e) {
        return failure(path, ConvertReason::other, e.toString());
    } catch (const std::bad_alloc&) {
        return failure(path, ConvertReason::other, "Not enough memory");
    } catch (const std::exception& e) {
        return failure(path, ConvertReason::other, e.what());
    } catch (...) {
        return failure(path, ConvertReason::other, "Unknown error");
    }
}

FileOutcome ConvertOps::claim(PreparedFile& file) {
    const fs::path& path = file.inputPath;
    try {
        FileOutcome o;
        o.inputPath = path;
        o.outputPath = file.pending->claim([&](int n) { return candidatePath(path, file.extension, n); });
        o.ok = true;
        o.inputBytes = file.inputBytes;
        o.outputBytes = static_cast<int64_t>(file.bytes.size());
        file.pending.reset();
        return o;
    } catch (const img::Cancelled&) {
        return failure(path, ConvertReason::cancelled);
    } catch (const FileError& e) {
        return failure(path, e.reason(), e.what());
    } catch (const std::exception& e) {
        return failure(path, ConvertReason::other, e.what());
    }
}

}  // namespace pelloran::core
