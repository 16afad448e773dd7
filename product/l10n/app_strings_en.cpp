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
        .infoText =
            u"Conversions happen entirely on this PC — nothing is uploaded. EXIF data, location included, and colour profiles are carried over to WebP and JPG; PNG keeps the colour profile."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"Convert 1 image"_s : u"Convert "_s + num(n) + u" images"_s;
        },
        .idleTitle = u"Convert images to and from WebP"_s,
        .idleSubtitle =
            u"JPEG, PNG, BMP, GIF and WebP are supported. To WebP is lossless; from WebP you keep pixel-perfect PNG or pick a JPG quality."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 image"_s : num(n) + u" images"_s; },
        .statusFailed = u"failed"_s,
        .errMissing = u"File not found"_s,
        .unsupportedNote = u"Not a supported image — skipped"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"Converted 1 image"_s : u"Converted "_s + num(n) + u" images"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"1 image could not be converted"_s : num(n) + u" images could not be converted"_s;
        },
        .infoTextNoExif =
            u"Conversions happen entirely on this PC — nothing is uploaded. EXIF and location data are left out of every new file; the colour profile is kept."_s,
        .stripMetadata = u"Remove EXIF and location data"_s,
        .includeSubfolders = u"Include subfolders"_s,
        .allImages = u"All images"_s,
        .allFiles = u"All files"_s,
        .removeFromList = u"Remove from list"_s,
        .showInFolder = u"Show in folder"_s,
        .dropHint = u"You can also drop files and folders here."_s,
        .converting = u"Converting…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + (t == 1 ? u" of 1 image"_s : u" of "_s + num(t) + u" images"_s);
        },
        .cancelButton = u"Cancel"_s,
        .stopping = u"Stopping…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Stopped: "_s + num(c) + u" of "_s + num(t) + u" converted"_s;
        },
        .quitQuestion = u"Stop converting and quit?"_s,
        .quitDetail = u"Images converted so far are kept; the others are left as they are."_s,
        .stopAndQuit = u"Stop and quit"_s,
        .keepConverting = u"Keep converting"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Too large for "_s + f + u" — at most "_s + num(s) + u" × "_s + num(s) +
                   (s == 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Too large — more than "_s + num(n) + (n == 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errDamaged = u"Damaged or incomplete file"_s,
        .errNoPermission = u"Can't write to this folder"_s,
        .errDiskFull = u"The disk is full"_s,
        .errNameTooLong = u"The new file's name would be too long"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Skipped — "_s + f + u" would be larger ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Stopped — not converted"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Saved "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Grew by "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Skip files that would get larger"_s,
        .skipLargerHint = u"JPEG photos usually grow as lossless WebP."_s,
        .keepDates = u"Keep original file dates"_s,
    };
    return strings;
}

}  // namespace pelloran
