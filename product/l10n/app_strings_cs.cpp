// Czech.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;
using plural::pick;
using plural::Slavic;
using plural::slavic;

const AppStrings& appStringsCs() {
    static const AppStrings strings{
        .filesHeader = u"Obrázky"_s,
        .addFiles = u"Přidat obrázky…"_s,
        .clearList = u"Vymazat seznam"_s,
        .emptyFiles = u"Přidejte obrázky k převodu"_s,
        .modeToWebp = u"Převést do WebP"_s,
        .modeToWebpSub = u"Bezeztrátový WebP — přesný na pixel, bez ztráty kvality"_s,
        .modeFromWebp = u"Převést z WebP"_s,
        .modeFromWebpSub = u"Soubory WebP se změní na PNG nebo JPG, které otevře každý program"_s,
        .outputFormat = u"Výstupní formát"_s,
        .formatPng = u"PNG (bezeztrátový)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Kvalita JPG"_s,
        .infoText =
            u"Převod probíhá výhradně na tomto počítači — nic se nenahrává. Data EXIF včetně polohy a barevné profily se přenášejí do WebP a JPG; PNG si ponechá barevný profil."_s,
        .convertButton = [](int n) -> QString { return u"Převést ("_s + num(n) + u")"_s; },
        .idleTitle = u"Převod obrázků do WebP a z WebP"_s,
        .idleSubtitle =
            u"Podporované formáty: JPEG, PNG, BMP, GIF a WebP. Převod do WebP je bezeztrátový; z WebP získáte PNG přesný na pixel, nebo zvolíte kvalitu JPG."_s,
        .imagesLine = [](int n) -> QString {
            return pick(slavic(n), u"Obrázek"_s, u"Obrázky"_s, u"Obrázků"_s) + u": "_s + num(n);
        },
        .statusFailed = u"chyba"_s,
        .errMissing = u"Soubor nenalezen"_s,
        .unsupportedNote = u"Nepodporovaný obrázek — přeskočeno"_s,
        .doneNote = [](int n) -> QString {
            return pick(slavic(n), u"Převeden"_s, u"Převedeny"_s, u"Převedeno"_s) + u" "_s + num(n) + u" "_s +
                   pick(slavic(n), u"obrázek"_s, u"obrázky"_s, u"obrázků"_s);
        },
        .failedNote = [](int n) -> QString {
            return u"Nepodařilo se převést "_s + num(n) + u" "_s +
                   pick(slavic(n), u"obrázek"_s, u"obrázky"_s, u"obrázků"_s);
        },
        .infoTextNoExif =
            u"Převod probíhá výhradně na tomto počítači — nic se nenahrává. Data EXIF a poloha se do nových souborů nepřenášejí; barevný profil zůstává."_s,
        .stripMetadata = u"Odstranit data EXIF a polohu"_s,
        .includeSubfolders = u"Včetně podsložek"_s,
        .allImages = u"Všechny obrázky"_s,
        .allFiles = u"Všechny soubory"_s,
        .removeFromList = u"Odebrat ze seznamu"_s,
        .showInFolder = u"Zobrazit ve složce"_s,
        .dropHint = u"Soubory a složky sem můžete také přetáhnout."_s,
        .converting = u"Převádění…"_s,
        .progressLine = [](int d, int t) -> QString {
            return pick(slavic(t), u"Obrázek"_s, u"Obrázky"_s, u"Obrázků"_s) + u": "_s + num(d) + u" z "_s + num(t);
        },
        .cancelButton = u"Zrušit"_s,
        .stopping = u"Zastavování…"_s,
        .stoppedNote = [](int c, int t) -> QString { return u"Zastaveno: převedeno "_s + num(c) + u" z "_s + num(t); },
        .quitQuestion = u"Zastavit převod a ukončit?"_s,
        .quitDetail = u"Již převedené obrázky zůstanou zachovány; ostatní zůstanou beze změny."_s,
        .stopAndQuit = u"Zastavit a ukončit"_s,
        .keepConverting = u"Pokračovat v převodu"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Příliš velký pro "_s + f + u" — nejvýše "_s + num(s) + u" × "_s + num(s) + u" "_s +
                   pick(slavic(s), u"pixel"_s, u"pixely"_s, u"pixelů"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Příliš velký — více než "_s + num(n) + u" "_s +
                   pick(slavic(n), u"pixel"_s, u"pixely"_s, u"pixelů"_s);
        },
        .errDamaged = u"Poškozený nebo neúplný soubor"_s,
        .errNoPermission = u"Do této složky nelze zapisovat"_s,
        .errDiskFull = u"Disk je plný"_s,
        .errNameTooLong = u"Název nového souboru by byl příliš dlouhý"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Přeskočeno — "_s + f + u" by byl větší ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Zastaveno — nepřevedeno"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Ušetřeno "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Nárůst o "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Přeskočit soubory, které by se zvětšily"_s,
        .skipLargerHint = u"Fotky JPEG se jako bezeztrátový WebP obvykle zvětší."_s,
        .keepDates = u"Zachovat původní data souborů"_s,
    };
    return strings;
}

}  // namespace pelloran
