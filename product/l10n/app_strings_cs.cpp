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
        .infoText = u"Převod probíhá výhradně na tomto počítači — nic se nenahrává. Data EXIF včetně polohy a barevné profily se přenášejí do WebP a JPG; PNG si ponechá barevný profil."_s,
        .convertButton = [](int n) -> QString { return u"Převést ("_s + num(n) + u")"_s; },
        .idleTitle = u"Převod obrázků do WebP a z WebP"_s,
        .idleSubtitle = u"Podporované formáty: JPEG, PNG, BMP, GIF a WebP. Převod do WebP je bezeztrátový; z WebP získáte PNG přesný na pixel, nebo zvolíte kvalitu JPG."_s,
        .imagesLine = [](int n) -> QString { return pick(slavic(n), u"Obrázek"_s, u"Obrázky"_s, u"Obrázků"_s) + u": "_s + num(n); },
        .statusFailed = u"chyba"_s,
        .errMissing = u"Soubor nenalezen"_s,
        .unsupportedNote = u"Nepodporovaný obrázek — přeskočeno"_s,
        .doneNote = [](int n) -> QString { return pick(slavic(n), u"Převeden"_s, u"Převedeny"_s, u"Převedeno"_s) + u" "_s + num(n) + u" "_s + pick(slavic(n), u"obrázek"_s, u"obrázky"_s, u"obrázků"_s); },
        .failedNote = [](int n) -> QString { return u"Nepodařilo se převést "_s + num(n) + u" "_s + pick(slavic(n), u"obrázek"_s, u"obrázky"_s, u"obrázků"_s); },
        .infoTextNoExif = u"Převod probíhá výhradně na tomto počítači — nic se nenahrává. Data EXIF a poloha se do nových souborů nepřenášejí; barevný profil zůstává."_s,
        .stripMetadata = u"Odstranit data EXIF a polohu"_s,
        .includeSubfolders = u"Včetně podsložek"_s,
        .allImages = u"Všechny obrázky"_s,
        .allFiles = u"Všechny soubory"_s,
        .removeFromList = u"Odebrat ze seznamu"_s,
        .showInFolder = u"Zobrazit ve složce"_s,
        .dropHint = u"Soubory a složky sem můžete také přetáhnout."_s,
    };
    return strings;
}

}  // namespace pelloran
