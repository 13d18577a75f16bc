/*
 * Builds the cloud backup page, its list of files that can be restored, and a banner that leads to
 * the page. Each of the three looks up the CloudBackupService through its scope once it sits in
 * the widget tree, listens to the service's changed signal and redraws from its current state. The
 * page and the list do so by replacing one inner widget as a whole. Actions are static coroutines
 * holding guarded pointers, because the widget or the service may be gone when an awaited call
 * returns. The flags _connecting, _signingIn and _busy are set before the first wait and also
 * decide which buttons the next redraw enables.
 */
#include "screens/cloud/cloud_backup_screen.h"

#include "core/async_tasks.h"
#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "l10n/message_rules.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "services/cloud/cloud_backup_service.h"
#include "services/cloud/cloud_provider.h"
#include "ui/catalogue_of.h"
#include "ui/cloud/cloud_brand_icon.h"
#include "ui/cloud/cloud_marks.h"
#include "ui/desktop/cloud_prompt.h"
#include "ui/desktop/offer_backup_restore.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/adaptive_body.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_button.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/settings_rows.h"
#include "ui/kit/spinner.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/desktop_palette.h"
#include "ui/theme/orvel_colors.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace orvel {

namespace {

// Null when no scope is found above the widget; callers treat that as having no service.
CloudBackupService* cloudServiceOf(const QWidget* widget)
{
    AppScope* scope = AppScope::find(widget);
    return scope ? scope->services()->cloud() : nullptr;
}

QLabel* wrappedLabel(const QString& text, double size, bool bold, const QColor& color, const QString& name = {})
{
    QLabel* label = settingsLabel(text, size, bold, color);
    // Names, account labels, problems and paths come from the store: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty()) {
        label->setObjectName(name);
    }
    return label;
}

// A store to connect: its logo in a white box, "Connect <name>" and a chevron.
class CloudProviderTile : public QAbstractButton {
public:
    CloudProviderTile(QString id, QString label, QWidget* parent = nullptr)
        : QAbstractButton(parent), _id(std::move(id))
    {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(68);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {360, 68}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& desk = DesktopThemeContext::desk(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled tile, as during a connection attempt, is drawn at half strength, logo
        // included.
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        // Half a pixel of inset puts the 1 pixel border on pixel centres and keeps it inside the
        // widget.
        const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(desk.border, 1));
        painter.setBrush(underMouse() ? desk.hover : desk.panel);
        painter.drawRoundedRect(outer, 16, 16);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The logo box stands 12 pixels in from the leading edge, which is the right one in a
        // right-to-left layout.
        const double boxX = rtl ? outer.right() - 12 - 44 : outer.left() + 12;
        const QRectF box(boxX, outer.center().y() - 22, 44, 44);
        painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(box, 12, 12);
        CloudBrandIcon::paint(painter, _id, QRectF(box.center().x() - 13, box.center().y() - 13, 26, 26), desk.text);
        // The text starts 14 pixels after the logo box and stops 40 short of the far edge, which
        // leaves room for the chevron. In a tile 360 wide the box ends at 56.5 and the text runs
        // from 70.5 to 319.5; the chevron starts at 329.5.
        QRectF textRect = rtl ? QRectF(outer.left() + 40, outer.top(), box.left() - 14 - outer.left() - 40, outer.height())
                              : QRectF(box.right() + 14, outer.top(), outer.right() - 40 - box.right() - 14, outer.height());
        painter.setPen(desk.text);
        painter.setFont(settingsFont(15, true, text()));
        painter.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
        const QRectF chevron = rtl ? QRectF(outer.left() + 12, outer.center().y() - 9, 18, 18)
                                   : QRectF(outer.right() - 30, outer.center().y() - 9, 18, 18);
        paintKitIcon(painter, KitIcon::chevronForward, chevron, desk.muted, rtl);
    }

private:
    QString _id;
};

// Points `current` at the cloud service of `widget`'s scope; when that is
// another service, the `changed` connection moves over to it.
template <typename Slot>
void followScopeService(QWidget* widget, QPointer<CloudBackupService>& current, Slot onChange)
{
    CloudBackupService* cloud = cloudServiceOf(widget->parentWidget() ? widget->parentWidget() : widget);
    // This is called on each show as well as from the start timer. Without this check every call
    // would add a connection, and one change would then run the handler several times.
    if (cloud == current) {
        return;
    }
    if (current) {
        // Drops every connection from the old service to this widget, so a late change there
        // cannot trigger a refresh.
        QObject::disconnect(current, nullptr, widget, nullptr);
    }
    current = cloud;
    if (current) {
        QObject::connect(current, &CloudBackupService::changed, widget, onChange);
    }
}

// Awaits `work`; a failure is shown in an error dialog over `self` while it
// lives. Empty when the work failed.
template <typename T>
QCoro::Task<std::optional<T>> resultOrShownError(QPointer<QWidget> self, QCoro::Task<T> work)
{
    // C++ does not allow co_await inside a catch handler, so the exception is carried out of it
    // and the dialog is awaited afterwards.
    std::exception_ptr failed;
    try {
        T result = co_await work;
        co_return result;
    } catch (...) {
        failed = std::current_exception();
    }
    // If the widget has gone, the failure is not shown, and the caller just gets the empty result.
    if (failed && self) {
        auto showing = showErrorDialog(self.data(), failed);
        co_await showing;
    }
    co_return std::nullopt;
}

// The page's destructive questions: a title, what happens, the action's name.
QCoro::Task<bool> confirmDestructive(QWidget* self, QString title, QString message, QString action)
{
    ConfirmOptions options;
    options.message = std::move(message);
    options.confirmLabel = std::move(action);
    options.destructive = true;
    return confirm(self, std::move(title), options);
}

// The snack after a restore or a free-up: how many files and bytes, or
// that there was nothing to do.
void tellCounted(QWidget* self, FreeUpResult result, QString (AppLocalizations::*done)(int, const QString&) const,
                 QString (AppLocalizations::*nothing)() const)
{
    const auto l10nCatalogue = catalogueOf(self);
    const AppLocalizations& l10n = *l10nCatalogue;
    // The count decides, not the bytes: one restored file of 0 bytes is still reported as done.
    showSnack(self, result.count > 0 ? (l10n.*done)(result.count, formatBytes(result.bytes)) : (l10n.*nothing)());
}

// One restored file, counted like a restore of everything.
QCoro::Task<FreeUpResult> restoreOneFile(QPointer<CloudBackupService> cloud, CloudRestorable item)
{
    // An exception here skips the return and reaches resultOrShownError(), which shows it.
    auto restoring = CloudBackupService::restoreFile(cloud.data(), item.path);
    co_await restoring;
    // The size comes from the listing and is not measured again after the restore.
    co_return FreeUpResult{1, item.size};
}

} // namespace

// ---- CloudRestoreSection ----

CloudRestoreSection::CloudRestoreSection(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cloud-restore-section"));
    _layout = kit::column(this, {}, 0);
    hide();
    // Hidden while its list is empty, so it cannot wait for a show event.
    QTimer::singleShot(0, this, &CloudRestoreSection::follow);
}

void CloudRestoreSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
}

// Can be called at any time: the connection moves only when the service differs, while the list is
// fetched again on each call.
void CloudRestoreSection::follow()
{
    followScopeService(this, _cloud, [this] { refresh(); });
    refresh();
}

void CloudRestoreSection::refresh()
{
    unawaited(refreshWith(this, _cloud), QStringLiteral("CloudRestoreSection.refresh"));
}

// Static and given guarded pointers by value, because the coroutine can outlive both the section
// and the service while the listing is awaited.
QCoro::Task<void> CloudRestoreSection::refreshWith(QPointer<CloudRestoreSection> self, QPointer<CloudBackupService> cloud)
{
    if (cloud && cloud->provider()) {
        auto listing = CloudBackupService::restorable(cloud.data());
        const QList<CloudRestorable> items = co_await listing;
        // The answer is dropped when the section has since moved to another service, so a slow
        // listing from the old one cannot overwrite the new list.
        if (self && self->_cloud == cloud) {
            self->_items = items;
            self->rebuild();
        }
    } else if (self && !self->_items.isEmpty()) {
        self->_items.clear();
        self->rebuild();
    }
}

void CloudRestoreSection::rebuild()
{
    // Everything shown lives in one inner widget, replaced as a whole.
    if (_content) {
        // Hidden at once because deleteLater() waits for the event loop. A direct delete would
        // destroy the button whose click is still running, since runRestore() redraws from inside
        // that click.
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    // A section placed outside the page (or hidden by it) still follows its list.
    if (_items.isEmpty()) {
        setVisible(false);
        return;
    }
    const auto l10nCatalogue = catalogueOf(this);
    const AppLocalizations& l10n = *l10nCatalogue;
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    _content = new QWidget;
    auto* layout = kit::column(_content, {}, 0);
    _layout->addWidget(_content);
    layout->addSpacing(8);
    layout->addWidget(wrappedLabel(l10n.cloudBackupInCloudOnly(), 16, true, desk.text));
    layout->addSpacing(4);
    // The button callbacks hold this guarded pointer, and runRestore() checks it before it touches
    // the section.
    QPointer<CloudRestoreSection> self(this);
    auto* all = new KitButton(KitButton::Kind::tonal, KitIcon::cloud, l10n.cloudBackupRestoreAll(), [self] {
        unawaited(runRestore(self, std::nullopt), QStringLiteral("CloudRestoreSection.all"));
    });
    all->setObjectName(QStringLiteral("cloud-restore-all"));
    // While a restore runs, a redraw produces disabled buttons, both here and in each row.
    all->setEnabled(!_busy);
    auto* allRow = new QHBoxLayout;
    allRow->addWidget(all);
    allRow->addStretch(1);
    layout->addLayout(allRow);
    layout->addSpacing(6);
    for (const CloudRestorable& item : _items) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("cloud-restorable"));
        auto* h = kit::row(row, {0, 6, 0, 6}, 12);
        h->addWidget(new SettingsIconView(KitIcon::document, 20, desk.muted));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = settingsLabel(item.name, 14, true, desk.text);
        name->setMinimumWidth(40);
        // The Ignored policy lets a narrow row squeeze the name down to 40 pixels instead of
        // widening the page; the ellipsis is worked out once, for a width of 420.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setText(name->fontMetrics().elidedText(item.name, Qt::ElideRight, 420));
        texts->addWidget(name);
        texts->addWidget(settingsLabel(formatBytes(item.size), 12, false, desk.muted));
        h->addLayout(texts, 1);
        // The item is captured by value because a refresh may replace _items while the button
        // still exists.
        auto* restore = new KitButton(KitButton::Kind::text, KitIcon::none, l10n.cloudBackupRestore(), [self, item] {
            unawaited(runRestore(self, item), QStringLiteral("CloudRestoreSection.one"));
        });
        restore->setObjectName(QStringLiteral("cloud-restore-") + item.name);
        restore->setEnabled(!_busy);
        h->addWidget(restore);
        layout->addWidget(row);
    }
    // When this really shows the section, showEvent() fetches the list once more. The redraw after
    // that finds the section already visible, so no further show event follows and the cycle ends.
    setVisible(true);
}

// Restores one file, or everything when item is empty. Only one restore runs at a time per
// section.
QCoro::Task<void> CloudRestoreSection::runRestore(QPointer<CloudRestoreSection> self,
                                                  std::optional<CloudRestorable> item)
{
    if (!self || !self->_cloud || self->_busy) {
        co_return;
    }
    QPointer<CloudBackupService> cloud = self->_cloud;
    // Set before the redraw, so the new buttons come out disabled, and before the first wait, so a
    // second click returns above.
    self->_busy = true;
    self->rebuild();
    auto restoring = resultOrShownError(
        self.data(), item ? restoreOneFile(cloud, *item) : CloudBackupService::restoreAll(cloud.data()));
    const std::optional<FreeUpResult> result = co_await restoring;
    // An empty result means the restore failed and its error was already shown, so no snack
    // follows.
    if (result && self) {
        tellCounted(self, *result, &AppLocalizations::cloudBackupRestoreDone,
                    &AppLocalizations::cloudBackupRestoreNothing);
    }
    if (self) {
        // Reached after a failure too, because resultOrShownError() does not let the exception
        // through. The refresh fetches the list again and redraws the buttons as enabled.
        self->_busy = false;
        self->refresh();
    }
}

// ---- CloudOnlyBanner ----

CloudOnlyBanner::CloudOnlyBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cloud-only-banner"));
    setCursor(Qt::PointingHandCursor);
    // The tile is 56 pixels high; the 12 above it are a gap that belongs to the banner, so the gap
    // vanishes together with it when hidden.
    setFixedHeight(12 + 56);
    hide();
    // Hidden at 0, so it cannot wait for a show event to start listening.
    QTimer::singleShot(0, this, &CloudOnlyBanner::follow);
}

void CloudOnlyBanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
}

void CloudOnlyBanner::follow()
{
    // The same function serves the changed signal and the first fetch, so both take the same path.
    const auto refresh = [this] { unawaited(refreshWith(this, _cloud), QStringLiteral("CloudOnlyBanner.refresh")); };
    followScopeService(this, _cloud, refresh);
    refresh();
}

QCoro::Task<void> CloudOnlyBanner::refreshWith(QPointer<CloudOnlyBanner> self, QPointer<CloudBackupService> cloud)
{
    if (!cloud) {
        co_return;
    }
    int count = 0;
    // With a service but no connected store the count stays 0, which hides the banner.
    if (cloud->provider()) {
        auto listing = CloudBackupService::restorable(cloud.data());
        const QList<CloudRestorable> items = co_await listing;
        count = int(items.size());
    }
    // Acts only on a new count. Showing the banner runs showEvent(), which fetches again; that
    // second answer equals the count stored just below, so it stops here instead of going round.
    if (self && self->_cloud == cloud && self->_count != count) {
        self->_count = count;
        self->setVisible(count > 0);
        self->setAccessibleName(count > 0 ? catalogueOf(self)->cloudBackupOnlyInCloud(count) : QString());
        self->update();
    }
}

void CloudOnlyBanner::paintEvent(QPaintEvent*)
{
    if (_count <= 0) {
        return;
    }
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Starts at 12 to leave the gap above the tile unpainted, with the half pixel inset for a
    // sharp border.
    const QRectF tile = QRectF(0, 12, width(), height() - 12).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(desk.border, 1));
    painter.setBrush(desk.panel);
    painter.drawRoundedRect(tile, 14, 14);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRectF icon = rtl ? QRectF(tile.right() - 16 - 22, tile.center().y() - 11, 22, 22)
                            : QRectF(tile.left() + 16, tile.center().y() - 11, 22, 22);
    paintCloudGlyph(painter, CloudGlyph::outline, icon, desk.accent);
    const QString text = catalogueOf(this)->cloudBackupOnlyInCloud(_count);
    painter.setPen(desk.text);
    painter.setFont(settingsFont(14, true, text));
    // Runs from 12 pixels after the cloud icon to 40 short of the far edge. In a banner 400 wide
    // that is 50.5 to 359.5, and the chevron begins at 367.5.
    const QRectF textRect = rtl ? QRectF(tile.left() + 40, tile.top(), icon.left() - 12 - tile.left() - 40, tile.height())
                                : QRectF(icon.right() + 12, tile.top(), tile.right() - 40 - icon.right() - 12, tile.height());
    painter.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text);
    const QRectF chevron = rtl ? QRectF(tile.left() + 14, tile.center().y() - 9, 18, 18)
                               : QRectF(tile.right() - 32, tile.center().y() - 9, 18, 18);
    paintKitIcon(painter, KitIcon::chevronForward, chevron, desk.muted, rtl);
}

void CloudOnlyBanner::mouseReleaseEvent(QMouseEvent* event)
{
    if (_count > 0 && event->button() == Qt::LeftButton) {
        // Without a navigator above the banner, the click has no effect.
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->push(CloudBackupScreen::route());
        }
    }
}

// ---- CloudBackupScreen ----

Route* CloudBackupScreen::route()
{
    return new Route(QString::fromLatin1(routeName), new CloudBackupScreen);
}

// Builds only the frame that stays: scroll area, column and restore section. The service is not
// looked up here because the page has no place in the widget tree yet; showEvent() does that and
// fills in the rest.
CloudBackupScreen::CloudBackupScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CloudBackupScreen"));
    setAutoFillBackground(true);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cloudBackupScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("cloudBackupContent"));
    _column = kit::column(content, {22, 8, 22, 32}, 0);
    _restore = new CloudRestoreSection;
    _column->addWidget(_restore);
    // The stretch takes up spare height, so a short page stays at the top.
    _column->addStretch(1);
    auto* body = new AdaptiveBody(content);
    scroll->setWidget(body);
    auto* layout = kit::column(this, {});
    layout->addWidget(scroll);
}

void CloudBackupScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at the first show that finds a service. Later shows skip it, while a page that found
    // none tries again each time.
    if (!_cloud) {
        _cloud = cloudServiceOf(this);
        if (_cloud) {
            QObject::connect(_cloud, &CloudBackupService::changed, this, &CloudBackupScreen::scheduleRebuild);
        }
        rebuild();
        _restore->follow();
    }
}

void CloudBackupScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange
        || event->type() == QEvent::PaletteChange) {
        // Before a service is found there is no need to follow language or theme changes, as the
        // next show rebuilds the page anyway.
        if (_cloud) {
            scheduleRebuild();
        }
    }
}

// Merges several changes in one turn of the event loop into a single redraw. The delay also lets a
// click handler in the old page finish before that page is replaced.
void CloudBackupScreen::scheduleRebuild()
{
    if (_rebuildPending) {
        return;
    }
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so that a change arriving during rebuild() schedules another
        // pass instead of being lost.
        _rebuildPending = false;
        rebuild();
    });
}

void CloudBackupScreen::rebuild()
{
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, desk.base);
    // Sets off a PaletteChange, which leads to one more redraw through changeEvent(). That pass
    // sets the same colour again, which changes nothing, so it ends there.
    setPalette(palette);
    const auto l10nCatalogue = catalogueOf(this);
    const AppLocalizations& l10n = *l10nCatalogue;
    // The restore section keeps its list and busy flag across redraws; the
    // rest is one widget, replaced as a whole.
    if (_page) {
        // The old page stays in the column until the event loop deletes it, so it is hidden to
        // keep both from showing at once.
        _page->hide();
        _page->deleteLater();
    }
    _page = new QWidget;
    _page->setObjectName(QStringLiteral("cloudBackupPage"));
    auto* page = kit::column(_page, {}, 0);
    // Index 0 keeps the page above the restore section, which stays in place below it.
    _column->insertWidget(0, _page);
    QPointer<CloudBackupScreen> self(this);
    auto* backRow = new QHBoxLayout;
    auto* back = new RoundIconButton(KitIcon::chevronBack, l10n.appBackToDesk(), [self] {
        if (self) {
            popPageIfCurrent(self);
        }
    });
    back->setObjectName(QStringLiteral("cloud-back"));
    backRow->addWidget(back);
    backRow->addStretch(1);
    page->addLayout(backRow);
    page->addSpacing(12);
    QLabel* title = wrappedLabel(l10n.cloudBackupTitle(), 44, true, desk.text, QStringLiteral("cloudBackupTitle"));
    title->setAccessibleName(l10n.cloudBackupTitle());
    page->addWidget(title);
    page->addSpacing(16);
    // The waiting row stands above whichever view follows, so it also shows while a connected user
    // switches to another store.
    if (_signingIn) {
        page->addWidget(signInWait(_signingIn));
        page->addSpacing(16);
    }
    // A provider on the service is what counts as connected.
    _view = _cloud && _cloud->provider() ? connected(_cloud) : notConnected(_cloud);
    page->addWidget(_view);
    // Files already listed show again at once, or are hidden when no store is connected, without
    // waiting for the new listing below.
    _restore->setVisible(_cloud && _cloud->provider() && !_restore->items().isEmpty());
    // Its texts follow the language and theme of the page too.
    _restore->follow();
}

// The view without a store: the explanation, the last problem if there is one, and a tile for each
// provider. It accepts a null service, which leaves the explanation alone.
QWidget* CloudBackupScreen::notConnected(CloudBackupService* cloud)
{
    const auto l10nCatalogue = catalogueOf(this);
    const AppLocalizations& l10n = *l10nCatalogue;
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("cloud-not-connected"));
    auto* column = kit::column(view, {}, 0);
    column->addWidget(wrappedLabel(l10n.cloudBackupExplainer(), 15, false, desk.muted, QStringLiteral("cloud-explainer")));
    if (cloud && cloud->lastError()) {
        column->addSpacing(8);
        column->addWidget(wrappedLabel(*cloud->lastError(), 14, false, OrvelThemeContext::colors(this).danger,
                                       QStringLiteral("cloud-problem")));
    }
    column->addSpacing(20);
    QPointer<CloudBackupScreen> self(this);
    for (CloudProvider* provider : cloud ? cloud->providers() : QList<CloudProvider*>{}) {
        auto* tile = new CloudProviderTile(provider->id(), l10n.cloudBackupConnectTo(provider->name()));
        tile->setObjectName(QStringLiteral("cloud-connect-") + provider->id());
        // Stays off until connectTo() has returned, which can be later than the end of the sign-in
        // itself.
        tile->setEnabled(!_connecting);
        QObject::connect(tile, &QAbstractButton::clicked, this, [self, provider] {
            unawaited(connectTo(self, provider), QStringLiteral("CloudBackupScreen.connect"));
        });
        column->addWidget(tile);
        column->addSpacing(12);
    }
    return view;
}

QWidget* CloudBackupScreen::signInWait(CloudProvider* provider)
{
    const auto l10nCatalogue = catalogueOf(this);
    const AppLocalizations& l10n = *l10nCatalogue;
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    auto* wait = new QWidget;
    wait->setObjectName(QStringLiteral("cloud-signing-in"));
    auto* row = kit::row(wait, {}, 14);
    row->addWidget(new Spinner(22, 2.5, desk.muted), 0, Qt::AlignVCenter);
    row->addWidget(wrappedLabel(l10n.cloudBackupSigningIn(provider->name()), 15, false, desk.text,
                                QStringLiteral("cloud-signing-in-text")),
                   1);
    QPointer<CloudBackupScreen> self(this);
    auto* cancel = new KitButton(KitButton::Kind::tonal, KitIcon::close, l10n.uiCancel(), [self, provider] {
        // The wait ends at once; connecting then answers false, which is no error.
        if (self && self->_signingIn == provider) {
            provider->cancelSignIn();
        }
    });
    cancel->setObjectName(QStringLiteral("cloud-sign-in-cancel"));
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    return wait;
}

// Passed as a callback to connectAndOfferRestore(). It takes away the waiting row only;
// _connecting stays set until the whole call has returned. Called a second time, it does nothing.
void CloudBackupScreen::endSignIn(QPointer<CloudBackupScreen> self)
{
    if (self && self->_signingIn) {
        self->_signingIn = nullptr;
        self->scheduleRebuild();
    }
}

// Needs a service that is not null, which rebuild() checks before it calls this.
QWidget* CloudBackupScreen::connected(CloudBackupService* cloud)
{
    const auto l10nCatalogue = catalogueOf(this);
    const AppLocalizations& l10n = *l10nCatalogue;
    const DesktopPalette& desk = DesktopThemeContext::desk(this);
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("cloud-connected"));
    auto* column = kit::column(view, {}, 0);
    CloudProvider* provider = cloud->provider();
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new SettingsIconView(DesktopIcon::cloudCheck, 26, desk.success));
    auto* headTexts = new QVBoxLayout;
    headTexts->setSpacing(2);
    headTexts->addWidget(wrappedLabel(l10n.cloudBackupConnectedTo(provider ? provider->name() : QString()), 16, true,
                                      desk.text, QStringLiteral("cloud-connected-to")));
    headTexts->addWidget(wrappedLabel(cloud->accountLabel().value_or(QString()), 13, false, desk.muted,
                                      QStringLiteral("cloud-account")));
    head->addLayout(headTexts, 1);
    column->addLayout(head);
    column->addSpacing(8);

    QStringList parts;
    // Waiting for Wi-Fi takes the place of the pending count, so the status line has at most two
    // parts; the one about the last backup is always there.
    if (cloud->waitingForWifi()) {
        parts << l10n.cloudBackupWaitingWifi();
    } else if (cloud->pendingCount() > 0) {
        parts << l10n.cloudBackupPending(cloud->pendingCount());
    }
    const std::optional<QDateTime> last = cloud->lastBackup();
    parts << (last ? l10n.cloudBackupLastBackup(formatDateTime(*last)) : l10n.cloudBackupNeverBackedUp());
    column->addWidget(wrappedLabel(parts.join(QStringLiteral(" \u00b7 ")), 13, false, desk.muted,
                                   QStringLiteral("cloud-status-line")));
    if (cloud->lastError()) {
        column->addSpacing(6);
        column->addWidget(wrappedLabel(l10n.cloudBackupProblem(*cloud->lastError()), 13, false,
                                       OrvelThemeContext::colors(this).danger, QStringLiteral("cloud-problem")));
    }
    if (const QStringList& refused = cloud->refusedPaths(); !refused.isEmpty()) {
        // What the last restore left out because it would have been written
        // outside the library: the count, then the first few stored paths.
        constexpr qsizetype listed = 5;
        // Seven refused paths give seven lines: the count, the first five paths and a line for the
        // remaining 2.
        QStringList lines{l10n.cloudBackupRestoreRefused(int(refused.size()))};
        for (qsizetype i = 0; i < std::min(listed, refused.size()); ++i) {
            QString shown = refused[i];
            if (shown.startsWith(QLatin1String("library:"))) {
                // 8 is the length of the "library:" prefix, which is dropped only for display.
                shown.remove(0, 8);
            }
            // A path keeps its own order among right-to-left words.
            lines << l10n::isolateIn(l10n.localeCode(), shown);
        }
        if (refused.size() > listed) {
            lines << l10n.cloudBackupRestoreRefusedMore(int(refused.size() - listed));
        }
        column->addSpacing(6);
        column->addWidget(wrappedLabel(lines.join(QLatin1Char('\n')), 13, false,
                                       OrvelThemeContext::colors(this).warning, QStringLiteral("cloud-refused")));
    }
    column->addSpacing(12);
    QPointer<CloudBackupScreen> self(this);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // With fewer than two providers there is nothing to switch to.
    if (cloud->providers().size() >= 2) {
        auto* change = new KitButton(KitButton::Kind::tonal, KitIcon::swap, l10n.cloudBackupSwitch(), [self] {
            unawaited(switchStore(self), QStringLiteral("CloudBackupScreen.switch"));
        });
        change->setObjectName(QStringLiteral("cloud-switch"));
        // A switch or a disconnect during a sign-in would change the store under it, so both
        // buttons wait for it to end.
        change->setEnabled(!_signingIn);
        buttons->addWidget(change);
    }
    auto* off = new KitButton(KitButton::Kind::tonal, KitIcon::close, l10n.cloudBackupDisconnect(), [self] {
        unawaited(disconnectStore(self), QStringLiteral("CloudBackupScreen.disconnect"));
    });
    off->setObjectName(QStringLiteral("cloud-disconnect"));
    off->setEnabled(!_signingIn);
    buttons->addWidget(off);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addSpacing(12);

    // The switches below call the service through this guarded pointer, so a toggle after the
    // service has gone does nothing.
    QPointer<CloudBackupService> service(cloud);
    auto* group = new SettingsGroup;
    auto* automatic = new SettingsSwitch(cloud->automatic());
    automatic->setObjectName(QStringLiteral("cloud-automatic"));
    // Connected after the switch was built with the stored setting, so that first value is not
    // written back to the service.
    QObject::connect(automatic, &QAbstractButton::toggled, this, [service](bool on) {
        if (service) {
            unawaited(CloudBackupService::setAutomatic(service.data(), on), QStringLiteral("cloud automatic"));
        }
    });
    group->add(new SettingsRow({KitIcon::refresh, l10n.cloudBackupAutomatic(), l10n.cloudBackupAutomaticHint(), {},
                                std::nullopt, automatic, {}, {}}));
    auto* wifi = new SettingsSwitch(cloud->wifiOnly());
    wifi->setObjectName(QStringLiteral("cloud-wifi-only"));
    QObject::connect(wifi, &QAbstractButton::toggled, this, [service](bool on) {
        if (service) {
            unawaited(CloudBackupService::setWifiOnly(service.data(), on), QStringLiteral("cloud Wi-Fi only"));
        }
    });
    group->add(new SettingsRow({KitIcon::device, l10n.cloudBackupWifiOnly(), l10n.cloudBackupWifiOnlyHint(), {},
                                std::nullopt, wifi, {}, {}}));
    auto* uploadRow = new SettingsRow({KitIcon::upload, l10n.cloudBackupUploadAll(), l10n.cloudBackupUploadAllHint(), {},
                                       std::nullopt, nullptr, {}, [self] {
                                           unawaited(uploadAll(self), QStringLiteral("CloudBackupScreen.uploadAll"));
                                       }});
    uploadRow->setObjectName(QStringLiteral("cloud-upload-all"));
    group->add(uploadRow);
    auto* freeRow = new SettingsRow({KitIcon::trash, l10n.cloudBackupFreeUp(), l10n.cloudBackupFreeUpHint(), {},
                                     std::nullopt, nullptr, {}, [self] {
                                         unawaited(freeUp(self), QStringLiteral("CloudBackupScreen.freeUp"));
                                     }});
    freeRow->setObjectName(QStringLiteral("cloud-free-up"));
    // Keeps a second run from being started while the service is still freeing space.
    freeRow->setEnabled(!cloud->freeingUp());
    group->add(freeRow);
    column->addWidget(group);
    return view;
}

// Signs in to provider and lets connectAndOfferRestore() do the rest. It returns at once if an
// attempt is already running, a store is being signed in to, or there is no service.
QCoro::Task<void> CloudBackupScreen::connectTo(QPointer<CloudBackupScreen> self, CloudProvider* provider)
{
    if (!self || self->_connecting || self->_signingIn || !self->_cloud) {
        co_return;
    }
    QPointer<CloudBackupService> cloud = self->_cloud;
    // Both flags are set before the wait because the tiles are disabled only at the next redraw,
    // and a second click can come before that.
    self->_connecting = true;
    self->_signingIn = provider;
    self->scheduleRebuild();
    // The root navigator outlives this view, which the connected view
    // replaces: the restore's snacks and errors stay visible there.
    QPointer<QWidget> root = Navigator::of(self);
    auto connecting = connectAndOfferRestore(self.data(), root, cloud, provider, [self] { endSignIn(self); });
    co_await connecting;
    if (self) {
        // Only _connecting is cleared here; _signingIn is left to the endSignIn() callback. After
        // either one a redraw is scheduled to update the tiles and the waiting row.
        self->_connecting = false;
        self->scheduleRebuild();
    }
}

// Asks which store to use, then connects to it in the same way as a first connection.
QCoro::Task<void> CloudBackupScreen::switchStore(QPointer<CloudBackupScreen> self)
{
    if (!self || !self->_cloud) {
        co_return;
    }
    QPointer<CloudBackupService> cloud = self->_cloud;
    auto choosing = showCloudPrompt(self.data(), cloud->providers());
    CloudProvider* chosen = co_await choosing;
    // All of this can change while the prompt is open: it may be dismissed, the page closed, the
    // service destroyed or another sign-in started.
    if (!chosen || !self || !cloud || self->_signingIn) {
        co_return;
    }
    self->_signingIn = chosen;
    self->scheduleRebuild();
    auto connecting
        = connectAndOfferRestore(self.data(), Navigator::of(self), cloud, chosen, [self] { endSignIn(self); });
    co_await connecting;
}

QCoro::Task<void> CloudBackupScreen::disconnectStore(QPointer<CloudBackupScreen> self)
{
    if (!self || !self->_cloud) {
        co_return;
    }
    const auto l10nCatalogue = catalogueOf(self);
    const AppLocalizations& l10n = *l10nCatalogue;
    auto asking = confirmDestructive(self.data(), l10n.cloudBackupDisconnectTitle(),
                                     l10n.cloudBackupDisconnectMessage(), l10n.cloudBackupDisconnect());
    const bool yes = co_await asking;
    // The service is read again after the question, since the page may have lost it while the
    // dialog was open.
    if (yes && self && self->_cloud) {
        auto leaving = CloudBackupService::disconnect(self->_cloud.data());
        co_await leaving;
    }
}

QCoro::Task<void> CloudBackupScreen::uploadAll(QPointer<CloudBackupScreen> self)
{
    if (!self || !self->_cloud) {
        co_return;
    }
    // Listing the library can fail like the page's other actions; shown the same way.
    auto queueing = resultOrShownError(self.data(), CloudBackupService::uploadAllExisting(self->_cloud.data()));
    const std::optional<int> count = co_await queueing;
    if (count && self) {
        const auto l10nCatalogue = catalogueOf(self);
        const AppLocalizations& l10n = *l10nCatalogue;
        // A count of 0 is a success with nothing to queue and gets its own text.
        showSnack(self.data(), *count > 0 ? l10n.cloudBackupUploadAllStarted(*count) : l10n.cloudBackupUploadAllNone());
    }
}

// Frees space only after a confirmed question, then reports the number of files and bytes in the
// same way as a restore.
QCoro::Task<void> CloudBackupScreen::freeUp(QPointer<CloudBackupScreen> self)
{
    if (!self || !self->_cloud) {
        co_return;
    }
    const auto l10nCatalogue = catalogueOf(self);
    const AppLocalizations& l10n = *l10nCatalogue;
    auto asking = confirmDestructive(self.data(), l10n.cloudBackupFreeUp(), l10n.cloudBackupFreeUpConfirm(),
                                     l10n.cloudBackupFreeUpAction());
    const bool yes = co_await asking;
    // Checked again after the dialog, because the page or its service may have gone while it was
    // open.
    if (!yes || !self || !self->_cloud) {
        co_return;
    }
    auto freeing = resultOrShownError(self.data(), CloudBackupService::freeUpSpace(self->_cloud.data()));
    const std::optional<FreeUpResult> result = co_await freeing;
    // Empty after a failure, which has already been shown in its own dialog.
    if (result && self) {
        tellCounted(self, *result, &AppLocalizations::cloudBackupFreeUpDone,
                    &AppLocalizations::cloudBackupFreeUpNothing);
    }
}

} // namespace orvel
