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
        .infoText = u"转换完全在这台电脑上进行——不会上传任何内容。EXIF 数据（包括位置信息）和颜色配置文件会保留到 WebP 和 JPG 中；PNG 保留颜色配置文件。"_s,
        .convertButton = [](int n) -> QString { return u"转换 "_s + num(n) + u" 张图片"_s; },
        .idleTitle = u"将图片转换为 WebP 或从 WebP 转换"_s,
        .idleSubtitle = u"支持 JPEG、PNG、BMP、GIF 和 WebP。转为 WebP 完全无损；从 WebP 转换可得到像素级一致的 PNG，或自选 JPG 质量。"_s,
        .imagesLine = [](int n) -> QString { return num(n) + u" 张图片"_s; },
        .statusFailed = u"失败"_s,
        .errMissing = u"找不到文件"_s,
        .unsupportedNote = u"不支持的图片——已跳过"_s,
        .doneNote = [](int n) -> QString { return u"已转换 "_s + num(n) + u" 张图片"_s; },
        .failedNote = [](int n) -> QString { return num(n) + u" 张图片转换失败"_s; },
        .infoTextNoExif = u"转换完全在这台电脑上进行——不会上传任何内容。新文件不包含 EXIF 数据和位置信息；颜色配置文件会保留。"_s,
        .stripMetadata = u"移除 EXIF 和位置信息"_s,
        .includeSubfolders = u"包含子文件夹"_s,
        .allImages = u"所有图片"_s,
        .allFiles = u"所有文件"_s,
        .removeFromList = u"从列表中移除"_s,
        .showInFolder = u"在文件夹中显示"_s,
        .dropHint = u"也可以将文件和文件夹拖放到这里。"_s,
    };
    return strings;
}

}  // namespace pelloran
