// Dutch.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsNl() {
    static const AppStrings strings{
        .filesHeader = u"Afbeeldingen"_s,
        .addFiles = u"Afbeeldingen toevoegen…"_s,
        .clearList = u"Lijst wissen"_s,
        .emptyFiles = u"Voeg afbeeldingen toe om te converteren"_s,
        .modeToWebp = u"Converteren naar WebP"_s,
        .modeToWebpSub = u"Verliesvrije WebP — pixelperfect, geen kwaliteitsverlies"_s,
        .modeFromWebp = u"Converteren vanuit WebP"_s,
        .modeFromWebpSub = u"WebP-bestanden worden PNG of JPG, zodat elk programma ze kan openen"_s,
        .outputFormat = u"Uitvoerformaat"_s,
        .formatPng = u"PNG (verliesvrij)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG-kwaliteit"_s,
        .infoText =
            u"Conversies gebeuren volledig op deze pc — er wordt niets geüpload. EXIF-gegevens, inclusief locatie, en kleurprofielen gaan mee naar WebP en JPG; PNG behoudt het kleurprofiel."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"1 afbeelding converteren"_s : num(n) + u" afbeeldingen converteren"_s;
        },
        .idleTitle = u"Afbeeldingen converteren naar en vanuit WebP"_s,
        .idleSubtitle =
            u"JPEG, PNG, BMP, GIF en WebP worden ondersteund. Naar WebP is verliesvrij; vanuit WebP krijgt u een pixelperfecte PNG of kiest u een JPG-kwaliteit."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 afbeelding"_s : num(n) + u" afbeeldingen"_s; },
        .statusFailed = u"mislukt"_s,
        .errMissing = u"Bestand niet gevonden"_s,
        .unsupportedNote = u"Geen ondersteunde afbeelding — overgeslagen"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"1 afbeelding geconverteerd"_s : num(n) + u" afbeeldingen geconverteerd"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"1 afbeelding kon niet worden geconverteerd"_s
                          : num(n) + u" afbeeldingen konden niet worden geconverteerd"_s;
        },
        .infoTextNoExif =
            u"Conversies gebeuren volledig op deze pc — er wordt niets geüpload. EXIF- en locatiegegevens gaan niet mee naar de nieuwe bestanden; het kleurprofiel blijft behouden."_s,
        .stripMetadata = u"EXIF- en locatiegegevens verwijderen"_s,
        .includeSubfolders = u"Submappen meenemen"_s,
        .allImages = u"Alle afbeeldingen"_s,
        .allFiles = u"Alle bestanden"_s,
        .removeFromList = u"Uit de lijst verwijderen"_s,
        .showInFolder = u"Weergeven in map"_s,
        .dropHint = u"U kunt ook bestanden en mappen hierheen slepen."_s,
        .converting = u"Bezig met converteren…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" van "_s + num(t) + (t == 1 ? u" afbeelding"_s : u" afbeeldingen"_s);
        },
        .cancelButton = u"Annuleren"_s,
        .stopping = u"Bezig met stoppen…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Gestopt: "_s + num(c) + u" van "_s + num(t) + u" geconverteerd"_s;
        },
        .quitQuestion = u"Converteren stoppen en afsluiten?"_s,
        .quitDetail = u"Al geconverteerde afbeeldingen blijven bewaard; de rest blijft zoals het is."_s,
        .stopAndQuit = u"Stoppen en afsluiten"_s,
        .keepConverting = u"Doorgaan met converteren"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Te groot voor "_s + f + u" — hoogstens "_s + num(s) + u" × "_s + num(s) +
                   (s == 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Te groot — meer dan "_s + num(n) + (n == 1 ? u" pixel"_s : u" pixels"_s);
        },
        .errDamaged = u"Beschadigd of onvolledig bestand"_s,
        .errNoPermission = u"Kan niet naar deze map schrijven"_s,
        .errDiskFull = u"De schijf is vol"_s,
        .errNameTooLong = u"De naam van het nieuwe bestand zou te lang zijn"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Overgeslagen — "_s + f + u" zou groter zijn ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Gestopt — niet geconverteerd"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString { return a + u" bespaard ("_s + c + u")"_s; },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Gegroeid met "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Bestanden overslaan die groter zouden worden"_s,
        .skipLargerHint = u"JPEG-foto's worden als lossless WebP meestal groter."_s,
        .keepDates = u"Oorspronkelijke bestandsdatums behouden"_s,
    };
    return strings;
}

}  // namespace pelloran
