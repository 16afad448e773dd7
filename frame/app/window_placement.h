// Where the window opens: its wanted size, shrunk where the screen's free area is smaller (a
// laptop at 150 or 200 % scale has far fewer logical pixels than the default size), centred.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace orvane {

struct WindowPlacement {
    QRect frame;        // the outer rectangle, title bar and borders included
    QRect client;       // the content area inside it
    QSize minimumSize;  // of the content area
};

// `available`: the screen's free area in logical pixels; `margins`: the frame around the content.
// The frame lies inside `available` whenever the available area can hold it at all.
WindowPlacement placeWindow(QSize wanted, QSize minimum, const QRect& available, const QMargins& margins);

// A frame for a window not yet shown, whose real frame the system has not told yet: a title bar
// and thin borders as desktop systems draw them, in logical pixels.
inline constexpr QMargins kEstimatedFrameMargins{8, 32, 8, 8};

}  // namespace orvane
