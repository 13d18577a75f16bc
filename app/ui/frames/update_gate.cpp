/*
 * Asks the backend whether an update is required and covers the child for as long as _requirement
 * holds a value. The first frame starts the first check and later activations start more, with
 * _checking keeping them from overlapping. In check() the order is fixed: unsaved work is settled,
 * the requirement is stored, and then the cover is rebuilt from it. The screen on the cover gets
 * only the optional store address and opens it through a static coroutine that reports the outcome
 * by a signal.
 */
#include "ui/frames/update_gate.h"

#include "core/async_tasks.h"
#include "core/plugin_registry.h"
#include "core/scope_exit.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/legal_service.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/frames/unsaved_work.h"
#include "ui/kit/after_first_frame.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/theme_scope.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvel {

namespace {

class UpdateIcon : public QWidget {
public:
    UpdateIcon(QColor color, QWidget* parent) : QWidget(parent), _color(std::move(color))
    {
        setFixedSize(56, 56);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(painter, KitIcon::refresh, rect(), _color);
    }

private:
    QColor _color;
};

// The page behind the screen: opaque, taking every click and key.
class UpdateLayer : public QWidget {
public:
    explicit UpdateLayer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("updateLayer"));
        setAutoFillBackground(false);
        // Lets the layer itself take the keyboard focus, so that keys arrive at the empty handler
        // below.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up at each paint, so a repaint after a theme change shows the new
        // one.
        painter.fillRect(rect(), colorsOf(ThemeScope::of(this)).background);
    }
    // The back key and every other key stop here: the screen cannot be left.
    void keyPressEvent(QKeyEvent*) override {}
};

} // namespace

UpdateRequiredScreen::UpdateRequiredScreen(std::optional<QUrl> storeUrl, QWidget* parent)
    : QWidget(parent), _storeUrl(std::move(storeUrl))
{
    setObjectName(QStringLiteral("UpdateRequiredScreen"));
    const OrvelTheme& theme = ThemeScope::of(this);
    const OrvelColors& colors = colorsOf(theme);
    const AppLocalizations& l10n = *catalogueOf(this);
    // At most 420 wide; the window is never narrower, and a fixed width lets
    // the wrapped texts take the height they need.
    setFixedWidth(420);
    auto* layout = kit::column(this, {24, 24, 24, 24}, 14);
    layout->addWidget(new UpdateIcon(colors.accent, this), 0, Qt::AlignHCenter);
    const QString titleText = l10n.growthUpdateRequiredTitle();
    auto* title = new PlainLabel(titleText, this);
    title->setObjectName(QStringLiteral("updateTitle"));
    title->setFont(kit::fontOf(theme.text.headlineSmall, titleText));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* body = new PlainLabel(l10n.growthUpdateRequiredBody(), this);
    body->setObjectName(QStringLiteral("updateBody"));
    body->setFont(kit::fontOf(theme.text.bodyMedium, body->text()));
    body->setAlignment(Qt::AlignHCenter);
    body->setWordWrap(true);
    layout->addWidget(body);
    layout->addSpacing(8);
    auto* open = new QPushButton(kit::asWritten(l10n.updateOpenWebsite() + QStringLiteral("  ↗")), this);
    open->setObjectName(QStringLiteral("update-open-website"));
    open->setProperty("orvelButton", QStringLiteral("filled"));
    open->setMinimumHeight(44);
    open->setCursor(Qt::PointingHandCursor);
    open->setDefault(true);
    QPointer<UpdateRequiredScreen> self(this);
    connect(open, &QPushButton::clicked, this,
            [self] { unawaited(openStore(self), QStringLiteral("UpdateRequiredScreen.openStore")); });
    layout->addWidget(open);
}

// The backend's address comes first, then the legal service's download page; without an app scope
// the result is empty. The address is not checked here: openStore() does that before it opens
// anything.
QString UpdateRequiredScreen::storeAddress() const
{
    if (_storeUrl) {
        return _storeUrl->toString();
    }
    if (AppScope::find(this)) {
        return AppScope::of(this).legal()->downloadPageUrl();
    }
    return QString();
}

QCoro::Task<void> UpdateRequiredScreen::openStore(QPointer<UpdateRequiredScreen> self)
{
    // The scope is tested first because the services are fetched through it. On this early return
    // storeOpened() is not emitted.
    if (!self || !AppScope::find(self)) {
        co_return;
    }
    bool opened = false;
    try {
        AppServices& services = AppScope::of(self);
        const QString address = self->storeAddress();
        PluginRegistry* plugins = services.plugins();
        auto* launcher = plugins ? plugins->pluginAs<UrlLauncherPlugin>(QString::fromLatin1(UrlLauncherPlugin::channel))
                                 : nullptr;
        // The backend's answer decides the address: only the maker's own https pages open.
        opened = services.legal()->isOrvelUrl(address) && launcher && launcher->openUrl(QUrl(address));
    } catch (...) {
        // An exception ends like a refusal, with the notice and storeOpened(false); no error
        // dialog is shown.
        opened = false;
    }
    if (!self) {
        co_return;
    }
    if (!opened) {
        showSnack(self.data(), catalogueOf(self)->growthStoreOpenFailed());
    }
    emit self->storeOpened(opened);
}

UpdateGate::UpdateGate(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("UpdateGate"));
    auto* layout = kit::column(this, {}, 0);
    layout->addWidget(child);
    // A stored requirement is the only condition for the layer. The string repeats the object name
    // of the screen's button, so the two have to change together.
    _cover = new GateCover(this, child, [this] { return _requirement.has_value(); }, [this] { return buildLayer(); },
                           QStringLiteral("update-open-website"));
    // The window's first activation comes with its first frame, not from a
    // return to the application: the check after that frame answers for it.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && _checkedOnce) {
            unawaited(check(), QStringLiteral("UpdateGate.check"));
        }
    });
}

void UpdateGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Later show events, after the gate was hidden, start nothing.
    if (_started) {
        return;
    }
    _started = true;
    QPointer<UpdateGate> self(this);
    afterFirstFrame(this, [self] {
        if (self) {
            // Set before check() runs; from here on an activation may ask again, and one that
            // comes during this check ends at its _checking test.
            self->_checkedOnce = true;
            unawaited(self->check(), QStringLiteral("UpdateGate.check"));
        }
    });
}

QCoro::Task<void> UpdateGate::check()
{
    QPointer<UpdateGate> self(this);
    // Neither signal is emitted on this return, so a caller cannot count on checked() after each
    // call.
    if (_checking || !AppScope::find(this)) {
        co_return;
    }
    _checking = true;
    // Clears the flag on every way out, an exception included. Until then it also covers the wait
    // for the unsaved work, so activations during those questions do not ask the backend again.
    auto clear = onScopeExit([self] {
        if (self) {
            self->_checking = false;
        }
    });
    const QString base = AppScope::of(this).backendUrl();
    auto asking = UpdateService::checkRequirement(base);
    const UpdateCheck answer = co_await asking;
    // The gate may have been destroyed during the wait, so from here on members are reached
    // through self.
    if (!self) {
        co_return;
    }
    // An unanswered check changes nothing, and neither does an answer without a requirement when
    // none was stored. An answer without one while one is stored takes the screen away; an answer
    // with one stores it and rebuilds the screen.
    if (answer.answered && (answer.requirement || self->_requirement)) {
        // Only the step from no requirement to one asks the questions; once the screen is up, the
        // editors beneath it are already covered.
        if (answer.requirement && !self->_requirement) {
            // Unsaved edits get their question while the screens can still be reached.
            auto settling = UnsavedWork::settleAll();
            co_await settling;
            if (!self) {
                co_return;
            }
        }
        self->_requirement = answer.requirement;
        self->_cover->rebuild();
        emit self->changed();
    }
    // Also emitted when the backend did not answer, unlike changed().
    emit self->checked();
}

QWidget* UpdateGate::buildLayer()
{
    auto* layer = new UpdateLayer(this);
    fillGateCover(layer, 0, [&](QWidget* centre, QVBoxLayout* column) {
        // Reads _requirement without a test and so relies on the cover building a layer only while
        // its condition holds.
        auto* screen = new UpdateRequiredScreen(_requirement->storeUrl, centre);
        // Centred by stretches, not by alignment: an aligned item would keep the
        // height of its size hint and cut the wrapped body short.
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(screen);
        row->addStretch(1);
        column->addLayout(row);
    });
    return layer;
}

} // namespace orvel
