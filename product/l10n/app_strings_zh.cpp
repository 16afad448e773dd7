// Chinese.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsZh() {
    static const AppStrings strings{
        .filesHeader = u"图片"_s,
        .addFiles = u"添加图片…"_s,
        .clearList = u"清空列表"_s,
        .emptyFiles = u"添加要转换的图片"_s,
        .modeToWebp = u"转换为 WebP"_s,
        .modeToWebpSub = u"无损 WebP——像素级一致，画质毫无损失"_s,
        .modeFromWebp = u"从 WebP 转换"_s,
        .modeFromWebpSub = u"WebP 文件转为 PNG 或 JPG，任何程序都能打开"_s,
        .outputFormat = u"输出格式"_s,
        .formatPng = u"PNG（无损）"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG 质量"_s,
        .infoText =
            u"转换完全在这台电脑上进行——不会上传任何内容。EXIF 数据（包括位置信息）和颜色配置文件会保留到 WebP 和 JPG 中；PNG 保留颜色配置文件。"_s,
        .convertButton = [](int n) -> QString { return u"转换 "_s + num(n) + u" 张图片"_s; },
        .idleTitle = u"将图片转换为 WebP 或从 WebP 转换"_s,
        .idleSubtitle =
            u"支持 JPEG、PNG、BMP、GIF 和 WebP。转为 WebP 完全无损；从 WebP 转换可得到像素级一致的 PNG，或自选 JPG 质量。"_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" 张图片"_s; },
        .statusFailed = u"失败"_s,
        .errMissing = u"找不到文件"_s,
        .unsupportedNote = u"不支持的图片——已跳过"_s,
        .doneNote = [](int n) -> QString { return u"已转换 "_s + num(n) + u" 张图片"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" 张图片转换失败"_s; },
        .infoTextNoExif =
            u"转换完全在这台电脑上进行——不会上传任何内容。新文件不包含 EXIF 数据和位置信息；颜色配置文件会保留。"_s,
        .stripMetadata = u"移除 EXIF 和位置信息"_s,
        .includeSubfolders = u"包含子文件夹"_s,
        .allImages = u"所有图片"_s,
        .allFiles = u"所有文件"_s,
        .removeFromList = u"从列表中移除"_s,
        .showInFolder = u"在文件夹中显示"_s,
        .dropHint = u"也可以将文件和文件夹拖放到这里。"_s,
        .converting = u"正在转换…"_s,
        .progressLine = [](int d, int t) -> QString {
            return u"已完成 "_s + num(d) + u" / "_s + num(t) + u" 张图片"_s;
        },
        .cancelButton = u"取消"_s,
        .stopping = u"正在停止…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"已停止：已转换 "_s + num(c) + u" / "_s + num(t) + u" 张图片"_s;
        },
        .quitQuestion = u"停止转换并退出？"_s,
        .quitDetail = u"已转换的图片会保留，其余图片保持不变。"_s,
        .stopAndQuit = u"停止并退出"_s,
        .keepConverting = u"继续转换"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return u"对 "_s + f + u" 来说太大 — 最多 "_s + num(s) + u" × "_s + num(s) + u" 像素"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString { return u"太大 — 超过 "_s + num(n) + u" 像素"_s; },
        .errDamaged = u"文件已损坏或不完整"_s,
        .errNoPermission = u"无法写入此文件夹"_s,
        .errDiskFull = u"磁盘已满"_s,
        .errNameTooLong = u"新文件名过长"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"已跳过 — "_s + f + u" 会更大（"_s + b + u" → "_s + a + u"）"_s;
        },
        .stoppedRow = u"已停止 — 未转换"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString {
            return u"节省 "_s + a + u"（"_s + c + u"）"_s;
        },
        .grewLine = [](const QString& a, const QString& c) -> QString {
            return u"增大 "_s + a + u"（"_s + c + u"）"_s;
        },
        .skipLarger = u"跳过会变大的文件"_s,
        .skipLargerHint = u"JPEG 照片转为无损 WebP 后通常会变大。"_s,
        .keepDates = u"保留原始文件日期"_s,
    };
    return strings;
}

}  // namespace pelloran
