#include "frame/app/window_placement.h"

#include <algorithm>

namespace orvane {

WindowPlacement placeWindow(QSize wanted, QSize minimum, const QRect& available, const QMargins& margins) {
    const QSize room(std::max(1, available.width() - margins.left() - margins.right()),
                     std::max(1, available.height() - margins.top() - margins.bottom()));
    WindowPlacement p;
    p.minimumSize = minimum.boundedTo(room);
    const QSize client = wanted.boundedTo(room).expandedTo(p.minimumSize);
    const QSize outer = client.grownBy(margins);
    const QPoint topLeft(std::max(available.left(), available.left() + (available.width() - outer.width()) / 2),
                         std::max(available.top(), available.top() + (available.height() - outer.height()) / 2));
    p.frame = QRect(topLeft, outer);
    p.client = QRect(topLeft + QPoint(margins.left(), margins.top()), client);
    return p;
}

}  // namespace orvane
