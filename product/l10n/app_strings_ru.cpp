// Russian.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;
using plural::pick;
using plural::Slavic;
using plural::slavic;

const AppStrings& appStringsRu() {
    static const AppStrings strings{
        .filesHeader = u"Изображения"_s,
        .addFiles = u"Добавить изображения…"_s,
        .clearList = u"Очистить список"_s,
        .emptyFiles = u"Добавьте изображения для конвертации"_s,
        .modeToWebp = u"Конвертировать в WebP"_s,
        .modeToWebpSub = u"WebP без потерь — точно до пикселя, качество не страдает"_s,
        .modeFromWebp = u"Конвертировать из WebP"_s,
        .modeFromWebpSub = u"Файлы WebP станут PNG или JPG, которые откроет любая программа"_s,
        .outputFormat = u"Выходной формат"_s,
        .formatPng = u"PNG (без потерь)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Качество JPG"_s,
        .infoText =
            u"Конвертация выполняется целиком на этом ПК — ничего не загружается в сеть. Данные EXIF, включая геопозицию, и цветовые профили переносятся в WebP и JPG; в PNG сохраняется цветовой профиль."_s,
        .convertButton = [](int n) -> QString { return u"Конвертировать ("_s + num(n) + u")"_s; },
        .idleTitle = u"Конвертация изображений в WebP и из WebP"_s,
        .idleSubtitle =
            u"Поддерживаются JPEG, PNG, BMP, GIF и WebP. В WebP — без потерь; из WebP вы получаете PNG, точный до пикселя, или выбираете качество JPG."_s,
        .imagesLine = [](int n) -> QString {
            return pick(slavic(n), u"Изображение"_s, u"Изображения"_s, u"Изображений"_s) + u": "_s + num(n);
        },
        .statusFailed = u"ошибка"_s,
        .errMissing = u"Файл не найден"_s,
        .unsupportedNote = u"Неподдерживаемое изображение — пропущено"_s,
        .doneNote = [](int n) -> QString { return u"Сконвертировано"_s + u" изображений: "_s + num(n); },
        .failedNote = [](int n) -> QString {
            return u"Не удалось конвертировать "_s + num(n) + u" "_s +
                   pick(slavic(n), u"изображение"_s, u"изображения"_s, u"изображений"_s);
        },
        .infoTextNoExif =
            u"Конвертация выполняется целиком на этом ПК — ничего не загружается в сеть. Данные EXIF и геопозиция в новые файлы не попадают; цветовой профиль сохраняется."_s,
        .stripMetadata = u"Удалять EXIF и геоданные"_s,
        .includeSubfolders = u"Включая подпапки"_s,
        .allImages = u"Все изображения"_s,
        .allFiles = u"Все файлы"_s,
        .removeFromList = u"Убрать из списка"_s,
        .showInFolder = u"Показать в папке"_s,
        .dropHint = u"Файлы и папки можно также перетащить сюда."_s,
        .converting = u"Конвертация…"_s,
        .progressLine = [](int d, int t) -> QString {
            return pick(slavic(t), u"Изображение"_s, u"Изображения"_s, u"Изображений"_s) + u": "_s + num(d) +
                   u" из "_s + num(t);
        },
        .cancelButton = u"Отменить"_s,
        .stopping = u"Остановка…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Остановлено: сконвертировано "_s + num(c) + u" из "_s + num(t);
        },
        .quitQuestion = u"Остановить конвертацию и выйти?"_s,
        .quitDetail = u"Уже сконвертированные изображения сохранятся; остальные останутся как есть."_s,
        .stopAndQuit = u"Остановить и выйти"_s,
        .keepConverting = u"Продолжить конвертацию"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Слишком большое для "_s + f + u" — максимум "_s + num(s) + u" × "_s + num(s) + u" "_s +
                   pick(slavic(s), u"пиксель"_s, u"пикселя"_s, u"пикселей"_s);
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Слишком большое — более "_s + num(n) + (slavic(n) == Slavic::one ? u" пикселя"_s : u" пикселей"_s);
        },
        .errDamaged = u"Файл повреждён или неполон"_s,
        .errNoPermission = u"Нет прав на запись в эту папку"_s,
        .errDiskFull = u"Диск заполнен"_s,
        .errNameTooLong = u"Имя нового файла было бы слишком длинным"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Пропущено — файл "_s + f + u" был бы больше ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Остановлено — не сконвертировано"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Сэкономлено "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Увеличение на "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Пропускать файлы, которые станут больше"_s,
        .skipLargerHint = u"Фото JPEG в WebP без потерь обычно становятся больше."_s,
        .keepDates = u"Сохранять исходные даты файлов"_s,
    };
    return strings;
}

}  // namespace pelloran
