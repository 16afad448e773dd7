#include <gtest/gtest.h>

#include "frame/app/app_providers.h"
#include "product/l10n/app_strings.h"

namespace {

using orvane::OrvaneLocale;
using pelloran::AppStrings;
using pelloran::appStringsFor;

const AppStrings& ru() { return appStringsFor(OrvaneLocale::ru); }
const AppStrings& pl() { return appStringsFor(OrvaneLocale::pl); }
const AppStrings& fr() { return appStringsFor(OrvaneLocale::fr); }

TEST(AppStrings, EnglishCounts) {
    const AppStrings& en = pelloran::appStringsEn();
    EXPECT_EQ(en.convertButton(1), QStringLiteral("Convert 1 image"));
    EXPECT_EQ(en.convertButton(0), QStringLiteral("Convert 0 images"));
    EXPECT_EQ(en.imagesLine(2), QStringLiteral("2 images"));
    EXPECT_EQ(en.doneNote(4), QStringLiteral("Converted 4 images"));
    EXPECT_EQ(en.failedNote(1), QStringLiteral("1 image could not be converted"));
}

TEST(AppStrings, RussianFormsFollowTheLastTwoDigits) {
    const struct {
        int n;
        const char* imagesLine;
        const char* failedWord;
    } cases[] = {
        {1, "Изображение: 1", "изображение"},     {3, "Изображения: 3", "изображения"},
        {5, "Изображений: 5", "изображений"},     {11, "Изображений: 11", "изображений"},
        {14, "Изображений: 14", "изображений"},   {21, "Изображение: 21", "изображение"},
        {22, "Изображения: 22", "изображения"},   {112, "Изображений: 112", "изображений"},
        {0, "Изображений: 0", "изображений"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(ru().imagesLine(c.n), QString::fromUtf8(c.imagesLine));
        EXPECT_EQ(ru().failedNote(c.n),
                  QStringLiteral("Не удалось конвертировать ") + QString::number(c.n) + u' ' + QString::fromUtf8(c.failedWord));
    }
    EXPECT_EQ(ru().convertButton(7), QStringLiteral("Конвертировать (7)"));
    EXPECT_EQ(ru().doneNote(21), QStringLiteral("Сконвертировано изображений: 21"));
}

TEST(AppStrings, PolishFailedNoteHasTwoForms) {
    EXPECT_EQ(pl().failedNote(1), QStringLiteral("Nie udało się przekonwertować 1 obrazu"));
    EXPECT_EQ(pl().failedNote(2), QStringLiteral("Nie udało się przekonwertować 2 obrazów"));
    EXPECT_EQ(pl().failedNote(5), QStringLiteral("Nie udało się przekonwertować 5 obrazów"));
    EXPECT_EQ(pl().imagesLine(3), QStringLiteral("Obrazy: 3"));
    EXPECT_EQ(pl().imagesLine(12), QStringLiteral("Obrazów: 12"));
    EXPECT_EQ(pl().doneNote(22), QStringLiteral("Przekonwertowano 22 obrazy"));
}

TEST(AppStrings, FrenchSingularCoversZero) {
    EXPECT_EQ(fr().convertButton(0), QStringLiteral("Convertir 0 image"));
    EXPECT_EQ(fr().convertButton(1), QStringLiteral("Convertir 1 image"));
    EXPECT_EQ(fr().convertButton(2), QStringLiteral("Convertir 2 images"));
    EXPECT_EQ(fr().doneNote(0), QStringLiteral("0 image convertie"));
    EXPECT_EQ(fr().doneNote(3), QStringLiteral("3 images converties"));
    EXPECT_EQ(fr().failedNote(1), QStringLiteral("Impossible de convertir 1 image"));
    EXPECT_EQ(fr().failedNote(2), QStringLiteral("Impossible de convertir 2 images"));
}

TEST(AppStrings, CzechAndOneFormLanguages) {
    const AppStrings& cs = appStringsFor(OrvaneLocale::cs);
    EXPECT_EQ(cs.doneNote(21), QStringLiteral("Převeden 21 obrázek"));
    EXPECT_EQ(cs.doneNote(3), QStringLiteral("Převedeny 3 obrázky"));
    EXPECT_EQ(cs.doneNote(5), QStringLiteral("Převedeno 5 obrázků"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::ja).imagesLine(2), QStringLiteral("2 枚の画像"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::ko).imagesLine(2), QStringLiteral("이미지 2장"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::zh).failedNote(1), QStringLiteral("1 张图片转换失败"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::tr).convertButton(1), QStringLiteral("1 görseli dönüştür"));
}

TEST(AppStrings, NumbersAreNeverGrouped) {
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        const AppStrings& s = appStringsFor(l);
        for (const QString& text : {s.convertButton(12345), s.imagesLine(12345), s.doneNote(12345), s.failedNote(12345)})
            EXPECT_TRUE(text.contains(QStringLiteral("12345"))) << text.toStdString();
    }
}

TEST(AppStrings, TellingRows) {
    EXPECT_EQ(appStringsFor(OrvaneLocale::de).filesHeader, QStringLiteral("Bilder"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::sv).filesHeader, QStringLiteral("Bilder"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::zh).formatPng, QStringLiteral("PNG（无损）"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::ja).formatPng, QStringLiteral("PNG（ロスレス）"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::ko).formatPng, QStringLiteral("PNG(무손실)"));
    for (OrvaneLocale l : orvane::kOrvaneLocales) EXPECT_EQ(appStringsFor(l).formatJpg, QStringLiteral("JPG"));
}

TEST(AppStrings, EveryLanguageIsTranslated) {
    const AppStrings& en = pelloran::appStringsEn();
    auto fixedTexts = [](const AppStrings& s) {
        return QStringList{s.filesHeader, s.addFiles, s.clearList, s.emptyFiles, s.modeToWebp, s.modeToWebpSub,
                           s.modeFromWebp, s.modeFromWebpSub, s.outputFormat, s.formatPng, s.jpgQuality, s.infoText,
                           s.idleTitle, s.idleSubtitle, s.statusFailed, s.errMissing, s.unsupportedNote,
                           s.infoTextNoExif, s.stripMetadata, s.includeSubfolders, s.allImages, s.allFiles,
                           s.removeFromList, s.showInFolder, s.dropHint};
    };
    const QStringList english = fixedTexts(en);
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        if (l == OrvaneLocale::en) continue;
        const QStringList texts = fixedTexts(appStringsFor(l));
        for (int i = 0; i < texts.size(); ++i) {
            // "Images" is also the French word.
            if (l == OrvaneLocale::fr && english[i] == QLatin1String("Images")) continue;
            EXPECT_NE(texts[i], english[i]) << orvane::localeCode(l).toStdString() << ": " << texts[i].toStdString();
            EXPECT_FALSE(texts[i].isEmpty());
        }
        for (int n : {1, 2, 5}) EXPECT_NE(appStringsFor(l).doneNote(n), en.doneNote(n));
    }
}

// The privacy note tells what the converter keeps: EXIF travels to WebP and JPG unless removed.
TEST(AppStrings, MetadataNoteNamesWhatTravels) {
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        SCOPED_TRACE(orvane::localeCode(l).toStdString());
        const AppStrings& s = appStringsFor(l);
        for (const char* word : {"EXIF", "WebP", "JPG", "PNG"}) EXPECT_TRUE(s.infoText.contains(QLatin1String(word))) << word;
        EXPECT_TRUE(s.infoTextNoExif.contains(QLatin1String("EXIF")));
        EXPECT_TRUE(s.stripMetadata.contains(QLatin1String("EXIF")));
        EXPECT_FALSE(s.infoText.contains(QLatin1String("GPS")));
    }
}

}  // namespace
