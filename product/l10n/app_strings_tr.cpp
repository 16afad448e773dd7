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
        .infoText =
            u"Dönüştürme tamamen bu bilgisayarda yapılır — hiçbir şey yüklenmez. Konum dahil EXIF verileri ve renk profilleri WebP ve JPG’ye aktarılır; PNG renk profilini korur."_s,
        .convertButton = [](int n) -> QString { return num(n) + u" görseli dönüştür"_s; },
        .idleTitle = u"Görselleri WebP’ye ve WebP’den dönüştürün"_s,
        .idleSubtitle =
            u"JPEG, PNG, BMP, GIF ve WebP desteklenir. WebP’ye dönüştürme kayıpsızdır; WebP’den piksel piksel aynı bir PNG alır ya da bir JPG kalitesi seçersiniz."_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" görsel"_s; },
        .statusFailed = u"başarısız"_s,
        .errMissing = u"Dosya bulunamadı"_s,
        .unsupportedNote = u"Desteklenmeyen görsel — atlandı"_s,
        .doneNote = [](int n) -> QString { return num(n) + u" görsel dönüştürüldü"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" görsel dönüştürülemedi"_s; },
        .infoTextNoExif =
            u"Dönüştürme tamamen bu bilgisayarda yapılır — hiçbir şey yüklenmez. EXIF ve konum verileri yeni dosyalara aktarılmaz; renk profili korunur."_s,
        .stripMetadata = u"EXIF ve konum verilerini kaldır"_s,
        .includeSubfolders = u"Alt klasörleri dahil et"_s,
        .allImages = u"Tüm görseller"_s,
        .allFiles = u"Tüm dosyalar"_s,
        .removeFromList = u"Listeden kaldır"_s,
        .showInFolder = u"Klasörde göster"_s,
        .dropHint = u"Dosyaları ve klasörleri buraya da sürükleyebilirsiniz."_s,
        .converting = u"Dönüştürülüyor…"_s,
        .progressLine = [](int d, int t) -> QString { return num(d) + u"/"_s + num(t) + u" görsel"_s; },
        .cancelButton = u"İptal"_s,
        .stopping = u"Durduruluyor…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Durduruldu: "_s + num(c) + u"/"_s + num(t) + u" görsel dönüştürüldü"_s;
        },
        .quitQuestion = u"Dönüştürme durdurulup çıkılsın mı?"_s,
        .quitDetail = u"Dönüştürülmüş görseller korunur; diğerleri olduğu gibi kalır."_s,
        .stopAndQuit = u"Durdur ve çık"_s,
        .keepConverting = u"Dönüştürmeye devam et"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return f + u" için çok büyük — en fazla "_s + num(s) + u" × "_s + num(s) + u" piksel"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString { return u"Çok büyük — "_s + num(n) + u" pikselden fazla"_s; },
        .errDamaged = u"Hasarlı veya eksik dosya"_s,
        .errNoPermission = u"Bu klasöre yazılamıyor"_s,
        .errDiskFull = u"Disk dolu"_s,
        .errNameTooLong = u"Yeni dosyanın adı çok uzun olurdu"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Atlandı — "_s + f + u" daha büyük olurdu ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Durduruldu — dönüştürülmedi"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString { return a + u" tasarruf ("_s + c + u")"_s; },
        .grewLine = [](const QString& a, const QString& c) -> QString { return a + u" büyüdü ("_s + c + u")"_s; },
        .skipLarger = u"Büyüyecek dosyaları atla"_s,
        .skipLargerHint = u"JPEG fotoğraflar kayıpsız WebP olarak genelde büyür."_s,
        .keepDates = u"Özgün dosya tarihlerini koru"_s,
    };
    return strings;
}

}  // namespace pelloran
