// The product's texts, one constant record per interface language, read from the language's file
// (strings/<code>.json, compiled in).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "frame/core/locale.h"
#include "frame/core/observable.h"
#include "frame/core/registry.h"
#include "product/l10n/pattern.h"

namespace pelloran {

struct AppStrings {
    QString filesHeader;
    QString addFiles;
    QString clearList;
    QString emptyFiles;
    QString modeToWebp;
    QString modeToWebpSub;
    QString modeFromWebp;
    QString modeFromWebpSub;
    QString outputFormat;
    QString formatPng;
    QString formatJpg;
    QString jpgQuality;
    QString infoText;
    Text<int> convertButton;
    QString idleTitle;
    QString idleSubtitle;
    Text<int> imagesLine;
    QString statusFailed;
    QString errMissing;
    QString unsupportedNote;
    Text<int> doneNote;
    Text<int> failedNote;
    // The information box while EXIF is being removed (infoText is the one for the switch off).
    QString infoTextNoExif;
    QString stripMetadata;
    QString includeSubfolders;
    // The open dialog's first and last filter groups.
    QString allImages;
    QString allFiles;
    // The results list's row actions and the empty view's note about dropping.
    QString removeFromList;
    QString showInFolder;
    QString dropHint;

    // A batch on screen: the row in progress, the count while busy, the button that stops it,
    // the message after a stop and the question when the window closes meanwhile.
    QString converting;
    Text<int, int> progressLine;
    QString cancelButton;
    QString stopping;
    Text<int, int> stoppedNote;
    QString quitQuestion;
    QString quitDetail;
    QString stopAndQuit;
    QString keepConverting;
    // Why a file was not converted. `format` is an output type such as "WebP" or "JPG"; sizes
    // come as formatted texts ("4.4 MB").
    Text<const QString&, int> errTooLargeSide;
    Text<qint64> errTooLargePixels;
    QString errDamaged;
    QString errNoPermission;
    QString errDiskFull;
    QString errNameTooLong;
    Text<const QString&, const QString&, const QString&> skippedLarger;
    QString stoppedRow;
    // The batch's total change in size: an amount such as "1.7 MB" and a change such as "−38%".
    Text<const QString&, const QString&> savedLine;
    Text<const QString&, const QString&> grewLine;
    // The switches for the engine's options.
    QString skipLarger;
    QString skipLargerHint;
    QString keepDates;
};

const AppStrings& appStringsEn();
const AppStrings& appStringsDe();

// The record of a language, read on first use; English (and a warning) should its file be unreadable.
const AppStrings& appStringsFor(orvane::OrvaneLocale locale);

// One key of the language files: the field it fills and, for a text with arguments, their names in
// call order.
struct AppStringKey {
    std::string_view name;
    QString AppStrings::*text = nullptr;
    std::function<Pattern&(AppStrings&)> pattern;
    std::vector<std::string_view> params;
    std::vector<bool> numbers;  // which arguments are counts
};
// Every key, in the order of the fields.
const std::vector<AppStringKey>& appStringKeys();

// A language file's texts; nullopt and `error` set when it is not valid JSON, lacks or adds a key,
// names an argument the key does not have or lacks a word form the rule can ask for.
std::optional<AppStrings> parseAppStrings(const QByteArray& json, plural::Rule rule, QString* error);

// The texts of the current interface language, recomputed when the language changes.
using AppStringsSource = orvane::DerivedValue<const AppStrings*>;
extern const orvane::Provider<AppStringsSource> appStringsProvider;

}  // namespace pelloran
