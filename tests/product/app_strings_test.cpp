#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "frame/app/app_providers.h"
#include "product/l10n/app_strings.h"

namespace {

using orvane::OrvaneLocale;
using pelloran::AppStrings;
using pelloran::appStringsFor;
using Json = nlohmann::ordered_json;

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
        {1, "Изображение: 1", "изображение"},   {3, "Изображения: 3", "изображения"},
        {5, "Изображений: 5", "изображений"},   {11, "Изображений: 11", "изображений"},
        {14, "Изображений: 14", "изображений"}, {21, "Изображение: 21", "изображение"},
        {22, "Изображения: 22", "изображения"}, {112, "Изображений: 112", "изображений"},
        {0, "Изображений: 0", "изображений"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(ru().imagesLine(c.n), QString::fromUtf8(c.imagesLine));
        EXPECT_EQ(ru().failedNote(c.n), QStringLiteral("Не удалось конвертировать ") + QString::number(c.n) + u' ' +
                                            QString::fromUtf8(c.failedWord));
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
        for (const QString& text : {s.convertButton(12345), s.imagesLine(12345), s.doneNote(12345), s.failedNote(12345),
                                    s.progressLine(12345, 12345), s.stoppedNote(12345, 12345),
                                    s.errTooLargeSide(QStringLiteral("WebP"), 12345), s.errTooLargePixels(12345)})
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
        return QStringList{s.filesHeader,
                           s.addFiles,
                           s.clearList,
                           s.emptyFiles,
                           s.modeToWebp,
                           s.modeToWebpSub,
                           s.modeFromWebp,
                           s.modeFromWebpSub,
                           s.outputFormat,
                           s.formatPng,
                           s.jpgQuality,
                           s.infoText,
                           s.idleTitle,
                           s.idleSubtitle,
                           s.statusFailed,
                           s.errMissing,
                           s.unsupportedNote,
                           s.infoTextNoExif,
                           s.stripMetadata,
                           s.includeSubfolders,
                           s.allImages,
                           s.allFiles,
                           s.removeFromList,
                           s.showInFolder,
                           s.dropHint,
                           s.converting,
                           s.cancelButton,
                           s.stopping,
                           s.quitQuestion,
                           s.quitDetail,
                           s.stopAndQuit,
                           s.keepConverting,
                           s.errDamaged,
                           s.errNoPermission,
                           s.errDiskFull,
                           s.errNameTooLong,
                           s.stoppedRow,
                           s.skipLarger,
                           s.skipLargerHint,
                           s.keepDates,
                           s.progressLine(3, 11),
                           s.stoppedNote(3, 11),
                           s.errTooLargeSide(QStringLiteral("WebP"), 16383),
                           s.errTooLargePixels(268435456),
                           s.skippedLarger(QStringLiteral("WebP"), QStringLiteral("4.4 MB"), QStringLiteral("15.3 MB")),
                           s.savedLine(QStringLiteral("1.7 MB"), QStringLiteral("−38%")),
                           s.grewLine(QStringLiteral("11.0 MB"), QStringLiteral("+250%"))};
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

TEST(AppStrings, BatchTexts) {
    const AppStrings& en = pelloran::appStringsEn();
    EXPECT_EQ(en.progressLine(3, 11), QStringLiteral("3 of 11 images"));
    EXPECT_EQ(en.progressLine(0, 1), QStringLiteral("0 of 1 image"));
    EXPECT_EQ(en.stoppedNote(3, 11), QStringLiteral("Stopped: 3 of 11 converted"));
    EXPECT_EQ(en.errTooLargeSide(QStringLiteral("WebP"), 16383),
              QStringLiteral("Too large for WebP — at most 16383 × 16383 pixels"));
    EXPECT_EQ(en.skippedLarger(QStringLiteral("WebP"), QStringLiteral("4.4 MB"), QStringLiteral("15.3 MB")),
              QStringLiteral("Skipped — WebP would be larger (4.4 MB → 15.3 MB)"));
    EXPECT_EQ(en.savedLine(QStringLiteral("12.4 MB"), QStringLiteral("−38%")), QStringLiteral("Saved 12.4 MB (−38%)"));
    EXPECT_EQ(en.grewLine(QStringLiteral("11.0 MB"), QStringLiteral("+250%")),
              QStringLiteral("Grew by 11.0 MB (+250%)"));
    // The count while busy takes the form of the total, as the count line does.
    EXPECT_EQ(ru().progressLine(3, 11), QStringLiteral("Изображений: 3 из 11"));
    EXPECT_EQ(ru().progressLine(1, 21), QStringLiteral("Изображение: 1 из 21"));
    EXPECT_EQ(ru().progressLine(2, 3), QStringLiteral("Изображения: 2 из 3"));
    EXPECT_EQ(pl().progressLine(2, 22), QStringLiteral("Obrazy: 2 z 22"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::cs).progressLine(0, 5), QStringLiteral("Obrázků: 0 z 5"));
    EXPECT_EQ(fr().progressLine(0, 1), QStringLiteral("0 sur 1 image"));
    EXPECT_EQ(fr().stoppedNote(1, 4), QStringLiteral("Arrêté : 1 image convertie sur 4"));
    EXPECT_EQ(fr().stoppedNote(2, 4), QStringLiteral("Arrêté : 2 images converties sur 4"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::de).progressLine(3, 11), QStringLiteral("3 von 11 Bildern"));
    EXPECT_EQ(appStringsFor(OrvaneLocale::ja).progressLine(3, 11), QStringLiteral("11 枚中 3 枚完了"));
    // The limits' word forms: 16383 ends in 3, 65535 and 268435456 do not.
    EXPECT_EQ(ru().errTooLargeSide(QStringLiteral("WebP"), 16383),
              QStringLiteral("Слишком большое для WebP — максимум 16383 × 16383 пикселя"));
    EXPECT_EQ(ru().errTooLargeSide(QStringLiteral("JPG"), 65535),
              QStringLiteral("Слишком большое для JPG — максимум 65535 × 65535 пикселей"));
    EXPECT_EQ(ru().errTooLargePixels(268435456), QStringLiteral("Слишком большое — более 268435456 пикселей"));
    EXPECT_EQ(ru().errTooLargePixels(21), QStringLiteral("Слишком большое — более 21 пикселя"));
    EXPECT_EQ(pl().errTooLargeSide(QStringLiteral("WebP"), 16383),
              QStringLiteral("Za duży dla WebP — najwyżej 16383 × 16383 piksele"));
    EXPECT_EQ(pl().errTooLargePixels(268435456), QStringLiteral("Za duży — ponad 268435456 pikseli"));
}

// The privacy note tells what the converter keeps: EXIF travels to WebP and JPG unless removed.
TEST(AppStrings, MetadataNoteNamesWhatTravels) {
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        SCOPED_TRACE(orvane::localeCode(l).toStdString());
        const AppStrings& s = appStringsFor(l);
        for (const char* word : {"EXIF", "WebP", "JPG", "PNG"})
            EXPECT_TRUE(s.infoText.contains(QLatin1String(word))) << word;
        EXPECT_TRUE(s.infoTextNoExif.contains(QLatin1String("EXIF")));
        EXPECT_TRUE(s.stripMetadata.contains(QLatin1String("EXIF")));
        EXPECT_FALSE(s.infoText.contains(QLatin1String("GPS")));
    }
}

// The language file as it is compiled in.
Json languageFile(OrvaneLocale l) {
    appStringsFor(OrvaneLocale::en);  // registers the files
    QFile file(QStringLiteral(":/l10n/strings/") + orvane::localeCode(l) + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

std::vector<std::string> keyNames() {
    std::vector<std::string> names;
    for (const pelloran::AppStringKey& k : pelloran::appStringKeys()) names.emplace_back(k.name);
    return names;
}

TEST(AppStrings, EveryLanguageFileHasTheKeysOfTheTableInOrder) {
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        SCOPED_TRACE(orvane::localeCode(l).toStdString());
        const Json file = languageFile(l);
        ASSERT_TRUE(file.is_object());
        std::vector<std::string> keys;
        for (const auto& item : file.items()) keys.push_back(item.key());
        EXPECT_EQ(keys, keyNames());
    }
}

// Placeholders and word forms, read from the files apart from the loader: every {name} is an argument
// of its key, a count names a number, and the forms are exactly those of the language's rule.
TEST(AppStrings, EveryLanguageFileUsesItsArgumentsAndForms) {
    const std::regex placeholder(R"(\{([^}]*)\})");
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        SCOPED_TRACE(orvane::localeCode(l).toStdString());
        const Json file = languageFile(l);
        std::set<std::string> ruleForms;
        for (pelloran::plural::Form f : pelloran::plural::formsOf(pelloran::plural::ruleFor(l)))
            ruleForms.insert(pelloran::plural::formName(f));
        for (const pelloran::AppStringKey& k : pelloran::appStringKeys()) {
            SCOPED_TRACE(std::string(k.name));
            const Json& value = file[std::string(k.name)];
            std::vector<std::string> texts;
            if (value.is_object()) {
                ASSERT_FALSE(k.params.empty());
                const auto count = std::find(k.params.begin(), k.params.end(), value.value("count", ""));
                ASSERT_NE(count, k.params.end());
                EXPECT_TRUE(k.numbers[count - k.params.begin()]);
                std::set<std::string> forms;
                for (const auto& item : value.items())
                    if (item.key() != "count" && item.key()[0] != '=') forms.insert(item.key());
                EXPECT_EQ(forms, ruleForms);
                for (const auto& item : value.items())
                    if (item.key() != "count") texts.push_back(item.value().get<std::string>());
            } else {
                ASSERT_TRUE(value.is_string());
                texts.push_back(value.get<std::string>());
            }
            for (const std::string& text : texts) {
                if (k.text) {
                    EXPECT_EQ(text.find('{'), std::string::npos) << text;
                }
                for (auto m = std::sregex_iterator(text.begin(), text.end(), placeholder); m != std::sregex_iterator();
                     ++m)
                    EXPECT_NE(std::find(k.params.begin(), k.params.end(), (*m)[1].str()), k.params.end()) << text;
            }
        }
        QString error;
        EXPECT_TRUE(
            pelloran::parseAppStrings(QByteArray::fromStdString(file.dump()), pelloran::plural::ruleFor(l), &error))
            << error.toStdString();
    }
}

// The loader refuses a file with any of these faults and names the key at fault.
TEST(AppStrings, LoaderRefusesBrokenFiles) {
    using pelloran::plural::Rule;
    const Json english = languageFile(OrvaneLocale::en);
    const struct {
        const char* what;
        std::function<void(Json&)> edit;
        const char* named;
    } cases[] = {
        {"missing key", [](Json& j) { j.erase("doneNote"); }, "doneNote"},
        {"unknown key", [](Json& j) { j["doneNotes"] = "x"; }, "doneNotes"},
        {"unknown argument", [](Json& j) { j["savedLine"] = "Saved {n}"; }, "savedLine"},
        {"brace left open", [](Json& j) { j["grewLine"] = "Grew by {amount"; }, "grewLine"},
        {"missing form", [](Json& j) { j["imagesLine"].erase("other"); }, "imagesLine"},
        {"form the rule lacks", [](Json& j) { j["imagesLine"]["few"] = "{n} images"; }, "imagesLine"},
        {"count of a text", [](Json& j) { j["errTooLargeSide"]["count"] = "format"; }, "errTooLargeSide"},
        {"count without forms",
         [](Json& j) {
             j["stoppedNote"] = Json{{"other", "{total}"}};
         },
         "stoppedNote"},
        {"plain text with forms",
         [](Json& j) {
             j["errDamaged"] = Json{{"count", "n"}, {"other", "x"}};
         },
         "errDamaged"},
        {"bad exact form", [](Json& j) { j["doneNote"]["=one"] = "x"; }, "doneNote"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json broken = english;
        c.edit(broken);
        const std::string bytes = broken.dump();
        QString error;
        EXPECT_FALSE(pelloran::parseAppStrings(QByteArray::fromStdString(bytes), Rule::single, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
    }
    QString error;
    EXPECT_FALSE(pelloran::parseAppStrings("{\"filesHeader\": ", Rule::single, &error));
    EXPECT_FALSE(error.isEmpty());
    // Russian forms under a rule of one and other are a fault too.
    EXPECT_FALSE(pelloran::parseAppStrings(QByteArray::fromStdString(languageFile(OrvaneLocale::ru).dump()),
                                           Rule::single, &error));
}

TEST(AppStrings, ExactFormsComeBeforeTheRule) {
    Json english = languageFile(OrvaneLocale::en);
    english["convertButton"]["=0"] = "Nothing to convert";
    QString error;
    const auto strings =
        pelloran::parseAppStrings(QByteArray::fromStdString(english.dump()), pelloran::plural::Rule::single, &error);
    ASSERT_TRUE(strings) << error.toStdString();
    EXPECT_EQ(strings->convertButton(0), QStringLiteral("Nothing to convert"));
    EXPECT_EQ(strings->convertButton(1), QStringLiteral("Convert 1 image"));
    EXPECT_EQ(strings->convertButton(2), QStringLiteral("Convert 2 images"));
}

// Texts as the interface showed them before they moved into the language files.
TEST(AppStrings, SpotChecksOfThreeLanguages) {
    EXPECT_EQ(ru().failedNote(1004), QStringLiteral("Не удалось конвертировать 1004 изображения"));
    EXPECT_EQ(ru().failedNote(1011), QStringLiteral("Не удалось конвертировать 1011 изображений"));
    EXPECT_EQ(ru().errTooLargePixels(4294967296), QStringLiteral("Слишком большое — более 4294967296 пикселей"));
    EXPECT_EQ(ru().errTooLargePixels(22), QStringLiteral("Слишком большое — более 22 пикселей"));
    EXPECT_EQ(ru().errTooLargeSide(QStringLiteral("PNG"), 22),
              QStringLiteral("Слишком большое для PNG — максимум 22 × 22 пикселя"));
    EXPECT_EQ(ru().progressLine(5, 1000000), QStringLiteral("Изображений: 5 из 1000000"));
    const AppStrings& de = appStringsFor(OrvaneLocale::de);
    EXPECT_EQ(de.convertButton(1), QStringLiteral("1 Bild konvertieren"));
    EXPECT_EQ(de.failedNote(0), QStringLiteral("0 Bilder konnten nicht konvertiert werden"));
    EXPECT_EQ(de.progressLine(1, 1), QStringLiteral("1 von 1 Bild"));
    EXPECT_EQ(de.savedLine(QStringLiteral("4.4 MB"), QStringLiteral("−20%")), QStringLiteral("4.4 MB gespart (−20%)"));
    EXPECT_EQ(de.errTooLargeSide(QStringLiteral("JPG"), 65535),
              QStringLiteral("Zu groß für JPG — höchstens 65535 × 65535 Pixel"));
    const AppStrings& ja = appStringsFor(OrvaneLocale::ja);
    EXPECT_EQ(ja.convertButton(1), QStringLiteral("1 枚を変換"));
    EXPECT_EQ(ja.stoppedNote(3, 11), QStringLiteral("停止しました: 11 枚中 3 枚を変換"));
    EXPECT_EQ(ja.skippedLarger(QStringLiteral("WebP"), QStringLiteral("4.4 MB"), QStringLiteral("15.3 MB")),
              QStringLiteral("スキップ — WebP の方が大きくなります（4.4 MB → 15.3 MB）"));
    EXPECT_EQ(ja.errTooLargePixels(268435456), QStringLiteral("大きすぎます — 268435456 ピクセルを超えています"));
}

}  // namespace
