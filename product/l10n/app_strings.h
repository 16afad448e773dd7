// The product's texts, one constant record per interface language.
#pragma once

#include <QString>

#include "frame/core/locale.h"
#include "frame/core/observable.h"
#include "frame/core/registry.h"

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
    QString (*convertButton)(int n);
    QString idleTitle;
    QString idleSubtitle;
    QString (*imagesLine)(int n);
    QString statusFailed;
    QString errMissing;
    QString unsupportedNote;
    QString (*doneNote)(int n);
    QString (*failedNote)(int n);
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
    QString (*progressLine)(int done, int total);
    QString cancelButton;
    QString stopping;
    QString (*stoppedNote)(int converted, int total);
    QString quitQuestion;
    QString quitDetail;
    QString stopAndQuit;
    QString keepConverting;
    // Why a file was not converted. `format` is an output type such as "WebP" or "JPG"; sizes
    // come as formatted texts ("4.4 MB").
    QString (*errTooLargeSide)(const QString& format, int side);
    QString (*errTooLargePixels)(qint64 pixels);
    QString errDamaged;
    QString errNoPermission;
    QString errDiskFull;
    QString errNameTooLong;
    QString (*skippedLarger)(const QString& format, const QString& before, const QString& after);
    QString stoppedRow;
    // The batch's total change in size: an amount such as "1.7 MB" and a change such as "−38%".
    QString (*savedLine)(const QString& amount, const QString& change);
    QString (*grewLine)(const QString& amount, const QString& change);
    // The switches for the engine's options.
    QString skipLarger;
    QString skipLargerHint;
    QString keepDates;
};

const AppStrings& appStringsEn();
const AppStrings& appStringsRu();
const AppStrings& appStringsId();
const AppStrings& appStringsCs();
const AppStrings& appStringsDe();
const AppStrings& appStringsEs();
const AppStrings& appStringsFr();
const AppStrings& appStringsIt();
const AppStrings& appStringsNl();
const AppStrings& appStringsPl();
const AppStrings& appStringsPt();
const AppStrings& appStringsSv();
const AppStrings& appStringsTr();
const AppStrings& appStringsZh();
const AppStrings& appStringsJa();
const AppStrings& appStringsKo();

// The record of a language; English for a language without one.
const AppStrings& appStringsFor(orvane::OrvaneLocale locale);

// The texts of the current interface language, recomputed when the language changes.
using AppStringsSource = orvane::DerivedValue<const AppStrings*>;
extern const orvane::Provider<AppStringsSource> appStringsProvider;

}  // namespace pelloran
