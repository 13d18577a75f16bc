#pragma once
// Where views find the current theme. A ThemeScope sits on a host widget (the
// root view) and holds the theme that the widgets below it use; a theme
// change can be animated, in which case the scope passes through
// interpolated themes. The scope that applies itself to the application also
// sets the Qt palette, style sheet and default font, and answers for widgets
// that are not (yet) below any scope.
#include "core/programming_error.h"
#include "ui/theme/orvel_theme.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QVariantAnimation;
class QWidget;

namespace orvel {

class ThemeScope : public QObject {
    Q_OBJECT
public:
    static constexpr int animationMs = 200;

    // The scope becomes a child of host and is found from every widget below it.
    explicit ThemeScope(QWidget* host, OrvelTheme theme = buildTheme(Brightness::light));
    ~ThemeScope() override;

    const OrvelTheme& theme() const { return _current; }
    const OrvelTheme& target() const { return _target; }

    // Switches to theme; animated over 200 ms (linear) when animate is set
    // and the target differs from the current theme.
    void setTheme(const OrvelTheme& theme, bool animate);

    // Makes this the application's scope: it then sets the application's
    // palette, style sheet and font on every change.
    void setAppliesToApplication(bool applies);

    static ThemeScope* find(const QWidget* widget);
    // The theme for widget: its nearest scope's, else the application scope's,
    // else a light theme without extensions.
    static const OrvelTheme& of(const QWidget* widget);

signals:
    void themeChanged();

private:
    void show(const OrvelTheme& theme);

    const QWidget* _host;
    OrvelTheme _from;
    OrvelTheme _target;
    OrvelTheme _current;
    QVariantAnimation* _animation = nullptr;
    bool _appliesToApplication = false;
};

class MissingThemeExtension : public ProgrammingError {
public:
    explicit MissingThemeExtension(const char* what) : ProgrammingError(QString::fromUtf8(what)) {}

    void raise() const override { throw *this; }
    MissingThemeExtension* clone() const override { return new MissingThemeExtension(*this); }
};

// Theme lookups of a view. colors fails with MissingThemeExtension when the
// theme carries no colour set: every theme the system builds has one.
struct OrvelThemeContext {
    static const OrvelColors& colors(const QWidget* context);
    static const TextTheme& text(const QWidget* context);
    static bool isDark(const QWidget* context);
};

struct DesktopThemeContext {
    // The theme's palette, else the light palette.
    static const DesktopPalette& desk(const QWidget* context);
    static const DesktopPalette& desk(const OrvelTheme& theme);
};

const OrvelColors& colorsOf(const OrvelTheme& theme);

} // namespace orvel
