// Polish.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;
using plural::pick;
using plural::Slavic;
using plural::slavic;

const AppStrings& appStringsPl() {
    static const AppStrings strings{
        .filesHeader = u"Obrazy"_s,
        .addFiles = u"Dodaj obrazy…"_s,
        .clearList = u"Wyczyść listę"_s,
        .emptyFiles = u"Dodaj obrazy do konwersji"_s,
        .modeToWebp = u"Konwertuj do WebP"_s,
        .modeToWebpSub = u"Bezstratny WebP — co do piksela, bez utraty jakości"_s,
        .modeFromWebp = u"Konwertuj z WebP"_s,
        .modeFromWebpSub = u"Pliki WebP stają się plikami PNG lub JPG, które otworzy każdy program"_s,
        .outputFormat = u"Format wyjściowy"_s,
        .formatPng = u"PNG (bezstratny)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Jakość JPG"_s,
        .infoText =
            u"Konwersja odbywa się w całości na tym komputerze — nic nie jest wysyłane. Dane EXIF, w tym lokalizacja, oraz profile kolorów są przenoszone do WebP i JPG; PNG zachowuje profil kolorów."_s,
        .convertButton = [](int n) -> QString { return u"Konwertuj ("_s + num(n) + u")"_s; },
        .idleTitle = u"Konwertuj obrazy do i z formatu WebP"_s,
        .idleSubtitle =
            u"Obsługiwane są JPEG, PNG, BMP, GIF i WebP. Do WebP bezstratnie; z WebP otrzymasz PNG co do piksela lub wybierzesz jakość JPG."_s,
        .imagesLine = [](int n) -> QString {
            return pick(slavic(n), u"Obraz"_s, u"Obrazy"_s, u"Obrazów"_s) + u": "_s + num(n);
        },
        .statusFailed = u"błąd"_s,
        .errMissing = u"Nie znaleziono pliku"_s,
        .unsupportedNote = u"Nieobsługiwany obraz — pominięto"_s,
        .doneNote = [](int n) -> QString {
            return u"Przekonwertowano "_s + num(n) + u" "_s + pick(slavic(n), u"obraz"_s, u"obrazy"_s, u"obrazów"_s);
        },
        .failedNote = [](int n) -> QString {
            return u"Nie udało się przekonwertować "_s + num(n) + u" "_s +
                   (slavic(n) == Slavic::one ? u"obrazu"_s : u"obrazów"_s);
        },
        .infoTextNoExif =
            u"Konwersja odbywa się w całości na tym komputerze — nic nie jest wysyłane. Dane EXIF i lokalizacja nie trafiają do nowych plików; profil kolorów zostaje zachowany."_s,
        .stripMetadata = u"Usuń dane EXIF i lokalizację"_s,
        .includeSubfolders = u"Uwzględnij podfoldery"_s,
        .allImages = u"Wszystkie obrazy"_s,
        .allFiles = u"Wszystkie pliki"_s,
        .removeFromList = u"Usuń z listy"_s,
        .showInFolder = u"Pokaż w folderze"_s,
        .dropHint = u"Możesz też przeciągnąć tutaj pliki i foldery."_s,
        .converting = u"Konwertowanie…"_s,
        .progressLine = [](int d, int t) -> QString {
            return pick(slavic(t), u"Obraz"_s, u"Obrazy"_s, u"Obrazów"_s) + u": "_s + num(d) + u" z "_s + num(t);
        },
        .cancelButton = u"Anuluj"_s,
        .stopping = u"Zatrzymywanie…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Zatrzymano: przekonwertowano "_s + num(c) + u" z "_s + num(t);
        },
        .quitQuestion = u"Zatrzymać konwersję i zakończyć?"_s,
        .quitDetail = u"Już przekonwertowane obrazy zostaną zachowane; pozostałe zostaną bez zmian."_s,
        .stopAndQuit = u"Zatrzymaj i zakończ"_s,
        .keepConverting = u"Kontynuuj konwersję"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Za duży dla "_s + f + u" — najwyżej "_s + num(s) + u" × "_s + num(s) + u" "_s +
                   pick(slavic(s), u"piksel"_s, u"piksele"_s, u"pikseli"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Za duży — ponad "_s + num(n) + u" "_s + pick(slavic(n), u"piksel"_s, u"piksele"_s, u"pikseli"_s);
        },
        .errDamaged = u"Uszkodzony lub niekompletny plik"_s,
        .errNoPermission = u"Nie można zapisywać w tym folderze"_s,
        .errDiskFull = u"Dysk jest pełny"_s,
        .errNameTooLong = u"Nazwa nowego pliku byłaby za długa"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Pominięto — "_s + f + u" byłby większy ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Zatrzymano — nie przekonwertowano"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Zaoszczędzono "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Wzrost o "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Pomijaj pliki, które byłyby większe"_s,
        .skipLargerHint = u"Zdjęcia JPEG jako bezstratny WebP zwykle rosną."_s,
        .keepDates = u"Zachowaj oryginalne daty plików"_s,
    };
    return strings;
}

}  // namespace pelloran
