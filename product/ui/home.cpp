#include "product/ui/home.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "frame/app/shell.h"
#include "frame/ui/theme/theme.h"
#include "product/logic/native_path.h"
#include "product/logic/di/convert_provider.h"
#include "product/logic/models/input_files.h"
#include "product/ui/results_view.h"

namespace pelloran {

using orvane::ColorRole;
using orvane::OrvaneTheme;

namespace {

QStringList localPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls()) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << pathFromUrl(url);
    return paths;
}

// A frame around the window while files are dragged over it; it lets every event through.
class DropHighlight final : public QWidget {
public:
    explicit DropHighlight(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const OrvaneTheme& theme = OrvaneTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = theme.color(ColorRole::primary);
        fill.setAlphaF(0.06f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 12, 12);
        painter.fillPath(path, fill);
        painter.setPen(QPen(theme.color(ColorRole::primary), 2, Qt::DashLine));
        painter.drawPath(path);
    }
};

}  // namespace

PelloranHome::PelloranHome(orvane::ProviderScope& scope, std::shared_ptr<FilePicker> picker, QWidget* parent)
    : QWidget(parent), scope_(scope) {
    // Painted as one opaque layer of its own, so a grab of it is a complete picture of the window.
    setObjectName(QStringLiteral("screenshot-root"));
    setAttribute(Qt::WA_StyledBackground);
    setAcceptDrops(true);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("homeBody"));
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    panel_ = new ControlPanel(scope, std::move(picker), body);
    row->addWidget(panel_);
    auto* divider = new QFrame(body);
    divider->setProperty("orvaneRole", "divider");
    divider->setFixedWidth(1);
    row->addWidget(divider);
    results_ = new ResultsArea(scope, body);
    row->addWidget(results_, 1);

    shell_ = new orvane::OrvaneShell(scope, body, this);
    connect(shell_, &orvane::OrvaneShell::messageSpaceChanged, results_, &ResultsArea::setBottomReserve);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(shell_);
    dropHighlight_ = new DropHighlight(this);
    connect(&scope.read(convertProvider), &ConvertController::changed, this, [this] {
        if (!pending_.empty()) addFinished();
    });
}

void PelloranHome::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), OrvaneTheme::current().color(ColorRole::surfaceContainerLowest));
}

bool PelloranHome::acceptsDrops() const {
    // Adding is closed while a batch runs, as for the add button.
    return scope_.read(convertProvider).state().phase != ConvertPhase::busy;
}

void PelloranHome::setDropHighlight(bool on) {
    dropHighlight_->setGeometry(rect());
    dropHighlight_->setVisible(on);
    if (on) dropHighlight_->raise();
}

void PelloranHome::dragEnterEvent(QDragEnterEvent* event) {
    if (!acceptsDrops() || localPaths(event->mimeData()).isEmpty()) return event->ignore();
    event->acceptProposedAction();
    setDropHighlight(true);
}

void PelloranHome::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlight(false);
    QWidget::dragLeaveEvent(event);
}

void PelloranHome::dropEvent(QDropEvent* event) {
    setDropHighlight(false);
    if (!acceptsDrops()) return event->ignore();
    const QStringList dropped = localPaths(event->mimeData());
    if (dropped.isEmpty()) return event->ignore();
    event->acceptProposedAction();
    addPaths(dropped);
}

void PelloranHome::addPaths(const QStringList& localPaths) {
    if (localPaths.isEmpty()) return;
    // A folder is read and its files recognised by content away from the interface thread: a
    // large tree must not freeze the window.
    const bool subfolders = scope_.read(convertProvider).state().includeSubfolders;
    QFuture<QStringList> files =
        QtConcurrent::run([localPaths, subfolders] { return collectDroppedFiles(localPaths, subfolders); });
    pending_.push_back(files);
    files.then(this, [this](const QStringList&) { addFinished(); });
}

// Takes the finished additions at the head of the queue, unless a batch runs: adding is closed
// then, as for the add button, and the queue waits for the batch's end.
void PelloranHome::addFinished() {
    ConvertController& controller = scope_.read(convertProvider);
    while (!pending_.empty() && pending_.front().isFinished() && controller.state().phase != ConvertPhase::busy) {
        const QStringList files = pending_.front().result();
        pending_.pop_front();
        if (!files.isEmpty()) controller.addFiles(files);
    }
}

}  // namespace pelloran
