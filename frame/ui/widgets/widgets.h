// Small shared screen parts of the frame.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "frame/ui/widgets/icons.h"

namespace orvane {

// Marks a label with a text colour and a type-scale step that the theme's style sheet defines
// (colour roles: outline, primary, error, onSurfaceVariant; types: labelSmall ... titleLarge).
void styleLabel(QLabel* label, const char* type, const char* textColor = nullptr);

// A one-line label that cuts its text with an ellipsis instead of growing.
class OrvaneElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit OrvaneElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The maker's mark: a rounded square in a primary-to-tertiary gradient with a capital O.
class OrvaneLogo final : public QWidget {
    Q_OBJECT
public:
    explicit OrvaneLogo(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int size_ = 26;
};

// A section title in upper case, followed by the caller's controls.
class OrvaneSectionHeader final : public QWidget {
    Q_OBJECT
public:
    OrvaneSectionHeader(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;

private:
    OrvaneElidedLabel* title_ = nullptr;
};

// A centred icon, title and message for a view with nothing to show yet.
class OrvaneEmptyState final : public QWidget {
    Q_OBJECT
public:
    OrvaneEmptyState(MaterialIcon icon, const QString& title, const QString& message, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& message);
    QString title() const { return title_->text(); }
    QString message() const { return message_->text(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();

    MaterialIcon icon_;
    QLabel* iconLabel_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace orvane
