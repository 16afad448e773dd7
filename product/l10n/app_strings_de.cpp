// German.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsDe() {
    static const AppStrings strings{
        .filesHeader = u"Bilder"_s,
        .addFiles = u"Bilder hinzufügen…"_s,
        .clearList = u"Liste leeren"_s,
        .emptyFiles = u"Bilder zum Konvertieren hinzufügen"_s,
        .modeToWebp = u"In WebP konvertieren"_s,
        .modeToWebpSub = u"Verlustfreies WebP — pixelgenau, ohne Qualitätsverlust"_s,
        .modeFromWebp = u"Aus WebP konvertieren"_s,
        .modeFromWebpSub = u"WebP-Dateien werden zu PNG oder JPG, die jedes Programm öffnen kann"_s,
        .outputFormat = u"Ausgabeformat"_s,
        .formatPng = u"PNG (verlustfrei)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG-Qualität"_s,
        .infoText =
            u"Die Konvertierung erfolgt vollständig auf diesem PC — nichts wird hochgeladen. EXIF-Daten samt Standort und Farbprofile werden in WebP und JPG übernommen; PNG behält das Farbprofil."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"1 Bild konvertieren"_s : num(n) + u" Bilder konvertieren"_s;
        },
        .idleTitle = u"Bilder in und aus WebP konvertieren"_s,
        .idleSubtitle =
            u"Unterstützt werden JPEG, PNG, BMP, GIF und WebP. Nach WebP verlustfrei; aus WebP erhalten Sie pixelgenaue PNG-Dateien oder wählen eine JPG-Qualität."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 Bild"_s : num(n) + u" Bilder"_s; },
        .statusFailed = u"fehlgeschlagen"_s,
        .errMissing = u"Datei nicht gefunden"_s,
        .unsupportedNote = u"Kein unterstütztes Bild — übersprungen"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"1 Bild konvertiert"_s : num(n) + u" Bilder konvertiert"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"1 Bild konnte nicht konvertiert werden"_s
                          : num(n) + u" Bilder konnten nicht konvertiert werden"_s;
        },
        .infoTextNoExif =
            u"Die Konvertierung erfolgt vollständig auf diesem PC — nichts wird hochgeladen. EXIF- und Standortdaten gelangen nicht in die neuen Dateien; das Farbprofil bleibt erhalten."_s,
        .stripMetadata = u"EXIF- und Standortdaten entfernen"_s,
        .includeSubfolders = u"Unterordner einbeziehen"_s,
        .allImages = u"Alle Bilder"_s,
        .allFiles = u"Alle Dateien"_s,
        .removeFromList = u"Aus der Liste entfernen"_s,
        .showInFolder = u"Im Ordner anzeigen"_s,
        .dropHint = u"Sie können Dateien und Ordner auch hierher ziehen."_s,
        .converting = u"Wird konvertiert…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" von "_s + num(t) + (t == 1 ? u" Bild"_s : u" Bildern"_s);
        },
        .cancelButton = u"Abbrechen"_s,
        .stopping = u"Wird angehalten…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Angehalten: "_s + num(c) + u" von "_s + num(t) + u" konvertiert"_s;
        },
        .quitQuestion = u"Konvertierung anhalten und beenden?"_s,
        .quitDetail = u"Bereits konvertierte Bilder bleiben erhalten; die übrigen bleiben unverändert."_s,
        .stopAndQuit = u"Anhalten und beenden"_s,
        .keepConverting = u"Weiter konvertieren"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Zu groß für "_s + f + u" — höchstens "_s + num(s) + u" × "_s + num(s) + u" Pixel"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString { return u"Zu groß — mehr als "_s + num(n) + u" Pixel"_s; },
        .errDamaged = u"Beschädigte oder unvollständige Datei"_s,
        .errNoPermission = u"In diesen Ordner kann nicht geschrieben werden"_s,
        .errDiskFull = u"Der Datenträger ist voll"_s,
        .errNameTooLong = u"Der Name der neuen Datei wäre zu lang"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Übersprungen — "_s + f + u" wäre größer ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Angehalten — nicht konvertiert"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString { return a + u" gespart ("_s + c + u")"_s; },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Um "_s + a + u" gewachsen ("_s + c + u")"_s;
        },
        .skipLarger = u"Dateien überspringen, die größer würden"_s,
        .skipLargerHint = u"JPEG-Fotos werden als verlustfreies WebP meist größer."_s,
        .keepDates = u"Ursprüngliches Änderungsdatum beibehalten"_s,
    };
    return strings;
}

}  // namespace pelloran
