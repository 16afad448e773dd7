// Swedish.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsSv() {
    static const AppStrings strings{
        .filesHeader = u"Bilder"_s,
        .addFiles = u"Lägg till bilder…"_s,
        .clearList = u"Rensa listan"_s,
        .emptyFiles = u"Lägg till bilder att konvertera"_s,
        .modeToWebp = u"Konvertera till WebP"_s,
        .modeToWebpSub = u"Förlustfri WebP — pixelperfekt, ingen kvalitetsförlust"_s,
        .modeFromWebp = u"Konvertera från WebP"_s,
        .modeFromWebpSub = u"WebP-filer blir PNG eller JPG så att alla program kan öppna dem"_s,
        .outputFormat = u"Utdataformat"_s,
        .formatPng = u"PNG (förlustfri)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG-kvalitet"_s,
        .infoText = u"Konverteringen sker helt på den här datorn — inget laddas upp. EXIF-data, inklusive plats, och färgprofiler följer med till WebP och JPG; PNG behåller färgprofilen."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"Konvertera 1 bild"_s : u"Konvertera "_s + num(n) + u" bilder"_s; },
        .idleTitle = u"Konvertera bilder till och från WebP"_s,
        .idleSubtitle = u"JPEG, PNG, BMP, GIF och WebP stöds. Till WebP är förlustfritt; från WebP får du en pixelperfekt PNG eller väljer en JPG-kvalitet."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 bild"_s : num(n) + u" bilder"_s; },
        .statusFailed = u"misslyckades"_s,
        .errMissing = u"Filen hittades inte"_s,
        .unsupportedNote = u"Bildformatet stöds inte — hoppades över"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"1 bild konverterad"_s : num(n) + u" bilder konverterade"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"1 bild kunde inte konverteras"_s : num(n) + u" bilder kunde inte konverteras"_s; },
        .infoTextNoExif = u"Konverteringen sker helt på den här datorn — inget laddas upp. EXIF- och platsdata följer inte med till de nya filerna; färgprofilen behålls."_s,
        .stripMetadata = u"Ta bort EXIF- och platsdata"_s,
        .includeSubfolders = u"Ta med undermappar"_s,
        .allImages = u"Alla bilder"_s,
        .allFiles = u"Alla filer"_s,
        .removeFromList = u"Ta bort från listan"_s,
        .showInFolder = u"Visa i mapp"_s,
        .dropHint = u"Du kan också dra filer och mappar hit."_s,
    };
    return strings;
}

}  // namespace pelloran
