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
        .infoText = u"Konversi berlangsung sepenuhnya di PC ini — tidak ada yang diunggah. Data EXIF, termasuk lokasi, dan profil warna ikut disalin ke WebP dan JPG; PNG menyimpan profil warna."_s,
        .convertButton = [](int n) -> QString { return u"Konversi "_s + num(n) + u" gambar"_s; },
        .idleTitle = u"Konversi gambar ke dan dari WebP"_s,
        .idleSubtitle = u"Mendukung JPEG, PNG, BMP, GIF, dan WebP. Ke WebP tanpa kehilangan kualitas; dari WebP Anda mendapatkan PNG yang sempurna hingga piksel atau memilih kualitas JPG."_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" gambar"_s; },
        .statusFailed = u"gagal"_s,
        .errMissing = u"File tidak ditemukan"_s,
        .unsupportedNote = u"Bukan gambar yang didukung — dilewati"_s,
        .doneNote = [](int n) -> QString { return num(n) + u" gambar berhasil dikonversi"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" gambar gagal dikonversi"_s; },
        .infoTextNoExif = u"Konversi berlangsung sepenuhnya di PC ini — tidak ada yang diunggah. Data EXIF dan lokasi tidak disertakan di file baru; profil warna tetap disimpan."_s,
        .stripMetadata = u"Hapus data EXIF dan lokasi"_s,
        .includeSubfolders = u"Sertakan subfolder"_s,
        .allImages = u"Semua gambar"_s,
        .allFiles = u"Semua file"_s,
        .removeFromList = u"Hapus dari daftar"_s,
        .showInFolder = u"Tampilkan di folder"_s,
        .dropHint = u"Anda juga dapat menyeret file dan folder ke sini."_s,
    };
    return strings;
}

}  // namespace pelloran
