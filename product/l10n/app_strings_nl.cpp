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
        .infoText = u"Conversies gebeuren volledig op deze pc — er wordt niets geüpload. Bij opnieuw coderen gaan metagegevens zoals EXIF/GPS niet mee."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"1 afbeelding converteren"_s : num(n) + u" afbeeldingen converteren"_s; },
        .idleTitle = u"Afbeeldingen converteren naar en vanuit WebP"_s,
        .idleSubtitle = u"JPEG, PNG, BMP, GIF en WebP worden ondersteund. Naar WebP is verliesvrij; vanuit WebP krijgt u een pixelperfecte PNG of kiest u een JPG-kwaliteit."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 afbeelding"_s : num(n) + u" afbeeldingen"_s; },
        .statusFailed = u"mislukt"_s,
        .errMissing = u"Bestand niet gevonden"_s,
        .unsupportedNote = u"Geen ondersteunde afbeelding — overgeslagen"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"1 afbeelding geconverteerd"_s : num(n) + u" afbeeldingen geconverteerd"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"1 afbeelding kon niet worden geconverteerd"_s : num(n) + u" afbeeldingen konden niet worden geconverteerd"_s; },
    };
    return strings;
}

}  // namespace pelloran
