#include "product/logic/models/input_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <span>

#include "image/formats/formats.h"

namespace pelloran {

namespace {

QStringList ext(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* e : list) out << QString::fromLatin1(e);
    return out;
}

void collectFolder(const QString& folder, bool subfolders, QStringList& out) {
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files)
        if (isRecognisedImage(f.filePath())) out << QDir::toNativeSeparators(f.filePath());
    if (!subfolders) return;
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& d : folders)
        if (!d.isSymLink()) collectFolder(d.filePath(), true, out);  // a link could lead back up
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) return false;
    // Mapped: detection touches the header and a few directory entries, not the whole file.
    uchar* data = file.map(0, file.size());
    if (!data) return false;
    const bool recognised =
        *img::detectFormatName(std::span<const uint8_t>(data, static_cast<size_t>(file.size()))) != '\0';
    file.unmap(data);
    return recognised;
}

QStringList collectDroppedFiles(const QStringList& localPaths, bool subfolders) {
    QStringList out;
    for (const QString& path : localPaths) {
        const QFileInfo info(path);
        if (info.isDir())
            collectFolder(path, subfolders, out);
        else if (info.exists())
            out << QDir::toNativeSeparators(path);
    }
    return out;
}

}  // namespace pelloran
