// Korean.
#include "product/l10n/app_strings.h"
#include "product/l10n/plural.h"

namespace pelloran {

using namespace Qt::StringLiterals;
using plural::num;

const AppStrings& appStringsKo() {
    static const AppStrings strings{
        .filesHeader = u"이미지"_s,
        .addFiles = u"이미지 추가…"_s,
        .clearList = u"목록 지우기"_s,
        .emptyFiles = u"변환할 이미지를 추가하세요"_s,
        .modeToWebp = u"WebP로 변환"_s,
        .modeToWebpSub = u"무손실 WebP — 픽셀 단위로 동일, 화질 손실 없음"_s,
        .modeFromWebp = u"WebP에서 변환"_s,
        .modeFromWebpSub = u"WebP 파일을 어떤 프로그램에서도 열 수 있는 PNG 또는 JPG로 바꿉니다"_s,
        .outputFormat = u"출력 형식"_s,
        .formatPng = u"PNG(무손실)"_s,
        .formatJpg = u"JPG"_s,
        .jpgQuality = u"JPG 품질"_s,
        .infoText = u"변환은 모두 이 PC에서 이루어지며 아무것도 업로드되지 않습니다. 위치를 포함한 EXIF 데이터와 색 프로필은 WebP와 JPG로 옮겨지며, PNG에는 색 프로필이 유지됩니다."_s,
        .convertButton = [](int n) -> QString { return num(n) + u"장 변환"_s; },
        .idleTitle = u"이미지를 WebP로, 또는 WebP에서 변환"_s,
        .idleSubtitle = u"JPEG, PNG, BMP, GIF, WebP를 지원합니다. WebP로는 무손실로 변환되고, WebP에서는 픽셀 단위로 동일한 PNG를 받거나 JPG 품질을 고를 수 있습니다."_s,
        .imagesLine = [](int n) -> QString { return u"이미지 "_s + num(n) + u"장"_s; },
        .statusFailed = u"실패"_s,
        .errMissing = u"파일을 찾을 수 없음"_s,
        .unsupportedNote = u"지원하지 않는 이미지 — 건너뜀"_s,
        .doneNote = [](int n) -> QString { return u"이미지 "_s + num(n) + u"장 변환 완료"_s; },
        .failedNote = [](int n) -> QString { return u"이미지 "_s + num(n) + u"장 변환 실패"_s; },
        .infoTextNoExif = u"변환은 모두 이 PC에서 이루어지며 아무것도 업로드되지 않습니다. EXIF 데이터와 위치 정보는 새 파일에 포함되지 않으며, 색 프로필은 유지됩니다."_s,
        .stripMetadata = u"EXIF 및 위치 데이터 제거"_s,
        .includeSubfolders = u"하위 폴더 포함"_s,
        .allImages = u"모든 이미지"_s,
        .allFiles = u"모든 파일"_s,
        .removeFromList = u"목록에서 제거"_s,
        .showInFolder = u"폴더에서 보기"_s,
        .dropHint = u"파일과 폴더를 여기로 끌어다 놓을 수도 있습니다."_s,
    };
    return strings;
}

}  // namespace pelloran
