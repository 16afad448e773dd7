// Italian.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsIt() {
    static const AppStrings strings{
        .filesHeader = u"Immagini"_s,
        .addFiles = u"Aggiungi immagini…"_s,
        .clearList = u"Svuota elenco"_s,
        .emptyFiles = u"Aggiungi immagini da convertire"_s,
        .modeToWebp = u"Converti in WebP"_s,
        .modeToWebpSub = u"WebP senza perdita — identico al pixel, nessuna perdita di qualità"_s,
        .modeFromWebp = u"Converti da WebP"_s,
        .modeFromWebpSub = u"I file WebP diventano PNG o JPG che qualsiasi programma può aprire"_s,
        .outputFormat = u"Formato di uscita"_s,
        .formatPng = u"PNG (senza perdita)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Qualità JPG"_s,
        .infoText = u"Le conversioni avvengono interamente su questo PC — non viene caricato nulla. I dati EXIF, posizione inclusa, e i profili colore passano a WebP e JPG; il PNG conserva il profilo colore."_s,
        .convertButton = [](int n) -> QString { return n == 1 ? u"Converti 1 immagine"_s : u"Converti "_s + num(n) + u" immagini"_s; },
        .idleTitle = u"Converti immagini in WebP e da WebP"_s,
        .idleSubtitle = u"Sono supportati JPEG, PNG, BMP, GIF e WebP. In WebP senza perdita; da WebP ottieni un PNG identico al pixel o scegli la qualità JPG."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 immagine"_s : num(n) + u" immagini"_s; },
        .statusFailed = u"non riuscita"_s,
        .errMissing = u"File non trovato"_s,
        .unsupportedNote = u"Immagine non supportata — ignorata"_s,
        .doneNote = [](int n) -> QString { return n == 1 ? u"1 immagine convertita"_s : num(n) + u" immagini convertite"_s; },
        .failedNote = [](int n) -> QString { return n == 1 ? u"1 immagine non è stata convertita"_s : num(n) + u" immagini non sono state convertite"_s; },
        .infoTextNoExif = u"Le conversioni avvengono interamente su questo PC — non viene caricato nulla. I dati EXIF e di posizione non passano ai nuovi file; il profilo colore resta."_s,
        .stripMetadata = u"Rimuovi dati EXIF e posizione"_s,
        .includeSubfolders = u"Includi sottocartelle"_s,
        .allImages = u"Tutte le immagini"_s,
        .allFiles = u"Tutti i file"_s,
        .removeFromList = u"Rimuovi dall’elenco"_s,
        .showInFolder = u"Mostra nella cartella"_s,
        .dropHint = u"Puoi anche trascinare qui file e cartelle."_s,
    };
    return strings;
}

}  // namespace pelloran
