#include "frame/app/bootstrap.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QIcon>

#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

#include "frame/app/orvane_app.h"
#include "frame/app/single_instance.h"
#include "frame/app/window_placement.h"
#include "frame/core/startup.h"
#include "frame/platform/data_folder.h"
#include "frame/platform/instance_channel.h"
#include "frame/ui/widgets/icons.h"

namespace orvane {
namespace {

class StandardWindowControl final : public WindowControl {
public:
    void ensureInitialized() override {
        if (!QGuiApplication::primaryScreen()) throw std::runtime_error("No screen to place the window on");
    }

    void applyOptions(QWidget* window, const Options& o) override {
        window->setWindowFlag(Qt::WindowTitleHint, true);  // the normal system title bar
        Qt::WindowStates state = window->windowState();
        state &= ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized);
        window->setWindowState(state);
        wanted_ = o.size;
        wantedMinimum_ = o.minimumSize;
        centred_ = o.centred;
        place(window, kEstimatedFrameMargins);
        QPalette p = window->palette();
        p.setColor(QPalette::Window, o.background);
        window->setPalette(p);
        window->setWindowFlag(Qt::Tool, o.skipTaskbar);
        window->setWindowTitle(o.title);
    }

    void show(QWidget* window) override {
        if (window->isMinimized()) window->showNormal();
        window->show();
        // Now the system has told the real frame: fit again with it.
        if (QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
            place(window, handle->frameMargins());
        window->raise();
        window->activateWindow();
        window->setFocus(Qt::ActiveWindowFocusReason);
    }

private:
    // The size and minimum never exceed the screen's free area, whatever the scale.
    void place(QWidget* window, const QMargins& margins) {
        const QRect available = window->screen()->availableGeometry();
        const WindowPlacement p = placeWindow(wanted_, wantedMinimum_, available, margins);
        window->setMinimumSize(p.minimumSize);
        window->resize(p.client.size());
        if (centred_) window->move(p.frame.topLeft());  // a top-level window moves by its frame
    }

    QSize wanted_;
    QSize wantedMinimum_;
    bool centred_ = true;
};

class FirstFrameProbe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After this paint returns the frame is flushed to the screen.
            QTimer::singleShot(0, this, [] {
                std::printf("first-frame-epoch-ms %lld\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

QSize toSize(const WindowSize& s) { return QSize(qRound(s.width), qRound(s.height)); }

}  // namespace

std::unique_ptr<WindowControl> WindowControl::standard() { return std::make_unique<StandardWindowControl>(); }

OrvaneBootstrap::Running OrvaneBootstrap::run(const AppSpec& appSpec, HomeBuilder buildHome,
                                              std::unique_ptr<WindowControl> control) {
    Running running;
    running.window = std::make_unique<QWidget>();
    QWidget* window = running.window.get();
    window->setObjectName(QStringLiteral("orvaneWindow"));

    // Window steps: any failure skips the rest of them and start-up goes on with the window as it is.
    try {
        control->ensureInitialized();
        WindowControl::Options options;
        options.size = toSize(appSpec.defaultWindowSize);
        options.minimumSize = toSize(appSpec.minimumWindowSize);
        options.title = appSpec.name;
        control->applyOptions(window, options);
        // Start-up does not wait for the show step; it runs once the event loop turns, after mounting.
        running.control = std::move(control);
        QTimer::singleShot(0, window, [window, c = running.control] {
            try {
                c->show(window);
            } catch (...) {
            }
        });
    } catch (...) {
        running.control.reset();
        QTimer::singleShot(0, window, [window] { window->show(); });
    }

    // The folder is created unguarded: without it there is nowhere to keep settings.
    running.scope = createRootScope(appSpec, settingsDirectory(appSpec));

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* home = buildHome ? buildHome(*running.scope) : nullptr;
    running.app = new OrvaneApp(*running.scope, home, window);
    layout->addWidget(running.app);
    return running;
}

void OrvaneBootstrap::Running::bringToFront() {
    if (!window) return;
    try {
        if (control) return control->show(window.get());
    } catch (...) {
    }
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

int OrvaneBootstrap::exec(int& argc, char** argv, const AppSpec& appSpec, HomeBuilder buildHome, OpenPaths openPaths) {
    // Before the toolkit: a start that only hands its paths to the running window ends at once.
    const QList<QByteArray> nativePaths = commandLinePaths(argc, argv);
    SingleInstance instance(appSpec.id, settingsDirectory(appSpec));
    switch (instance.start(nativePaths)) {
        case SingleInstance::Start::handedOver: return 0;
        case SingleInstance::Start::unanswered:
            std::fprintf(stderr, "%s is already running but did not answer\n", qPrintable(appSpec.name));
            return 1;
        case SingleInstance::Start::first: break;
    }

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(appSpec.name);
    QApplication::setOrganizationName(appSpec.company);
    // The installed desktop entry and icon carry the product identifier (pelloran.desktop).
    QGuiApplication::setDesktopFileName(appSpec.id);
    QApplication::setWindowIcon(QIcon::fromTheme(appSpec.id));
    if (!instance.listen())
        std::fprintf(stderr, "Later starts cannot reach this window: %s\n", qPrintable(instance.errorString()));
    Running running = run(appSpec, std::move(buildHome));
    // The scope owns the state owners the window's widgets observe: the window goes first.
    QObject::connect(&app, &QApplication::aboutToQuit, [&running] { running.window.reset(); });
    auto open = [&openPaths](const QList<QByteArray>& native) {
        if (!openPaths || native.isEmpty()) return;
        std::vector<std::filesystem::path> paths;
        for (const QByteArray& p : native) paths.push_back(pathFromNative(p));
        openPaths(paths);
    };
    QObject::connect(&instance, &SingleInstance::pathsReceived, &app,
                     [&running, open](const QList<QByteArray>& native) {
                         if (!running.window) return;
                         running.bringToFront();
                         open(native);
                     });
    open(nativePaths);
    // Start-up measurement (scripts/startup_time.sh): the wall clock at the first painted frame.
    if (qEnvironmentVariableIsSet("PELLORAN_STARTUP_PROBE"))
        running.window->installEventFilter(new FirstFrameProbe(&app));
    const int code = app.exec();
    running.window.reset();
    return code;
}

}  // namespace orvane
