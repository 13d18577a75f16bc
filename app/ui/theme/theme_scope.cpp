#include "ui/theme/theme_scope.h"

#include "ui/theme/qt_theme.h"

#include <QVariantAnimation>
#include <QWidget>

namespace orvel {

namespace {

const char* const scopeProperty = "orvelThemeScope";
QPointer<ThemeScope> applicationScope;

const OrvelTheme& bareTheme()
{
    static const OrvelTheme theme = [] {
        OrvelTheme t = buildTheme(Brightness::light);
        t.colors.reset();
        return t;
    }();
    return theme;
}

} // namespace

ThemeScope::ThemeScope(QWidget* host, OrvelTheme theme)
    : QObject(host), _from(theme), _target(theme), _current(std::move(theme))
{
    host->setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

ThemeScope::~ThemeScope()
{
    if (auto* host = qobject_cast<QWidget*>(parent())) {
        host->setProperty(scopeProperty, QVariant());
    }
}

void ThemeScope::setTheme(const OrvelTheme& theme, bool animate)
{
    if (theme == _target && (!_animation || _animation->state() != QAbstractAnimation::Running)) {
        return;
    }
    _from = _current;
    _target = theme;
    if (!animate) {
        if (_animation) {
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
        connect(_animation, &QVariantAnimation::finished, this, [this] { show(_target); });
    }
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
    _current = theme;
    if (_appliesToApplication) {
        applyThemeToApplication(_current);
    }
    emit themeChanged();
}

ThemeScope* ThemeScope::find(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant v = w->property(scopeProperty);
        if (v.isValid()) {
            if (auto* scope = qobject_cast<ThemeScope*>(v.value<QObject*>())) {
                return scope;
            }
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
    return theme.desk ? *theme.desk : DesktopPalette::light();
}

const DesktopPalette& DesktopThemeContext::desk(const QWidget* context)
{
    return desk(ThemeScope::of(context));
}

} // namespace orvel
