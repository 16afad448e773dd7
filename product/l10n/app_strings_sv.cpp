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
        .infoText =
            u"Konverteringen sker helt på den här datorn — inget laddas upp. EXIF-data, inklusive plats, och färgprofiler följer med till WebP och JPG; PNG behåller färgprofilen."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"Konvertera 1 bild"_s : u"Konvertera "_s + num(n) + u" bilder"_s;
        },
        .idleTitle = u"Konvertera bilder till och från WebP"_s,
        .idleSubtitle =
            u"JPEG, PNG, BMP, GIF och WebP stöds. Till WebP är förlustfritt; från WebP får du en pixelperfekt PNG eller väljer en JPG-kvalitet."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 bild"_s : num(n) + u" bilder"_s; },
        .statusFailed = u"misslyckades"_s,
        .errMissing = u"Filen hittades inte"_s,
        .unsupportedNote = u"Bildformatet stöds inte — hoppades över"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"1 bild konverterad"_s : num(n) + u" bilder konverterade"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"1 bild kunde inte konverteras"_s : num(n) + u" bilder kunde inte konverteras"_s;
        },
        .infoTextNoExif =
            u"Konverteringen sker helt på den här datorn — inget laddas upp. EXIF- och platsdata följer inte med till de nya filerna; färgprofilen behålls."_s,
        .stripMetadata = u"Ta bort EXIF- och platsdata"_s,
        .includeSubfolders = u"Ta med undermappar"_s,
        .allImages = u"Alla bilder"_s,
        .allFiles = u"Alla filer"_s,
        .removeFromList = u"Ta bort från listan"_s,
        .showInFolder = u"Visa i mapp"_s,
        .dropHint = u"Du kan också dra filer och mappar hit."_s,
        .converting = u"Konverterar…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" av "_s + num(t) + (t == 1 ? u" bild"_s : u" bilder"_s);
        },
        .cancelButton = u"Avbryt"_s,
        .stopping = u"Stoppar…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Stoppad: "_s + num(c) + u" av "_s + num(t) + u" konverterade"_s;
        },
        .quitQuestion = u"Stoppa konverteringen och avsluta?"_s,
        .quitDetail = u"Bilder som redan har konverterats behålls; resten lämnas som de är."_s,
        .stopAndQuit = u"Stoppa och avsluta"_s,
        .keepConverting = u"Fortsätt konvertera"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"För stor för "_s + f + u" — högst "_s + num(s) + u" × "_s + num(s) +
                   (s == 1 ? u" pixel"_s : u" pixlar"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"För stor — mer än "_s + num(n) + (n == 1 ? u" pixel"_s : u" pixlar"_s);
        },
        .errDamaged = u"Skadad eller ofullständig fil"_s,
        .errNoPermission = u"Kan inte skriva till den här mappen"_s,
        .errDiskFull = u"Disken är full"_s,
        .errNameTooLong = u"Den nya filens namn skulle bli för långt"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Hoppades över — "_s + f + u" skulle bli större ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Stoppad — inte konverterad"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Sparade "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Växte med "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Hoppa över filer som skulle bli större"_s,
        .skipLargerHint = u"JPEG-foton blir oftast större som förlustfri WebP."_s,
        .keepDates = u"Behåll filernas ursprungliga datum"_s,
    };
    return strings;
}

}  // namespace pelloran
