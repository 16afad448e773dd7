// Pictures of the window for the README, taken through the interface as a user would go: add
// images, convert them to WebP (a picture mid-batch, and of the question when the window is closed
// meanwhile), then turn the WebP files into JPG at quality 75.
//
//   pelloran_screenshots OUT_DIR [IMAGES_DIR]     (scripts/screenshots.sh runs it)
//
// IMAGES_DIR holds the benchmark images the pictures show (default: the checkout's bench corpus).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "frame/app/app_providers.h"
#include "frame/app/orvane_app.h"
#include "frame/core/core_providers.h"
#include "frame/services/json_settings_service.h"
#include "product/identity.h"
#include "product/logic/di/convert_provider.h"
#include "product/ui/home.h"

namespace {

using namespace pelloran;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void require(bool ok, const QString& what) {
    if (!ok) throw Failure(what.toStdString());
}

template <class T>
T* child(QWidget* root, const char* name) {
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    require(w != nullptr, QStringLiteral("no widget named %1").arg(QString::fromLatin1(name)));
    return w;
}

// One window in a fresh settings folder, its batch run by the real engine one file at a time so
// that the rows turn in list order.
class Window {
public:
    Window(const QString& folder, const QString& locale, const QString& theme) {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("settings.json")));
        require(file.open(QIODevice::WriteOnly), file.fileName());
        file.write(QStringLiteral(R"({"locale": "%1", "themeMode": "%2"})").arg(locale, theme).toUtf8());
        file.close();
        settings_ = std::make_shared<orvane::JsonSettingsService>(folder);
        controller_ = std::make_shared<ConvertController>(settings_, Codec::standard(), core::EngineOptions{.jobs = 1});
        std::vector<orvane::ProviderOverride> overrides;
        overrides.push_back(
            orvane::appSpecProvider.overrideWithValue(std::make_shared<const orvane::AppSpec>(kAppSpec)));
        overrides.push_back(orvane::settingsServiceProvider.overrideWithValue(settings_));
        overrides.push_back(convertProvider.overrideWithValue(controller_));
        scope_ = std::make_unique<orvane::ProviderScope>(std::move(overrides));
        home_ = new PelloranHome(*scope_);
        app_ = std::make_unique<orvane::OrvaneApp>(*scope_, home_);
        app_->resize(1100, 760);
        app_->show();
    }
    ~Window() {
        app_.reset();
        settings_->waitForPendingWrites();
    }

    ConvertController& controller() { return *controller_; }
    const ConvertState& state() const { return controller_->state(); }
    PelloranHome* home() { return home_; }
    orvane::OrvaneApp* app() { return app_.get(); }

    void waitFor(const std::function<bool()>& done, const char* what) {
        require(QTest::qWaitFor(done, 600000), QStringLiteral("timed out waiting for %1").arg(what));
    }
    void waitIdle() {
        waitFor([this] { return state().phase == ConvertPhase::idle; }, "the batch to end");
    }

private:
    std::shared_ptr<orvane::JsonSettingsService> settings_;
    std::shared_ptr<ConvertController> controller_;
    std::unique_ptr<orvane::ProviderScope> scope_;
    std::unique_ptr<orvane::OrvaneApp> app_;
    PelloranHome* home_ = nullptr;
};

void save(const QImage& picture, const QDir& out, const QString& name) {
    const QString path = out.filePath(name);
    require(picture.save(path, "PNG", 9), QStringLiteral("cannot write %1").arg(path));
    std::printf("%s\n", qPrintable(path));
}

void save(Window& w, const QDir& out, const QString& name, int settleMs = 250) {
    QTest::qWait(settleMs);  // fades and the first paint of new rows
    save(w.home()->grab().toImage(), out, name);
}

// The window under the dimmed scrim of a modal question, the question centred on it: the picture
// a desktop shows, without the window manager's frame.
QImage withDialog(Window& w, QWidget* dialog) {
    QWidget* home = w.home();
    QImage picture = home->grab().toImage();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 96));
    const QPixmap box = dialog->grab();
    const QSize size = box.deviceIndependentSize().toSize();
    const QRect place(QPoint((home->width() - size.width()) / 2, (home->height() - size.height()) / 2), size);
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawRect(place.adjusted(-1, -1, 0, 0));
    painter.drawPixmap(place, box);
    return picture;
}

void copyInto(const QDir& images, const QDir& pics, const char* name, QStringList& paths) {
    const QString from = images.filePath(QString::fromLatin1(name));
    const QString to = pics.filePath(QString::fromLatin1(name));
    require(QFile::copy(from, to), QStringLiteral("cannot copy %1").arg(from));
    paths << to;
}

void takePictures(const QDir& out, const QDir& images) {
    struct Run {
        const char* theme;
        const char* locale;
        bool firstSteps;  // the empty window and the listed files
        bool backFromWebP;
        bool closePrompt;
    };
    for (const Run& run : {Run{"light", "en", true, true, true}, Run{"dark", "en", false, true, false},
                           Run{"light", "ja", false, false, true}, Run{"dark", "zh", false, false, false}}) {
        const QString theme = QString::fromLatin1(run.theme), locale = QString::fromLatin1(run.locale);
        const QString suffix = QStringLiteral("-%1-%2.png").arg(theme, locale);
        QTemporaryDir scratch;
        require(scratch.isValid(), QStringLiteral("no temporary folder"));
        Window w(scratch.filePath(QStringLiteral("settings")), locale, theme);
        if (run.firstSteps) save(w, out, "empty" + suffix);

        const QDir pics(scratch.filePath(QStringLiteral("Pictures")));
        QDir().mkpath(pics.path());
        QStringList paths;
        for (const char* f : {"icon-chromium.png", "screenshot-ui-1024x768.png", "anim-flat-scroll-400.gif",
                              "photo-retina-1411x1411.jpg", "illus-pixels-crop-1024.png"})
            copyInto(images, pics, f, paths);
        // A scan damaged in the copy: its header no longer matches its checksum.
        {
            QFile in(images.filePath(QStringLiteral("screenshot-doc-1366x768.png")));
            require(in.open(QIODevice::ReadOnly), in.fileName());
            QByteArray bytes = in.readAll();
            require(bytes.size() > 18, in.fileName());
            bytes[18] = static_cast<char>(bytes[18] ^ 0xff);
            QFile damaged(pics.filePath(QStringLiteral("scan-damaged.png")));
            require(damaged.open(QIODevice::WriteOnly) && damaged.write(bytes) == bytes.size(), damaged.fileName());
            paths << damaged.fileName();
        }
        // Two large photos last, so the batch is still running for the pictures taken during it.
        copyInto(images, pics, "photo-canopee-1920x1080.png", paths);
        copyInto(images, pics, "photo-bythewater-2560x1600.png", paths);
        w.controller().addFiles(paths);
        if (run.firstSteps) save(w, out, "listed" + suffix);
        child<QPushButton>(w.app(), "convertButton")->click();

        // During the batch: rows turned, one in progress, the rest waiting.
        w.waitFor([&] { return w.state().progress.done >= 5; }, "five files");
        save(w, out, "converting" + suffix, 120);
        if (run.closePrompt) {
            w.app()->close();
            auto* box = qobject_cast<QMessageBox*>(w.home()->closePrompt());
            require(box != nullptr, QStringLiteral("closing asked nothing"));
            QTest::qWait(150);
            save(withDialog(w, box), out, "close-prompt" + suffix);
            child<QPushButton>(box, "keepConverting")->click();
        }
        w.waitIdle();
        save(w, out, "to-webp" + suffix);
        if (!run.backFromWebP) continue;

        // Back from WebP: the new files, as JPG at quality 75.
        QStringList webps;
        for (const ConvertOutcome& o : w.state().outcomes)
            if (o.outputPath) webps << *o.outputPath;
        w.controller().clearFiles();
        w.controller().addFiles(webps);
        child<QRadioButton>(w.app(), "modeFromWebp")->click();
        child<QRadioButton>(w.app(), "formatJpg")->click();
        child<QSlider>(w.app(), "qualitySlider")->setValue(75);
        child<QPushButton>(w.app(), "convertButton")->click();
        w.waitIdle();
        save(w, out, "from-webp" + suffix);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: pelloran_screenshots OUT_DIR [IMAGES_DIR]\n");
        return 2;
    }
    const QDir out(args[1]);
    const QDir images(args.size() == 3 ? args[2] : QStringLiteral(PELLORAN_BENCH_CORPUS_DIR));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out.path()));
        return 1;
    }
    try {
        takePictures(out, images);
    } catch (const Failure& e) {
        std::fprintf(stderr, "pelloran_screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}
