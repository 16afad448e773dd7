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
        .infoText =
            u"Le conversioni avvengono interamente su questo PC — non viene caricato nulla. I dati EXIF, posizione inclusa, e i profili colore passano a WebP e JPG; il PNG conserva il profilo colore."_s,
        .convertButton = [](int n) -> QString {
            return n == 1 ? u"Converti 1 immagine"_s : u"Converti "_s + num(n) + u" immagini"_s;
        },
        .idleTitle = u"Converti immagini in WebP e da WebP"_s,
        .idleSubtitle =
            u"Sono supportati JPEG, PNG, BMP, GIF e WebP. In WebP senza perdita; da WebP ottieni un PNG identico al pixel o scegli la qualità JPG."_s,
        .imagesLine = [](int n) -> QString { return n == 1 ? u"1 immagine"_s : num(n) + u" immagini"_s; },
        .statusFailed = u"non riuscita"_s,
        .errMissing = u"File non trovato"_s,
        .unsupportedNote = u"Immagine non supportata — ignorata"_s,
        .doneNote = [](int n) -> QString {
            return n == 1 ? u"1 immagine convertita"_s : num(n) + u" immagini convertite"_s;
        },
        .failedNote = [](int n) -> QString {
            return n == 1 ? u"1 immagine non è stata convertita"_s : num(n) + u" immagini non sono state convertite"_s;
        },
        .infoTextNoExif =
            u"Le conversioni avvengono interamente su questo PC — non viene caricato nulla. I dati EXIF e di posizione non passano ai nuovi file; il profilo colore resta."_s,
        .stripMetadata = u"Rimuovi dati EXIF e posizione"_s,
        .includeSubfolders = u"Includi sottocartelle"_s,
        .allImages = u"Tutte le immagini"_s,
        .allFiles = u"Tutti i file"_s,
        .removeFromList = u"Rimuovi dall’elenco"_s,
        .showInFolder = u"Mostra nella cartella"_s,
        .dropHint = u"Puoi anche trascinare qui file e cartelle."_s,
        .converting = u"Conversione…"_s,
        .progressLine = [](int d, int t) -> QString {
            return num(d) + u" di "_s + num(t) + (t == 1 ? u" immagine"_s : u" immagini"_s);
        },
        .cancelButton = u"Annulla"_s,
        .stopping = u"Interruzione…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Interrotto: "_s + num(c) + u" di "_s + num(t) + u" convertite"_s;
        },
        .quitQuestion = u"Interrompere la conversione e uscire?"_s,
        .quitDetail = u"Le immagini già convertite vengono mantenute; le altre restano invariate."_s,
        .stopAndQuit = u"Interrompi ed esci"_s,
        .keepConverting = u"Continua a convertire"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Troppo grande per "_s + f + u" — al massimo "_s + num(s) + u" × "_s + num(s) + u" pixel"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString { return u"Troppo grande — più di "_s + num(n) + u" pixel"_s; },
        .errDamaged = u"File danneggiato o incompleto"_s,
        .errNoPermission = u"Impossibile scrivere in questa cartella"_s,
        .errDiskFull = u"Il disco è pieno"_s,
        .errNameTooLong = u"Il nome del nuovo file sarebbe troppo lungo"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Saltata — il "_s + f + u" sarebbe più grande ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Interrotta — non convertita"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Risparmiati "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Aumento di "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Salta i file che diventerebbero più grandi"_s,
        .skipLargerHint = u"Le foto JPEG di solito crescono come WebP lossless."_s,
        .keepDates = u"Mantieni le date originali dei file"_s,
    };
    return strings;
}

}  // namespace pelloran
