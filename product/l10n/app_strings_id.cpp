// Indonesian.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsId() {
    static const AppStrings strings{
        .filesHeader = u"Gambar"_s,
        .addFiles = u"Tambahkan gambar…"_s,
        .clearList = u"Kosongkan daftar"_s,
        .emptyFiles = u"Tambahkan gambar untuk dikonversi"_s,
        .modeToWebp = u"Konversi ke WebP"_s,
        .modeToWebpSub = u"WebP tanpa kehilangan — sempurna hingga piksel, kualitas tetap utuh"_s,
        .modeFromWebp = u"Konversi dari WebP"_s,
        .modeFromWebpSub = u"File WebP menjadi PNG atau JPG agar bisa dibuka program apa pun"_s,
        .outputFormat = u"Format keluaran"_s,
        .formatPng = u"PNG (tanpa kehilangan)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"Kualitas JPG"_s,
        .infoText =
            u"Konversi berlangsung sepenuhnya di PC ini — tidak ada yang diunggah. Data EXIF, termasuk lokasi, dan profil warna ikut disalin ke WebP dan JPG; PNG menyimpan profil warna."_s,
        .convertButton = [](int n) -> QString { return u"Konversi "_s + num(n) + u" gambar"_s; },
        .idleTitle = u"Konversi gambar ke dan dari WebP"_s,
        .idleSubtitle =
            u"Mendukung JPEG, PNG, BMP, GIF, dan WebP. Ke WebP tanpa kehilangan kualitas; dari WebP Anda mendapatkan PNG yang sempurna hingga piksel atau memilih kualitas JPG."_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" gambar"_s; },
        .statusFailed = u"gagal"_s,
        .errMissing = u"File tidak ditemukan"_s,
        .unsupportedNote = u"Bukan gambar yang didukung — dilewati"_s,
        .doneNote = [](int n) -> QString { return num(n) + u" gambar berhasil dikonversi"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" gambar gagal dikonversi"_s; },
        .infoTextNoExif =
            u"Konversi berlangsung sepenuhnya di PC ini — tidak ada yang diunggah. Data EXIF dan lokasi tidak disertakan di file baru; profil warna tetap disimpan."_s,
        .stripMetadata = u"Hapus data EXIF dan lokasi"_s,
        .includeSubfolders = u"Sertakan subfolder"_s,
        .allImages = u"Semua gambar"_s,
        .allFiles = u"Semua file"_s,
        .removeFromList = u"Hapus dari daftar"_s,
        .showInFolder = u"Tampilkan di folder"_s,
        .dropHint = u"Anda juga dapat menyeret file dan folder ke sini."_s,
        .converting = u"Mengonversi…"_s,
        .progressLine = [](int d, int t) -> QString { return num(d) + u" dari "_s + num(t) + u" gambar"_s; },
        .cancelButton = u"Batal"_s,
        .stopping = u"Menghentikan…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"Dihentikan: "_s + num(c) + u" dari "_s + num(t) + u" dikonversi"_s;
        },
        .quitQuestion = u"Hentikan konversi dan keluar?"_s,
        .quitDetail = u"Gambar yang sudah dikonversi tetap disimpan; sisanya dibiarkan apa adanya."_s,
        .stopAndQuit = u"Hentikan dan keluar"_s,
        .keepConverting = u"Lanjutkan konversi"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"Terlalu besar untuk "_s + f + u" — maksimal "_s + num(s) + u" × "_s + num(s) + u" piksel"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"Terlalu besar — lebih dari "_s + num(n) + u" piksel"_s;
        },
        .errDamaged = u"File rusak atau tidak lengkap"_s,
        .errNoPermission = u"Tidak dapat menulis ke folder ini"_s,
        .errDiskFull = u"Disk penuh"_s,
        .errNameTooLong = u"Nama file baru akan terlalu panjang"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"Dilewati — "_s + f + u" akan lebih besar ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"Dihentikan — tidak dikonversi"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"Hemat "_s + a + u" ("_s + c + u")"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"Bertambah "_s + a + u" ("_s + c + u")"_s;
        },
        .skipLarger = u"Lewati file yang akan menjadi lebih besar"_s,
        .skipLargerHint = u"Foto JPEG biasanya membesar sebagai WebP lossless."_s,
        .keepDates = u"Pertahankan tanggal file asli"_s,
    };
    return strings;
}

}  // namespace pelloran
