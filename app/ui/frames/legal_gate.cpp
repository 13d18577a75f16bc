/*
 * Compares the accepted version of the terms with the required one and covers the child with a
 * card while acceptance is due. evaluate() turns the stored state into _needs, _required and
 * _hadAccepted, and the cover is then rebuilt through the callbacks it got in the constructor. The
 * first show evaluates at once; check() evaluates before and after its fetch; accept() stores the
 * version and clears _needs itself. The card holds no acceptance state, only the addresses and a
 * callback. The coroutines keep a QPointer, because the gate or card may be destroyed while they
 * wait.
 */
#include "ui/frames/legal_gate.h"

#include "core/app_exception.h"
#include "core/async_tasks.h"
#include "core/plugin_registry.h"
#include "core/scope_exit.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/platform/legal_service.h"
#include "services/plugins/url_launcher_plugin.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/after_first_frame.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/desktop_icon.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/theme_scope.h"

#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

class LegalIcon : public QWidget {
public:
    LegalIcon(DesktopIcon icon, int size, QColor color, QWidget* parent)
        : QWidget(parent), _icon(icon), _color(std::move(color))
    {
        setFixedSize(size, size);
        // Clicks on the icon go to the widget beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintDesktopIcon(painter, _icon, rect(), _color);
    }

private:
    DesktopIcon _icon;
    QColor _color;
};

// The barrier: black at 54 %, taking every click that misses the card.
class LegalBarrier : public QWidget {
public:
    explicit LegalBarrier(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("legalLayer"));
        // Without a system background the child stays visible through the half-transparent fill.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // An alpha of 138 out of 255 is 0.541.
        painter.fillRect(rect(), QColor(0, 0, 0, 138));
    }
};

QPushButton* legalLinkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(kit::asWritten(text), parent);
    button->setProperty("orvelButton", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LegalCard::LegalCard(bool firstAcceptance, QString privacyUrl, QString termsUrl, std::function<void()> onAccept,
                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("LegalCard"));
    const OrvelTheme& theme = ThemeScope::of(this);
    const OrvelColors& colors = colorsOf(theme);
    const AppLocalizations& l10n = *catalogueOf(this);
    setMaximumWidth(420);
    // A plain QWidget subclass paints its style sheet background only with this attribute. The
    // rule below selects by object name, so the background and the radius do not spread to the
    // card's children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#LegalCard { background: %1; border-radius: 16px; }").arg(colors.surface.name(QColor::HexArgb)));
    auto* layout = kit::column(this, {28, 28, 28, 24}, 12);
    layout->addWidget(new LegalIcon(DesktopIcon::policy, 40, colors.accent, this));
    const QString titleText = firstAcceptance ? l10n.legalTitleFirst() : l10n.legalTitleUpdated();
    // A kit label: it breaks a compound word wider than the card ("Datenschutzerklärung"
    // in a large face) where a wrapping QLabel cuts it at the card's edge.
    // Its lines are at least the face's own height apart: the headline's tight
    // spacing would cut the descenders of the last line ("Nutzungsbedingungen").
    const auto titleStyle = [](const QWidget* context) {
        TextStyle style = ThemeScope::of(context).text.headlineSmall;
        const auto* label = qobject_cast<const KitLabel*>(context);
        // The face's height as a multiple of its size, the unit of lineHeight. A face 36 high at
        // size 24 gives 1.5: a line height of 1.3 is raised to 1.5, and one of 1.6 stays. If the
        // context is not a KitLabel, the font is chosen for an empty text.
        const double natural =
            QFontMetricsF(kit::fontOf(style, label ? label->text() : QString())).height() / style.size;
        style.lineHeight = std::max(style.lineHeight, natural);
        return style;
    };
    auto* title = new KitLabel(titleText, titleStyle, titleLines, Qt::AlignLeading | Qt::AlignTop, this);
    title->setObjectName(QStringLiteral("legalTitle"));
    layout->addWidget(title);
    auto* body = new PlainLabel(l10n.legalBody(), this);
    body->setObjectName(QStringLiteral("legalBody"));
    body->setFont(kit::fontOf(theme.text.bodyMedium, body->text()));
    body->setWordWrap(true);
    layout->addWidget(body);
    QPointer<LegalCard> self(this);
    auto* privacy = legalLinkButton(l10n.legalReadPrivacy() + QStringLiteral("  ↗"), this);
    privacy->setObjectName(QStringLiteral("legal-read-privacy"));
    connect(privacy, &QPushButton::clicked, this,
            [self, privacyUrl] { unawaited(open(self, privacyUrl), QStringLiteral("LegalCard.open")); });
    layout->addWidget(privacy, 0, Qt::AlignLeading);
    auto* terms = legalLinkButton(l10n.legalReadTerms() + QStringLiteral("  ↗"), this);
    terms->setObjectName(QStringLiteral("legal-read-terms"));
    connect(terms, &QPushButton::clicked, this,
            [self, termsUrl] { unawaited(open(self, termsUrl), QStringLiteral("LegalCard.open")); });
    layout->addWidget(terms, 0, Qt::AlignLeading);
    layout->addSpacing(8);
    auto* accept = new QPushButton(kit::asWritten(QStringLiteral("✓  ") + l10n.legalAccept()), this);
    accept->setObjectName(QStringLiteral("legal-accept"));
    accept->setProperty("orvelButton", QStringLiteral("filled"));
    accept->setMinimumHeight(44);
    accept->setDefault(true);
    connect(accept, &QPushButton::clicked, this, [onAccept] { onAccept(); });
    layout->addWidget(accept);
}

// Static, with its arguments by value: the coroutine keeps its own copies of the pointer and the
// address, so it needs neither the card nor the click's lambda to outlive a wait.
QCoro::Task<void> LegalCard::open(QPointer<LegalCard> self, QString address)
{
    if (!self) {
        co_return;
    }
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block.
    std::exception_ptr error;
    bool opened = false;
    try {
        AppServices& services = AppScope::of(self);
        PluginRegistry* plugins = services.plugins();
        auto* launcher = plugins ? plugins->pluginAs<UrlLauncherPlugin>(QString::fromLatin1(UrlLauncherPlugin::channel))
                                 : nullptr;
        // Only the maker's own pages open from here.
        opened = services.legal()->isOrvelUrl(address) && launcher && launcher->openUrl(QUrl(address));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || opened) {
        co_return;
    }
    if (error) {
        auto reporting = showErrorDialog(self.data(), error);
        co_await std::move(reporting);
        co_return;
    }
    // No browser here: the card is the first screen, so the address is
    // offered to open elsewhere instead of a dead link.
    const QString message = catalogueOf(self)->growthSupportOpenFailed();
    auto telling = showPageNotOpened(self.data(), message, address);
    co_await std::move(telling);
}

// The default clock is monotonic, so setting the system time neither hastens nor delays the next
// check.
LegalGate::LegalGate(QWidget* child, QWidget* parent)
    : QWidget(parent), _child(child), _clock([] { return QDeadlineTimer::current().deadline(); })
{
    setObjectName(QStringLiteral("LegalGate"));
    auto* layout = kit::column(this, {}, 0);
    layout->addWidget(child);
    // The cover asks the first callback whether a layer is due and gets it from the second. The
    // string is the accept button's object name, so the two have to change together.
    _cover = new GateCover(this, child, [this] { return _needs; }, [this] { return buildLayer(); },
                           QStringLiteral("legal-accept"));
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            resumed();
        }
    });
}

LegalService* LegalGate::legal() const
{
    // Null when no app scope is found; check() and evaluate() then do nothing.
    return AppScope::find(this) ? AppScope::of(this).legal() : nullptr;
}

void LegalGate::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again each time the gate is hidden and shown; only the first one starts the
    // checks.
    if (_started) {
        return;
    }
    _started = true;
    // What is stored decides the first frame; the fetch waits until after it.
    evaluate();
    QPointer<LegalGate> self(this);
    afterFirstFrame(this, [self] {
        if (self) {
            unawaited(self->check(), QStringLiteral("LegalGate.check"));
        }
    });
}

void LegalGate::resumed()
{
    // The window's first activation comes with its first frame, not from a
    // return to the application: the check after that frame answers for it.
    if (!_lastCheck || _clock() - *_lastCheck < recheckAfterMs) {
        return;
    }
    unawaited(check(), QStringLiteral("LegalGate.check"));
}

QCoro::Task<void> LegalGate::check()
{
    QPointer<LegalGate> self(this);
    LegalService* service = legal();
    if (_checking || !service) {
        co_return;
    }
    _checking = true;
    // Clears the flag on every way out, also when refresh() throws; otherwise no later check could
    // start. The gate may be gone by then, hence the test.
    auto clear = onScopeExit([self] {
        if (self) {
            self->_checking = false;
        }
    });
    // Brings the card in line with what is stored before the wait for the fetch.
    evaluate();
    // The time is taken before the fetch, so a failed one counts too and resumed() waits the full
    // hour before it asks again.
    _lastCheck = _clock();
    co_await service->refresh();
    if (self) {
        self->evaluate();
        emit self->checked();
    }
}

void LegalGate::evaluate()
{
    LegalService* service = legal();
    if (!service) {
        return;
    }
    const std::optional<QString> accepted = service->acceptedVersion();
    const QString required = service->requiredVersion();
    // The versions are compared as text: with "b" required, "a" needs the card while "b" and "c"
    // do not. A missing acceptance needs it whatever is required.
    const bool needs = !accepted || *accepted < required;
    const bool hadAccepted = accepted.has_value();
    // Without this return each check would replace a card the user may be reading. A new required
    // version still rebuilds it, since that is the version accept() stores, and so does a change
    // of _hadAccepted, which picks the title. The layer test catches a cover that does not match
    // the state.
    if (needs == _needs && required == _required && hadAccepted == _hadAccepted && (layer() != nullptr) == needs) {
        return;
    }
    // The state is set before the rebuild because the cover's callbacks read it.
    _needs = needs;
    _required = required;
    _hadAccepted = hadAccepted;
    _cover->rebuild();
    emit changed();
}

QWidget* LegalGate::buildLayer()
{
    // The service is there whenever _needs is true: only evaluate() sets it to true, after finding
    // one.
    LegalService* service = legal();
    auto* layer = new LegalBarrier(this);
    // A required "3" with an earlier acceptance gives "legal-3-true".
    layer->setProperty("legalKey", QStringLiteral("legal-%1-%2").arg(_required, _hadAccepted ? QStringLiteral("true")
                                                                                             : QStringLiteral("false")));
    QPointer<LegalGate> self(this);
    // The outer lambda borrows locals by reference and must run within this call; the accept
    // callback outlives it and therefore copies the pointer.
    fillGateCover(layer, 24, [&](QWidget* centre, QVBoxLayout* column) {
        auto* card = new LegalCard(!_hadAccepted, service->privacyUrl(), service->termsUrl(),
                                   [self] { unawaited(accept(self), QStringLiteral("LegalGate.accept")); }, centre);
        // Centred by stretches, not by alignment: a layout asks an aligned item
        // its height at the whole column's width, so a body that wraps to more
        // lines at the card's own width (Urdu, Persian) would be cut.
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(card);
        row->addStretch(1);
        column->addLayout(row);
    });
    return layer;
}

QCoro::Task<void> LegalGate::accept(QPointer<LegalGate> self)
{
    // The button stays enabled while the acceptance is stored, so a second click ends here.
    if (!self || self->_accepting) {
        co_return;
    }
    self->_accepting = true;
    auto clear = onScopeExit([self] {
        if (self) {
            self->_accepting = false;
        }
    });
    // Fetched before the first wait, so the telemetry is still applied if the gate is destroyed
    // while the acceptance is being stored.
    AppServices* services = &AppScope::of(self);
    // The acceptance is stored first. If either step throws, _needs stays true, the card stays up
    // and a further click can try again.
    co_await services->legal()->accept(self->_required);
    co_await services->applyTelemetry();
    if (self) {
        self->_needs = false;
        self->_cover->rebuild();
        emit self->changed();
    }
}

} // namespace orvel
