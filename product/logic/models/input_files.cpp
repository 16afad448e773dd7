#include "product/logic/models/input_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "image/formats/formats.h"
#include "product/logic/native_path.h"

namespace pelloran {

namespace {

namespace fs = std::filesystem;

QStringList ext(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* e : list) out << QString::fromLatin1(e);
    return out;
}

// Hidden entries are left out, as the system's own listings leave them out.
bool isHidden(const fs::path& path) {
#ifdef _WIN32
    return QFileInfo(fromNativePath(path)).isHidden();
#else
    return path.filename().native().starts_with('.');
#endif
}

// The entries of `folder` that pass `keep`, in name order ignoring case. Listed through the file
// system's own names: a name that is not UTF-8 is an entry like any other.
std::vector<fs::path> entries(const fs::path& folder, const std::function<bool(const fs::directory_entry&)>& keep) {
    std::vector<std::pair<QString, fs::path>> named;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (!isHidden(it->path()) && keep(*it)) named.emplace_back(fromNativePath(it->path().filename()), it->path());
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.first < b.first;
    });
    std::vector<fs::path> out;
    for (auto& n : named) out.push_back(std::move(n.second));
    return out;
}

void collectFolder(const fs::path& folder, bool subfolders, QStringList& out) {
    const auto isFile = [](const fs::directory_entry& e) {
        std::error_code error;
        return e.is_regular_file(error);
    };
    for (const fs::path& f : entries(folder, isFile)) {
        const QString path = fromNativePath(f);
        if (isRecognisedImage(path)) out << QDir::toNativeSeparators(path);
    }
    if (!subfolders) return;
    // A link to a folder is not followed: it could lead back up.
    const auto isFolder = [](const fs::directory_entry& e) {
        std::error_code error;
        return !e.is_symlink(error) && e.is_directory(error);
    };
    for (const fs::path& d : entries(folder, isFolder)) collectFolder(d, true, out);
}

}  // namespace

const QList<InputFormat>& inputFormats() {
    static const QList<InputFormat> formats{
        {QStringLiteral("JPEG"), ext({"jpg", "jpeg", "jpe", "jfif"})},
        {QStringLiteral("PNG"), ext({"png", "apng"})},
        {QStringLiteral("WebP"), ext({"webp"})},
        {QStringLiteral("GIF"), ext({"gif"})},
        {QStringLiteral("BMP"), ext({"bmp", "dib"})},
        {QStringLiteral("TIFF"), ext({"tif", "tiff"})},
        {QStringLiteral("Photoshop"), ext({"psd"})},
        {QStringLiteral("OpenEXR"), ext({"exr"})},
        {QStringLiteral("PNM"), ext({"pnm", "pbm", "pgm", "ppm"})},
        {QStringLiteral("TGA"), ext({"tga"})},
        {QStringLiteral("ICO"), ext({"ico"})},
        {QStringLiteral("PVR"), ext({"pvr"})},
    };
    return formats;
}

QStringList allInputExtensions() {
    QStringList all;
    for (const InputFormat& f : inputFormats())
        for (const QString& e : f.extensions)
            if (!all.contains(e)) all << e;
    return all;
}

bool isRecognisedImage(const QString& path) {
    std::vector<uint8_t> whole;
    std::span<const uint8_t> bytes;
    QFile file(path);
    uchar* mapped = nullptr;
    if (isPlainText(path)) {
        // Mapped: detection touches the header and a few directory entries, not the whole file.
        if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) return false;
        mapped = file.map(0, file.size());
        if (!mapped) return false;
        bytes = std::span<const uint8_t>(mapped, static_cast<size_t>(file.size()));
    } else {
        // A name that is not text (rare) is read through the file system's own name.
        std::ifstream in(toNativePath(path), std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) return false;
        bytes = whole;
    }
    const bool recognised = !bytes.empty() && *img::detectFormatName(bytes) != '\0';
    if (mapped) file.unmap(mapped);
    return recognised;
}

QStringList collectDroppedFiles(const QStringList& localPaths, bool subfolders) {
    QStringList out;
    for (const QString& path : localPaths) {
        std::error_code error;
        const fs::file_status status = fs::status(toNativePath(path), error);
        if (fs::is_directory(status))
            collectFolder(toNativePath(path), subfolders, out);
        else if (fs::exists(status))
            out << QDir::toNativeSeparators(path);
    }
    return out;
}

}  // namespace pelloran
