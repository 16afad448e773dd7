// Japanese.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsJa() {
    static const AppStrings strings{
        .filesHeader = u"画像"_s,
        .addFiles = u"画像を追加…"_s,
        .clearList = u"リストをクリア"_s,
        .emptyFiles = u"変換する画像を追加してください"_s,
        .modeToWebp = u"WebP に変換"_s,
        .modeToWebpSub = u"ロスレス WebP — ピクセル単位で同一、画質の劣化なし"_s,
        .modeFromWebp = u"WebP から変換"_s,
        .modeFromWebpSub = u"WebP ファイルを、どのソフトでも開ける PNG または JPG に変換します"_s,
        .outputFormat = u"出力形式"_s,
        .formatPng = u"PNG（ロスレス）"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG 品質"_s,
        .infoText =
            u"変換はすべてこの PC 上で行われ、何もアップロードされません。位置情報を含む EXIF データとカラープロファイルは WebP と JPG に引き継がれ、PNG にはカラープロファイルが引き継がれます。"_s,
        .convertButton = [](int n) -> QString { return num(n) + u" 枚を変換"_s; },
        .idleTitle = u"画像を WebP に、または WebP から変換"_s,
        .idleSubtitle =
            u"JPEG、PNG、BMP、GIF、WebP に対応しています。WebP への変換はロスレス。WebP からはピクセル単位で同一の PNG か、品質を選んだ JPG を作成できます。"_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" 枚の画像"_s; },
        .statusFailed = u"失敗"_s,
        .errMissing = u"ファイルが見つかりません"_s,
        .unsupportedNote = u"対応していない画像のためスキップしました"_s,
        .doneNote = [](int n) -> QString { return num(n) + u" 枚を変換しました"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" 枚を変換できませんでした"_s; },
        .infoTextNoExif =
            u"変換はすべてこの PC 上で行われ、何もアップロードされません。EXIF データと位置情報は新しいファイルに含まれません。カラープロファイルは保持されます。"_s,
        .stripMetadata = u"EXIF と位置情報を削除"_s,
        .includeSubfolders = u"サブフォルダーを含める"_s,
        .allImages = u"すべての画像"_s,
        .allFiles = u"すべてのファイル"_s,
        .removeFromList = u"リストから削除"_s,
        .showInFolder = u"フォルダーに表示"_s,
        .dropHint = u"ファイルやフォルダーをここにドロップすることもできます。"_s,
        .converting = u"変換中…"_s,
        .progressLine = [](int d, int t) -> QString { return num(t) + u" 枚中 "_s + num(d) + u" 枚完了"_s; },
        .cancelButton = u"キャンセル"_s,
        .stopping = u"停止中…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"停止しました: "_s + num(t) + u" 枚中 "_s + num(c) + u" 枚を変換"_s;
        },
        .quitQuestion = u"変換を停止して終了しますか？"_s,
        .quitDetail = u"変換済みの画像は残ります。残りの画像はそのままです。"_s,
        .stopAndQuit = u"停止して終了"_s,
        .keepConverting = u"変換を続ける"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return f + u" には大きすぎます — 最大 "_s + num(s) + u" × "_s + num(s) + u" ピクセル"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString {
            return u"大きすぎます — "_s + num(n) + u" ピクセルを超えています"_s;
        },
        .errDamaged = u"破損しているか不完全なファイルです"_s,
        .errNoPermission = u"このフォルダーに書き込めません"_s,
        .errDiskFull = u"ディスクがいっぱいです"_s,
        .errNameTooLong = u"新しいファイル名が長すぎます"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"スキップ — "_s + f + u" の方が大きくなります（"_s + b + u" → "_s + a + u"）"_s;
        },
        .stoppedRow = u"停止 — 未変換"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString { return a + u" 削減（"_s + c + u"）"_s; },
        .grewLine = [](const QString& a, const QString& c) -> QString { return a + u" 増加（"_s + c + u"）"_s; },
        .skipLarger = u"大きくなるファイルをスキップ"_s,
        .skipLargerHint = u"JPEG 写真はロスレス WebP にすると通常大きくなります。"_s,
        .keepDates = u"元のファイルの日付を保持"_s,
    };
    return strings;
}

}  // namespace pelloran
