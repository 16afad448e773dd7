// English.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsEn() {
    static const AppStrings strings{
        .filesHeader = u"Images"_s,
        .addFiles = u"Add images…"_s,
        .clearList = u"Clear list"_s,
        .emptyFiles = u"Add images to convert"_s,
        .modeToWebp = u"Convert to WebP"_s,
        .modeToWebpSub = u"Lossless WebP — pixel-perfect, no quality loss"_s,
        .modeFromWebp = u"Convert from WebP"_s,
        .modeFromWebpSub = u"WebP files become PNG or JPG so any program can open them"_s,
        .outputFormat = u"Output format"_s,
        .formatPng = u"PNG (lossless)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG quality"_s,
        .infoText = u"Conversions happen entirely on this PC — nothing is uploaded. EXIF data, location included, and colour profiles are carried over to WebP and JPG; PNG keeps the colour profile."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"Convert 1 image"_s : u"Convert "_s + num(n) + u" images"_s; },
        .idleTitle = u"Convert images to and from WebP"_s,
        .idleSubtitle = u"JPEG, PNG, BMP, GIF and WebP are supported. To WebP is lossless; from WebP you keep pixel-perfect PNG or pick a JPG quality."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 image"_s : num(n) + u" images"_s; },
        .statusFailed = u"failed"_s,
        .errMissing = u"File not found"_s,
        .unsupportedNote = u"Not a supported image — skipped"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"Converted 1 image"_s : u"Converted "_s + num(n) + u" images"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"1 image could not be converted"_s : num(n) + u" images could not be converted"_s; },
        .infoTextNoExif = u"Conversions happen entirely on this PC — nothing is uploaded. EXIF and location data are left out of every new file; the colour profile is kept."_s,
        .stripMetadata = u"Remove EXIF and location data"_s,
        .includeSubfolders = u"Include subfolders"_s,
        .allImages = u"All images"_s,
        .allFiles = u"All files"_s,
        .removeFromList = u"Remove from list"_s,
        .showInFolder = u"Show in folder"_s,
        .dropHint = u"You can also drop files and folders here."_s,
    };
    return strings;
}

}  // namespace pelloran
