// Turkish.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsTr() {
    static const AppStrings strings{
        .filesHeader = u"Görseller"_s,
        .addFiles = u"Görsel ekle…"_s,
        .clearList = u"Listeyi temizle"_s,
        .emptyFiles = u"Dönüştürmek için görsel ekleyin"_s,
        .modeToWebp = u"WebP’ye dönüştür"_s,
        .modeToWebpSub = u"Kayıpsız WebP — piksel piksel aynı, kalite kaybı yok"_s,
        .modeFromWebp = u"WebP’den dönüştür"_s,
        .modeFromWebpSub = u"WebP dosyaları, her programın açabileceği PNG veya JPG’ye dönüşür"_s,
        .outputFormat = u"Çıktı biçimi"_s,
        .formatPng = u"PNG (kayıpsız)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG kalitesi"_s,
        .infoText = u"Dönüştürme tamamen bu bilgisayarda yapılır — hiçbir şey yüklenmez. Konum dahil EXIF verileri ve renk profilleri WebP ve JPG’ye aktarılır; PNG renk profilini korur."_s,
        .convertButton = [](int n) -> QString { return num(n) + u" görseli dönüştür"_s; },
        .idleTitle = u"Görselleri WebP’ye ve WebP’den dönüştürün"_s,
        .idleSubtitle = u"JPEG, PNG, BMP, GIF ve WebP desteklenir. WebP’ye dönüştürme kayıpsızdır; WebP’den piksel piksel aynı bir PNG alır ya da bir JPG kalitesi seçersiniz."_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" görsel"_s; },
        .statusFailed = u"başarısız"_s,
        .errMissing = u"Dosya bulunamadı"_s,
        .unsupportedNote = u"Desteklenmeyen görsel — atlandı"_s,
        .doneNote = [](int n) -> QString { return num(n) + u" görsel dönüştürüldü"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" görsel dönüştürülemedi"_s; },
        .infoTextNoExif = u"Dönüştürme tamamen bu bilgisayarda yapılır — hiçbir şey yüklenmez. EXIF ve konum verileri yeni dosyalara aktarılmaz; renk profili korunur."_s,
        .stripMetadata = u"EXIF ve konum verilerini kaldır"_s,
        .includeSubfolders = u"Alt klasörleri dahil et"_s,
        .allImages = u"Tüm görseller"_s,
        .allFiles = u"Tüm dosyalar"_s,
        .removeFromList = u"Listeden kaldır"_s,
        .showInFolder = u"Klasörde göster"_s,
        .dropHint = u"Dosyaları ve klasörleri buraya da sürükleyebilirsiniz."_s,
    };
    return strings;
}

}  // namespace pelloran
