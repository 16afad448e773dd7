#include "product/ui/control_panel.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "frame/app/shell.h"
#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/icons.h"
#include "frame/ui/widgets/switch.h"
#include "frame/ui/widgets/widgets.h"
#include "product/l10n/app_strings.h"
#include "product/logic/di/convert_provider.h"
#include "product/logic/models/formatting.h"
#include "product/logic/models/input_files.h"
#include "product/logic/native_path.h"

namespace pelloran {

using orvane::ColorRole;
using orvane::MaterialIcon;
using orvane::OrvaneTheme;

namespace {

constexpr int kFadeMs = 150;
constexpr int kQualityMin = 50;
constexpr int kQualityMax = 100;
constexpr int kHeaderIconSize = 18;

class NativeFilePicker final : public FilePicker {
public:
    QStringList pickFiles(QWidget* parent, const QList<FileTypeGroup>& groups) override {
        QStringList filters;
        for (const FileTypeGroup& group : groups) {
            QStringList patterns;
            for (const QString& e : group.extensions)
                patterns << (e == QLatin1String("*") ? e : QStringLiteral("*.") + e);
            filters << group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
        }
        // URLs keep the bytes of names that are not UTF-8 where the dialog passes them on; where
        // it decoded them already, the name is found again in its folder.
        QStringList chosen;
        for (const QUrl& url : QFileDialog::getOpenFileUrls(parent, QString(), QUrl::fromLocalFile(startFolder_),
                                                            filters.join(QStringLiteral(";;"))))
            if (url.isLocalFile()) chosen << QDir::toNativeSeparators(recoverNativePath(pathFromUrl(url)));
        if (!chosen.isEmpty()) startFolder_ = QFileInfo(displayPath(chosen.last())).absolutePath();
        return chosen;
    }

private:
    // The next dialog opens where the last one ended.
    // A missing Pictures folder would land in the name field as text: the home folder then.
    QString startFolder_ = [] {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        return QDir(pictures).exists() ? pictures : QDir::homePath();
    }();
};

// The rounded box around the privacy note: low surface container, outline-variant border.
class InfoBox final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        const OrvaneTheme& theme = OrvaneTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(path, theme.color(ColorRole::surfaceContainerLow));
        painter.setPen(QPen(theme.color(ColorRole::outlineVariant), 1));
        painter.drawPath(path);
    }
};

QToolButton* compactIconButton(QWidget* parent, const char* objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setProperty("orvaneRole", "icon");
    b->setFixedSize(32, 32);
    b->setIconSize(QSize(kHeaderIconSize, kHeaderIconSize));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);  // the focus ring shows for the keyboard, not after a click
    return b;
}

QLabel* subtitleLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    orvane::styleLabel(l, "bodySmall", "outline");
    return l;
}

// A weight above the type scale's: the application style sheet would override a plain font.
void setWeight(QLabel* label, int weight) { label->setStyleSheet(QStringLiteral("font-weight: %1;").arg(weight)); }

orvane::OrvaneShell* enclosingShell(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* shell = qobject_cast<orvane::OrvaneShell*>(p)) return shell;
    return nullptr;
}

}  // namespace

std::unique_ptr<FilePicker> FilePicker::native() { return std::make_unique<NativeFilePicker>(); }

QList<FileTypeGroup> imageFileGroups(const AppStrings& strings) {
    QList<FileTypeGroup> groups{{strings.allImages, allInputExtensions()}};
    for (const InputFormat& f : inputFormats()) groups.append({f.name, f.extensions});
    groups.append({strings.allFiles, {QStringLiteral("*")}});
    return groups;
}

QualitySlider::QualitySlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

QRect QualitySlider::handleRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void QualitySlider::mousePressEvent(QMouseEvent* event) {
    // A press on the groove jumps there (the nearest whole step), then drags as usual.
    if (event->button() == Qt::LeftButton && !handleRect().contains(event->position().toPoint())) {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
        const int handle = handleRect().width();
        const int x = qRound(event->position().x()) - groove.x() - handle / 2;
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, groove.width() - handle, opt.upsideDown));
    }
    QSlider::mousePressEvent(event);
}

ControlPanel::ControlPanel(orvane::ProviderScope& scope, std::shared_ptr<FilePicker> picker, QWidget* parent)
    : QWidget(parent), scope_(scope), picker_(std::move(picker)) {
    setObjectName(QStringLiteral("controlPanel"));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(8);

    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(2);
    addButton_ = compactIconButton(actions, "addButton");
    clearButton_ = compactIconButton(actions, "clearButton");
    actionRow->addWidget(addButton_);
    actionRow->addWidget(clearButton_);
    header_ = new orvane::OrvaneSectionHeader(QString(), actions, this);
    column->addWidget(header_);
    connect(addButton_, &QToolButton::clicked, this, &ControlPanel::addFiles);
    connect(clearButton_, &QToolButton::clicked, this, [this] { scope_.read(convertProvider).clearFiles(); });

    emptyText_ = new QLabel(this);
    emptyText_->setObjectName(QStringLiteral("emptyFiles"));
    emptyText_->setWordWrap(true);
    orvane::styleLabel(emptyText_, "bodyMedium", "outline");
    column->addWidget(emptyText_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("panelScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 4, 0, 4);
    inner->setSpacing(12);
    inner->addWidget(buildDirection(content));
    inner->addWidget(buildReverseOptions(content));
    inner->addWidget(buildSwitches(content));
    inner->addWidget(buildInfo(content));
    inner->addStretch(1);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    convertButton_ = new QPushButton(this);
    convertButton_->setObjectName(QStringLiteral("convertButton"));
    convertButton_->setProperty("orvaneRole", "filled");
    convertButton_->setIconSize(QSize(18, 18));
    convertButton_->setCursor(Qt::PointingHandCursor);
    convertButton_->setFocusPolicy(Qt::TabFocus);
    column->addWidget(convertButton_);
    connect(convertButton_, &QPushButton::clicked, this, &ControlPanel::convert);

    // The value bubble floats over the panel, above the slider's handle.
    bubble_ = new QLabel(this);
    bubble_->setObjectName(QStringLiteral("qualityBubble"));
    bubble_->setAlignment(Qt::AlignCenter);
    bubble_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bubble_->hide();
    auto* bubbleHide = new QTimer(this);
    bubbleHide->setSingleShot(true);
    bubbleHide->setInterval(700);
    connect(bubbleHide, &QTimer::timeout, bubble_, &QWidget::hide);
    connect(slider_, &QSlider::sliderPressed, this, [this, bubbleHide] {
        bubbleHide->stop();
        showBubble();
    });
    connect(slider_, &QSlider::sliderReleased, bubbleHide, qOverload<>(&QTimer::start));
    connect(slider_, &QSlider::valueChanged, this, [this, bubbleHide](int value) {
        scope_.read(convertProvider).setJpgQuality(value);
        showBubble();
        if (!slider_->isSliderDown()) bubbleHide->start();  // moved by the keyboard or a click
    });

    auto& controller = scope_.read(convertProvider);
    auto& strings = scope_.read(appStringsProvider);
    connect(&controller, &ConvertController::changed, this, &ControlPanel::rebuild);
    connect(&strings, &AppStringsSource::changed, this, &ControlPanel::rebuild);
    rebuild();
}

QWidget* ControlPanel::buildDirection(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    modeGroup_ = new QButtonGroup(box);
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    auto addChoice = [&](QRadioButton*& radio, QLabel*& subtitle, const char* name, int id) {
        radio = new QRadioButton(box);
        radio->setObjectName(QString::fromLatin1(name));
        radio->setCursor(Qt::PointingHandCursor);
        radio->setFocusPolicy(Qt::TabFocus);
        modeGroup_->addButton(radio, id);
        column->addWidget(radio);
        subtitle = subtitleLabel(box);
        subtitle->setContentsMargins(indent, 0, 0, 6);
        subtitle->setCursor(Qt::PointingHandCursor);
        subtitle->installEventFilter(this);  // a click on the subtitle chooses too
        column->addWidget(subtitle);
    };
    addChoice(toWebp_, toWebpSub_, "modeToWebp", int(ConvertMode::toWebp));
    addChoice(fromWebp_, fromWebpSub_, "modeFromWebp", int(ConvertMode::fromWebp));
    connect(modeGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            scope_.read(convertProvider)
                .setMode(id == int(ConvertMode::fromWebp) ? ConvertMode::fromWebp : ConvertMode::toWebp);
    });
    return box;
}

QWidget* ControlPanel::buildReverseOptions(QWidget* parent) {
    reverseOptions_ = new QWidget(parent);
    reverseOptions_->setObjectName(QStringLiteral("reverseOptions"));
    auto* column = new QVBoxLayout(reverseOptions_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    outputFormat_ = new QLabel(reverseOptions_);
    orvane::styleLabel(outputFormat_, "bodyMedium");
    setWeight(outputFormat_, 600);
    column->addWidget(outputFormat_);
    auto* formats = new QWidget(reverseOptions_);
    auto* row = new QHBoxLayout(formats);
    row->setContentsMargins(0, 0, 0, 0);
    formatGroup_ = new QButtonGroup(formats);
    png_ = new QRadioButton(formats);
    png_->setObjectName(QStringLiteral("formatPng"));
    jpg_ = new QRadioButton(formats);
    jpg_->setObjectName(QStringLiteral("formatJpg"));
    png_->setFocusPolicy(Qt::TabFocus);
    jpg_->setFocusPolicy(Qt::TabFocus);
    formatGroup_->addButton(png_, int(OutputFormat::png));
    formatGroup_->addButton(jpg_, int(OutputFormat::jpg));
    row->addWidget(png_, 1);
    row->addWidget(jpg_, 1);
    column->addWidget(formats);
    connect(formatGroup_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            scope_.read(convertProvider)
                .setFormat(id == int(OutputFormat::jpg) ? OutputFormat::jpg : OutputFormat::png);
    });

    quality_ = new QWidget(reverseOptions_);
    quality_->setObjectName(QStringLiteral("qualityOptions"));
    auto* q = new QVBoxLayout(quality_);
    q->setContentsMargins(0, 6, 0, 0);
    q->setSpacing(2);
    qualityLabel_ = new QLabel(quality_);
    qualityLabel_->setObjectName(QStringLiteral("qualityLabel"));
    orvane::styleLabel(qualityLabel_, "bodyMedium");
    setWeight(qualityLabel_, 600);
    q->addWidget(qualityLabel_);
    slider_ = new QualitySlider(quality_);
    slider_->setObjectName(QStringLiteral("qualitySlider"));
    slider_->setRange(kQualityMin, kQualityMax);
    slider_->setSingleStep(1);
    slider_->setPageStep(5);
    slider_->setCursor(Qt::PointingHandCursor);
    q->addWidget(slider_);
    column->addWidget(quality_);
    return reverseOptions_;
}

QWidget* ControlPanel::buildSwitches(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("switches"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    stripMetadata_ = new orvane::OrvaneSwitch(QString(), box);
    stripMetadata_->setObjectName(QStringLiteral("stripMetadata"));
    column->addWidget(stripMetadata_);
    includeSubfolders_ = new orvane::OrvaneSwitch(QString(), box);
    includeSubfolders_->setObjectName(QStringLiteral("includeSubfolders"));
    column->addWidget(includeSubfolders_);
    skipLarger_ = new orvane::OrvaneSwitch(QString(), box);
    skipLarger_->setObjectName(QStringLiteral("skipLarger"));
    column->addWidget(skipLarger_);
    skipLargerHint_ = subtitleLabel(box);
    skipLargerHint_->setObjectName(QStringLiteral("skipLargerHint"));
    skipLargerHint_->setContentsMargins(0, 0, 0, 4);
    column->addWidget(skipLargerHint_);
    keepDates_ = new orvane::OrvaneSwitch(QString(), box);
    keepDates_->setObjectName(QStringLiteral("keepDates"));
    column->addWidget(keepDates_);
    connect(stripMetadata_, &QAbstractButton::toggled, this,
            [this](bool on) { scope_.read(convertProvider).setStripMetadata(on); });
    connect(skipLarger_, &QAbstractButton::toggled, this,
            [this](bool on) { scope_.read(convertProvider).setSkipLarger(on); });
    connect(keepDates_, &QAbstractButton::toggled, this,
            [this](bool on) { scope_.read(convertProvider).setKeepDates(on); });
    connect(includeSubfolders_, &QAbstractButton::toggled, this,
            [this](bool on) { scope_.read(convertProvider).setIncludeSubfolders(on); });
    return box;
}

QWidget* ControlPanel::buildInfo(QWidget* parent) {
    auto* box = new InfoBox(parent);
    box->setObjectName(QStringLiteral("infoBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    info_ = subtitleLabel(box);
    info_->setObjectName(QStringLiteral("infoText"));
    layout->addWidget(info_);
    return box;
}

void ControlPanel::rebuild() {
    const ConvertState& st = scope_.read(convertProvider).state();
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    const bool notBusy = st.phase != ConvertPhase::busy;
    const bool hasFiles = !st.files.isEmpty();

    header_->setTitle(s.filesHeader);
    addButton_->setToolTip(s.addFiles);
    addButton_->setAccessibleName(s.addFiles);
    addButton_->setEnabled(notBusy);
    clearButton_->setToolTip(s.clearList);
    clearButton_->setAccessibleName(s.clearList);
    clearButton_->setEnabled(hasFiles && notBusy);
    emptyText_->setText(s.emptyFiles);
    emptyText_->setVisible(!hasFiles);

    {
        const QSignalBlocker block(modeGroup_);
        toWebp_->setText(s.modeToWebp);
        fromWebp_->setText(s.modeFromWebp);
        toWebp_->setAccessibleDescription(s.modeToWebpSub);
        fromWebp_->setAccessibleDescription(s.modeFromWebpSub);
        (st.mode == ConvertMode::fromWebp ? fromWebp_ : toWebp_)->setChecked(true);
    }
    toWebpSub_->setText(s.modeToWebpSub);
    fromWebpSub_->setText(s.modeFromWebpSub);

    outputFormat_->setText(s.outputFormat);
    {
        const QSignalBlocker block(formatGroup_);
        png_->setText(s.formatPng);
        jpg_->setText(s.formatJpg);
        (st.format == OutputFormat::jpg ? jpg_ : png_)->setChecked(true);
    }
    quality_->setVisible(st.format == OutputFormat::jpg);
    qualityLabel_->setText(s.jpgQuality + QStringLiteral(": ") + QString::number(st.jpgQuality));
    {
        // A stored quality outside the slider's range puts the handle at the nearer end.
        const QSignalBlocker block(slider_);
        slider_->setValue(std::clamp(st.jpgQuality, kQualityMin, kQualityMax));
    }
    slider_->setAccessibleName(s.jpgQuality);
    slider_->setEnabled(notBusy);
    if (!notBusy) bubble_->hide();

    {
        const QSignalBlocker blockStrip(stripMetadata_), blockFolders(includeSubfolders_), blockSkip(skipLarger_),
            blockDates(keepDates_);
        stripMetadata_->setText(s.stripMetadata);
        stripMetadata_->setChecked(st.stripMetadata);
        includeSubfolders_->setText(s.includeSubfolders);
        includeSubfolders_->setChecked(st.includeSubfolders);
        skipLarger_->setText(s.skipLarger);
        skipLarger_->setChecked(st.skipLarger);
        keepDates_->setText(s.keepDates);
        keepDates_->setChecked(st.keepDates);
    }
    skipLargerHint_->setText(s.skipLargerHint);

    info_->setText(st.stripMetadata ? s.infoTextNoExif : s.infoText);
    // While a batch runs the button stops it, in the same place and size; once pressed it waits
    // for the files in progress to stop.
    const bool cancelling = !notBusy && st.progress.cancelling;
    convertButton_->setText(notBusy ? s.convertButton(int(st.files.size())) : cancelling ? s.stopping : s.cancelButton);
    const char* role = notBusy ? "filled" : "tonalError";
    if (convertButton_->property("orvaneRole").toByteArray() != role) {
        convertButton_->setProperty("orvaneRole", role);
        convertButton_->style()->unpolish(convertButton_);
        convertButton_->style()->polish(convertButton_);
    }
    // Closing the button sends the focus elsewhere; it comes back when the batch ends.
    const bool convertEnabled = notBusy ? hasFiles : !cancelling;
    if (!convertEnabled && convertButton_->hasFocus()) refocusConvert_ = true;
    convertButton_->setEnabled(convertEnabled);
    if (convertEnabled && refocusConvert_) {
        refocusConvert_ = false;
        convertButton_->setFocus(Qt::OtherFocusReason);
    }
    revealReverseOptions(st.mode == ConvertMode::fromWebp);
    refreshIcons();
}

void ControlPanel::refreshIcons() {
    const OrvaneTheme& theme = OrvaneTheme::current();
    const QColor action = theme.color(ColorRole::onSurfaceVariant);
    addButton_->setIcon(orvane::materialIcon(MaterialIcon::addPhotoAlternate, action, kHeaderIconSize));
    clearButton_->setIcon(orvane::materialIcon(MaterialIcon::clearAll, action, kHeaderIconSize));
    const bool stops = convertButton_->property("orvaneRole").toByteArray() == "tonalError";
    QColor onButton = stops ? theme.color(ColorRole::onErrorContainer) : theme.color(ColorRole::onPrimary);
    if (!convertButton_->isEnabled()) {
        onButton = theme.color(ColorRole::onSurface);
        onButton.setAlphaF(0.38f);
    }
    convertButton_->setIcon(
        orvane::materialIcon(stops ? MaterialIcon::stopCircle : MaterialIcon::swapHoriz, onButton, 18));
    bubble_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 3px 8px; "
                                          "font-weight: 600; font-size: 12px; }")
                               .arg(theme.color(ColorRole::primary).name(), theme.color(ColorRole::onPrimary).name()));
}

void ControlPanel::revealReverseOptions(bool show) {
    const auto running = findChildren<QPropertyAnimation*>(QStringLiteral("revealFade"), Qt::FindDirectChildrenOnly);
    const bool fading = std::any_of(running.begin(), running.end(),
                                    [](QPropertyAnimation* a) { return a->state() == QAbstractAnimation::Running; });
    if (show == reverseShown_ && (fading || reverseOptions_->isHidden() != show)) return;
    reverseShown_ = show;
    for (auto* a : running) a->stop();
    if (!isVisible()) {
        reverseOptions_->setGraphicsEffect(nullptr);
        reverseOptions_->setVisible(show);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(reverseOptions_->graphicsEffect());
    const double from = effect ? effect->opacity() : (reverseOptions_->isHidden() ? 0.0 : 1.0);
    if (!effect) {
        effect = new QGraphicsOpacityEffect(reverseOptions_);
        reverseOptions_->setGraphicsEffect(effect);
    }
    effect->setOpacity(from);
    if (show) reverseOptions_->show();
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setObjectName(QStringLiteral("revealFade"));
    fade->setDuration(kFadeMs);
    fade->setStartValue(from);
    fade->setEndValue(show ? 1.0 : 0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, show] {
        if (show != reverseShown_) return;
        if (!show) reverseOptions_->hide();
        reverseOptions_->setGraphicsEffect(nullptr);  // painting without the effect is cheaper and sharper
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ControlPanel::showBubble() {
    if (!slider_->isVisible() || !slider_->isEnabled()) return;
    bubble_->setText(QString::number(slider_->value()));
    bubble_->adjustSize();
    bubble_->setMinimumWidth(bubble_->height());
    const QRect handle = slider_->handleRect();
    const QPoint top = slider_->mapTo(this, QPoint(handle.center().x(), handle.top()));
    bubble_->move(top.x() - bubble_->width() / 2, top.y() - bubble_->height() - 4);
    bubble_->raise();
    bubble_->show();
}

void ControlPanel::addFiles() {
    auto& controller = scope_.read(convertProvider);
    if (controller.state().phase == ConvertPhase::busy) return;
    const QStringList paths = picker_->pickFiles(window(), imageFileGroups(*scope_.read(appStringsProvider).value()));
    if (paths.isEmpty()) return;
    controller.addFiles(paths);
}

void ControlPanel::convert() {
    auto& controller = scope_.read(convertProvider);
    if (controller.state().phase == ConvertPhase::busy) {
        controller.cancel();
        return;
    }
    // The texts and the message area of now: the message speaks the language the batch began in.
    const AppStrings* strings = scope_.read(appStringsProvider).value();
    QPointer<orvane::OrvaneShell> area = enclosingShell(this);
    const int total = int(controller.state().files.size());
    controller.apply().then(this, [strings, area, total](ApplyResult r) {
        const int ended = r.converted + r.failed + r.skipped + r.cancelled;
        if (!area || total == 0) return;
        if (r.cancelled > 0 || ended < total) {
            // Stopped: the files in progress and those not reached were not converted.
            area->showMessage(strings->stoppedNote(r.converted, total));
            return;
        }
        // Every file that was not converted counts as failed, a skipped one too.
        const int notConverted = r.failed + r.skipped;
        area->showMessage(notConverted != 0 ? strings->failedNote(notConverted) : strings->doneNote(r.converted));
    });
}

void ControlPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) refreshIcons();
    QWidget::changeEvent(event);
}

bool ControlPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == toWebpSub_) toWebp_->click();
        if (watched == fromWebpSub_) fromWebp_->click();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelloran
