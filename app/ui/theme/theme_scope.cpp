/*
 * Binds a theme to a widget and everything below it, and finds the theme that holds for a given
 * widget. A lookup walks up the parents through one shared table of hosts, then falls back to the
 * application's scope and last to a bare theme. Changes enter through setTheme and reach show,
 * directly or on each animation step; show updates the current theme, the application if asked to,
 * and then the listeners.
 */
#include "ui/theme/theme_scope.h"

#include "ui/theme/qt_theme.h"

#include <QHash>
#include <QVariantAnimation>
#include <QWidget>

namespace orvel {

namespace {

// Becomes null by itself when the scope is destroyed, so lookups then fall through to the bare
// theme.
QPointer<ThemeScope> applicationScope;

// The widgets that hold a scope. Every size hint and paint of a themed widget
// walks up to its scope; comparing pointers there instead of reading a named
// property at each level took a quarter of a search keystroke's layout.
QHash<const QWidget*, ThemeScope*>& scopeHosts()
{
    static QHash<const QWidget*, ThemeScope*> hosts;
    return hosts;
}

const OrvelTheme& bareTheme()
{
    static const OrvelTheme theme = [] {
        OrvelTheme t = buildTheme(Brightness::light);
        // Without colours, colorsOf throws for a widget that no scope covers, while its text
        // styles and brightness can still be read.
        t.colors.reset();
        return t;
    }();
    return theme;
}

} // namespace

ThemeScope::ThemeScope(QWidget* host, OrvelTheme theme)
    : QObject(host), _host(host), _from(theme), _target(theme), _current(std::move(theme))
{
    // A second scope on the same host replaces the first one's entry.
    scopeHosts().insert(host, this);
}

ThemeScope::~ThemeScope()
{
    // The host may be half destroyed here: only its address is used.
    auto found = scopeHosts().find(_host);
    // An older scope must not remove the entry of the one that replaced it.
    if (found != scopeHosts().end() && found.value() == this) {
        scopeHosts().erase(found);
    }
}

void ThemeScope::setTheme(const OrvelTheme& theme, bool animate)
{
    // The same target is not skipped while an animation runs, so a call with animate false can
    // still end the transition at once.
    if (theme == _target && (!_animation || _animation->state() != QAbstractAnimation::Running)) {
        return;
    }
    // Starting from what is shown now keeps an interrupted transition from jumping back.
    _from = _current;
    _target = theme;
    if (!animate) {
        if (_animation) {
            // Stopped first, or its next step would replace the target with a blend again.
            _animation->stop();
        }
        show(_target);
        return;
    }
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setDuration(animationMs);
        _animation->setEasingCurve(QEasingCurve::Linear);
        _animation->setStartValue(0.0);
        _animation->setEndValue(1.0);
        connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            const double t = value.toDouble();
            show(t >= 1.0 ? _target : _from.lerp(_target, t));
        });
        // If the last step already showed the target, show finds it equal and sends no second
        // signal.
        connect(_animation, &QVariantAnimation::finished, this, [this] { show(_target); });
    }
    // Qt ignores start on a running animation, so it is stopped to begin again from zero.
    _animation->stop();
    _animation->start();
}

void ThemeScope::setAppliesToApplication(bool applies)
{
    _appliesToApplication = applies;
    if (applies) {
        applicationScope = this;
        applyThemeToApplication(_current);
    } else if (applicationScope == this) {
        applicationScope = nullptr;
    }
}

void ThemeScope::show(const OrvelTheme& theme)
{
    if (theme == _current) {
        return;
    }
    // Set before the calls below, so that listeners asking for the theme get the new one.
    _current = theme;
    if (_appliesToApplication) {
        applyThemeToApplication(_current);
    }
    emit themeChanged();
}

ThemeScope* ThemeScope::find(const QWidget* widget)
{
    const QHash<const QWidget*, ThemeScope*>& hosts = scopeHosts();
    if (hosts.isEmpty()) {
        return nullptr;
    }
    // The nearest scope wins. A dialog with a parent is covered too, as the walk goes on past
    // window borders.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (ThemeScope* scope = hosts.value(w)) {
            return scope;
        }
    }
    return nullptr;
}

const OrvelTheme& ThemeScope::of(const QWidget* widget)
{
    if (ThemeScope* scope = find(widget)) {
        return scope->theme();
    }
    if (applicationScope) {
        return applicationScope->theme();
    }
    return bareTheme();
}

const OrvelColors& colorsOf(const OrvelTheme& theme)
{
    if (!theme.colors) {
        throw MissingThemeExtension("the theme carries no OrvelColors");
    }
    return *theme.colors;
}

const OrvelColors& OrvelThemeContext::colors(const QWidget* context)
{
    return colorsOf(ThemeScope::of(context));
}

const TextTheme& OrvelThemeContext::text(const QWidget* context)
{
    return ThemeScope::of(context).text;
}

bool OrvelThemeContext::isDark(const QWidget* context)
{
    return ThemeScope::of(context).isDark();
}

const DesktopPalette& DesktopThemeContext::desk(const OrvelTheme& theme)
{
    // Unlike colorsOf, this does not throw: a theme without a desktop palette gets the light one.
    return theme.desk ? *theme.desk : DesktopPalette::light();
}

const DesktopPalette& DesktopThemeContext::desk(const QWidget* context)
{
    return desk(ThemeScope::of(context));
}

} // namespace orvel
