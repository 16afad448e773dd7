// Start-up: window, settings store, registry overrides and the mounted interface.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "frame/core/app_identity.h"
#include "frame/core/registry.h"

namespace orvane {

class OrvaneApp;

// The desktop window's control, kept apart so that a platform without one (or a test) can fail it.
class WindowControl {
public:
    struct Options {
        QSize size;
        QSize minimumSize;
        QString title;
        QColor background = Qt::transparent;
        bool centred = true;
        bool skipTaskbar = false;
    };

    virtual ~WindowControl() = default;
    virtual void ensureInitialized() = 0;
    virtual void applyOptions(QWidget* window, const Options& options) = 0;
    // Restores, shows as the active window and gives it the keyboard focus.
    virtual void show(QWidget* window) = 0;

    static std::unique_ptr<WindowControl> standard();
};

class OrvaneBootstrap {
public:
    using HomeBuilder = std::function<QWidget*(ProviderScope& context)>;

    // Needs a QApplication. Sets up the window (failures there are swallowed and the rest goes on),
    // opens the settings store, builds the root scope with the identity and the store, and mounts
    // OrvaneApp with the home screen inside the window. The returned handle owns scope and window.
    struct Running {
        std::unique_ptr<ProviderScope> scope;
        std::unique_ptr<QWidget> window;
        OrvaneApp* app = nullptr;
        std::shared_ptr<WindowControl> control;  // absent when the window steps failed

        // Restores the window if minimised, shows it as the active window and focuses it.
        void bringToFront();
    };
    static Running run(const AppSpec& appSpec, HomeBuilder buildHome,
                       std::unique_ptr<WindowControl> windowControl = WindowControl::standard());

    // Receives paths to add, absolute and exactly as the system names the files: those of the
    // command line once the home screen is mounted, and those a later start handed over (the
    // window comes to the front first).
    using OpenPaths = std::function<void(const std::vector<std::filesystem::path>& paths)>;

    // The program: when a window of this user and data folder already runs, hands it the paths of
    // the command line and returns 0 (1 when it did not answer) without building the toolkit.
    // Otherwise creates the QApplication, listens for later starts, runs start-up, hands the
    // command line's paths to `openPaths` and runs the event loop; the process's exit code.
    static int exec(int& argc, char** argv, const AppSpec& appSpec, HomeBuilder buildHome, OpenPaths openPaths = {});
};

}  // namespace orvane
