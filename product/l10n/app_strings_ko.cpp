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
        .infoText =
            u"변환은 모두 이 PC에서 이루어지며 아무것도 업로드되지 않습니다. 위치를 포함한 EXIF 데이터와 색 프로필은 WebP와 JPG로 옮겨지며, PNG에는 색 프로필이 유지됩니다."_s,
        .convertButton = [](int n) -> QString { return num(n) + u"장 변환"_s; },
        .idleTitle = u"이미지를 WebP로, 또는 WebP에서 변환"_s,
        .idleSubtitle =
            u"JPEG, PNG, BMP, GIF, WebP를 지원합니다. WebP로는 무손실로 변환되고, WebP에서는 픽셀 단위로 동일한 PNG를 받거나 JPG 품질을 고를 수 있습니다."_s,
        .imagesLine = [](int n) -> QString { return u"이미지 "_s + num(n) + u"장"_s; },
        .statusFailed = u"실패"_s,
        .errMissing = u"파일을 찾을 수 없음"_s,
        .unsupportedNote = u"지원하지 않는 이미지 — 건너뜀"_s,
        .doneNote = [](int n) -> QString { return u"이미지 "_s + num(n) + u"장 변환 완료"_s; },
        .failedNote = [](int n) -> QString { return u"이미지 "_s + num(n) + u"장 변환 실패"_s; },
        .infoTextNoExif =
            u"변환은 모두 이 PC에서 이루어지며 아무것도 업로드되지 않습니다. EXIF 데이터와 위치 정보는 새 파일에 포함되지 않으며, 색 프로필은 유지됩니다."_s,
        .stripMetadata = u"EXIF 및 위치 데이터 제거"_s,
        .includeSubfolders = u"하위 폴더 포함"_s,
        .allImages = u"모든 이미지"_s,
        .allFiles = u"모든 파일"_s,
        .removeFromList = u"목록에서 제거"_s,
        .showInFolder = u"폴더에서 보기"_s,
        .dropHint = u"파일과 폴더를 여기로 끌어다 놓을 수도 있습니다."_s,
        .converting = u"변환 중…"_s,
        .progressLine = [](int d, int t) -> QString {
            return u"이미지 "_s + num(t) + u"장 중 "_s + num(d) + u"장 완료"_s;
        },
        .cancelButton = u"취소"_s,
        .stopping = u"중지하는 중…"_s,
        .stoppedNote = [](int c, int t) -> QString {
            return u"중지됨: "_s + num(t) + u"장 중 "_s + num(c) + u"장 변환"_s;
        },
        .quitQuestion = u"변환을 중지하고 종료할까요?"_s,
        .quitDetail = u"이미 변환된 이미지는 유지되고 나머지는 그대로 남습니다."_s,
        .stopAndQuit = u"중지 후 종료"_s,
        .keepConverting = u"계속 변환"_s,
        .errTooLargeSide = [](const QString& f, int s) -> QString {
            return f + u"로 변환하기에는 너무 큼 — 최대 "_s + num(s) + u" × "_s + num(s) + u" 픽셀"_s;
        },
        .errTooLargePixels = [](qint64 n) -> QString { return u"너무 큼 — "_s + num(n) + u" 픽셀 초과"_s; },
        .errDamaged = u"손상되었거나 불완전한 파일"_s,
        .errNoPermission = u"이 폴더에 쓸 수 없음"_s,
        .errDiskFull = u"디스크가 가득 참"_s,
        .errNameTooLong = u"새 파일 이름이 너무 김"_s,
        .skippedLarger = [](const QString& f, const QString& b, const QString& a) -> QString {
            return u"건너뜀 — "_s + f + u"가 더 커짐 ("_s + b + u" → "_s + a + u")"_s;
        },
        .stoppedRow = u"중지됨 — 변환 안 됨"_s,
        .savedLine = [](const QString& a, const QString& c) -> QString { return a + u" 절약 ("_s + c + u")"_s; },
        .grewLine = [](const QString& a, const QString& c) -> QString { return a + u" 증가 ("_s + c + u")"_s; },
        .skipLarger = u"커지는 파일 건너뛰기"_s,
        .skipLargerHint = u"JPEG 사진은 무손실 WebP로 바꾸면 보통 커집니다."_s,
        .keepDates = u"원본 파일 날짜 유지"_s,
    };
    return strings;
}

}  // namespace pelloran
