// The immutable identity of the product the frame is running: window title, header, footer,
// settings folder name.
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

// The product this build of the frame belongs to.
inline const AppSpec kAppSpec{
    QStringLiteral("pelloran"),
    QStringLiteral("Pelloran"),
    QStringLiteral("0.1.0"),
    QStringLiteral("Orvane"),
    QStringLiteral("https://orvane.app"),
    {1100, 760},
    {680, 480},
};

}  // namespace orvane
