#pragma once
// The settings-style rows of the settings screen, the tour, the cloud backup
// and the signing screens: a painted line icon, the switch, an outlined group
// of rows with an optional heading, and the row itself (icon, title, optional
// subtitle, value, status dot, trailing control, action button or tap
// action). Texts are set in "MarkupInter" and coloured from the desktop
// palette when built; a screen builds them again on a change of language or
// theme.
#include "ui/kit/desktop_icon.h"
#include "ui/kit/kit_icon.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QVBoxLayout;

namespace orvel {

using SettingsGlyph = std::variant<DesktopIcon, KitIcon>;

class SettingsIconView : public QWidget {
    Q_OBJECT
public:
    // forward turns a back chevron or arrow to point the reading way.
    SettingsIconView(SettingsGlyph glyph, int size, QColor color, bool forward = false, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsGlyph _glyph;
    QColor _color;
    bool _forward;
};

// A two-state switch, 40 by 22, in the accent colour when on.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(bool on, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// What a settings row shows and does.
struct SettingsRowContent {
    SettingsGlyph icon = DesktopIcon::sliders;
    QString title;
    QString subtitle;
    QString value;
    std::optional<QColor> dot;
    // Ends the row (a switch or a segmented selector); the row takes it over.
    QWidget* trailing = nullptr;
    // With a label, an outlined button runs onTap and the row itself is not tappable.
    QString actionLabel;
    std::function<void()> onTap;
};

class SettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumHeight = 58;

    SettingsRow(SettingsRowContent spec, QWidget* parent = nullptr);

    bool tappable() const { return _tappable; }
    QString title() const { return _spec.title; }
    QString subtitle() const { return _spec.subtitle; }
    // Replaces the subtitle in place (a value read after the row was built).
    void setSubtitle(const QString& subtitle);
    // Title, value and subtitle joined by ", ", empty parts left out.
    QString accessibleText() const;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SettingsRowContent _spec;
    QLabel* _subtitle = nullptr;
    bool _tappable = false;
};

// A heading (shown in capitals) over a rounded, outlined box of rows with
// one-pixel dividers between them.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& heading = {}, QWidget* parent = nullptr);
    // Adds a row (any widget) at the end of the box.
    void add(QWidget* row);

private:
    QWidget* _box;
    QVBoxLayout* _rows;
};

// The colours and the face of the settings texts.
QFont settingsFont(double size, bool bold, const QString& text);
QLabel* settingsLabel(const QString& text, double size, bool bold, const QColor& color, QWidget* parent = nullptr);

} // namespace orvel
