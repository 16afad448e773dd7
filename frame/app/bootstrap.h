// Start-up: window, settings store, registry overrides and the mounted interface.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "frame/app/app_identity.h"
#include "frame/app/registry.h"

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
    };
    static Running run(HomeBuilder buildHome, std::unique_ptr<WindowControl> windowControl = WindowControl::standard(),
                       const AppSpec& appSpec = kAppSpec);

    // Creates the QApplication, runs start-up and the event loop; the process's exit code.
    static int exec(int& argc, char** argv, HomeBuilder buildHome);

    static QString settingsDirectory();
};

}  // namespace orvane
