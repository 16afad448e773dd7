// The immutable identity of the product the frame is running: window title, header, footer,
// settings folder name. The product defines its own and hands it to the frame at start-up, which
// keeps it in appSpecProvider.
#pragma once

#include <QString>

namespace orvane {

struct WindowSize {
    double width = 0;
    double height = 0;
};

struct AppSpec {
    QString id;       // product identifier; also names the settings folder
    QString name;     // display name: window title, header title
    QString version;  // shown as "v" + version in the header
    QString company;  // maker's display name, shown in the footer
    QString website;  // maker's web site
    WindowSize defaultWindowSize;
    WindowSize minimumWindowSize;
};

}  // namespace orvane
