#include "product/ui/home.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "frame/app/shell.h"
#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/icons.h"
#include "product/l10n/app_strings.h"
#include "product/logic/di/convert_provider.h"
#include "product/logic/models/input_files.h"
#include "product/logic/native_path.h"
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
    auto& controller = scope.read(convertProvider);
    connect(&controller, &ConvertController::changed, this, [this] {
        if (!pending_.empty()) addFinished();
    });
    // The batch has ended: a close that waited for it goes ahead, and so does one that was still
    // being asked about, as nothing is left to stop.
    connect(&controller, &ConvertController::batchFinished, this, [this] {
        const bool asked = closePrompt_ && closePrompt_->isVisible();
        if (!closeWhenIdle_ && !asked) return;
        if (closePrompt_) closePrompt_->close();
        QMetaObject::invokeMethod(window(), &QWidget::close, Qt::QueuedConnection);
    });
}

bool PelloranHome::event(QEvent* event) {
    // The window this screen lives in may close only once no batch runs: watch it.
    if ((event->type() == QEvent::Show || event->type() == QEvent::ParentChange) && window() != this &&
        watchedWindow_ != window()) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        window()->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool PelloranHome::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && event->type() == QEvent::Close &&
        scope_.read(convertProvider).state().phase == ConvertPhase::busy) {
        event->ignore();
        if (!closeWhenIdle_) askBeforeClosing();  // once stopping, the close waits for the batch
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PelloranHome::askBeforeClosing() {
    if (closePrompt_) {
        closePrompt_->raise();
        closePrompt_->activateWindow();
        return;
    }
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("closePrompt"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIconPixmap(
        orvane::materialIcon(orvane::MaterialIcon::stopCircle, OrvaneTheme::current().color(ColorRole::error), 40)
            .pixmap(QSize(40, 40), devicePixelRatioF()));
    box->setWindowTitle(window()->windowTitle());
    box->setText(s.quitQuestion);
    box->setInformativeText(s.quitDetail);
    QPushButton* stop = box->addButton(s.stopAndQuit, QMessageBox::DestructiveRole);
    stop->setObjectName(QStringLiteral("stopAndQuit"));
    stop->setProperty("orvaneRole", "tonalError");  // the choice that ends something, in its colours
    QPushButton* keep = box->addButton(s.keepConverting, QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepConverting"));
    // Going on is the safe answer: Enter and Escape both keep the batch running.
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* clicked) {
        if (clicked == stop) stopAndClose();
    });
    closePrompt_ = box;
    box->open();
}

void PelloranHome::stopAndClose() {
    ConvertController& controller = scope_.read(convertProvider);
    if (controller.state().phase != ConvertPhase::busy) {
        window()->close();
        return;
    }
    // The window stays until the files in progress have stopped, then closes, and the program
    // ends with it.
    closeWhenIdle_ = true;
    controller.cancel();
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
