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
        .infoText = u"Conversions happen entirely on this PC — nothing is uploaded. Re-encoding does not carry metadata such as EXIF/GPS over."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"Convert 1 image"_s : u"Convert "_s + num(n) + u" images"_s; },
        .idleTitle = u"Convert images to and from WebP"_s,
        .idleSubtitle = u"JPEG, PNG, BMP, GIF and WebP are supported. To WebP is lossless; from WebP you keep pixel-perfect PNG or pick a JPG quality."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 image"_s : num(n) + u" images"_s; },
        .statusFailed = u"failed"_s,
        .errMissing = u"File not found"_s,
        .unsupportedNote = u"Not a supported image — skipped"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"Converted 1 image"_s : u"Converted "_s + num(n) + u" images"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"1 image could not be converted"_s : num(n) + u" images could not be converted"_s; },
    };
    return strings;
}

}  // namespace pelloran
