/*
 * Shows the stored signatures and initials as tiles and runs the flows that create, rename, delete
 * or set the default one. After the first show, load() fills _items and showBody() swaps in a
 * placeholder, an empty state or the grid. Changes go through guard(), which loads the list again
 * when a flow reports that it stored something. Opened by pickSignature(), the screen instead
 * hands back the tapped item through the shared _picked and closes its route. The flows are
 * coroutines that hold the screen by QPointer, because it can vanish during a wait.
 */
#include "screens/signatures/signature_vault_screen.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/signatures/computer_signatures_question.h"
#include "screens/signatures/sign_templates_screen.h"
#include "screens/signatures/signature_pad_screen.h"
#include "screens/signatures/signature_widgets.h"
#include "screens/signatures/stored_list_steps.h"
#include "screens/signatures/stored_list_views.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"
#include "services/signatures/signature_vault_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/empty_state.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

// The signing templates, then a request prepared from the one chosen.
QCoro::Task<void> vaultTemplatesFlow(QPointer<QWidget> context)
{
    QCoro::Task<std::optional<SignTemplate>> picking = SignTemplatesScreen::pick(context);
    const std::optional<SignTemplate> picked = co_await std::move(picking);
    // The context can be destroyed while the templates are open, so the navigator is looked up
    // after the wait. The request screen is made just when a navigator exists to take it;
    // otherwise it would be a widget without an owner.
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    QWidget* request = picked && navigator ? templateRequestScreenFor(*picked) : nullptr;
    if (!request) {
        co_return;
    }
    navigator->push(new Route(toolRouteName(ToolId::sendForSignature), request));
}

constexpr int tileHeight = 150;
constexpr int tileMaxWidth = 260;
constexpr int tileGap = 12;

// One saved item: its image on white, its name and type, a star when default.
class VaultTile : public QAbstractButton {
public:
    // An empty onHold, as in pick mode, turns off both the hold timer and the context menu, while
    // a tap still works. A hold of 500 ms marks the press as used before it calls onHold, so that
    // the release is not taken for a tap as well.
    VaultTile(SignatureAsset asset, std::function<void()> onTap, std::function<void()> onHold, QWidget* parent)
        : QAbstractButton(parent), _asset(std::move(asset)), _onHold(std::move(onHold))
    {
        setObjectName(QStringLiteral("signature-tile-") + _asset.id);
        setAccessibleName(_asset.name);
        setAccessibleDescription(_asset.label());
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        _hold.setSingleShot(true);
        _hold.setInterval(500);
        connect(&_hold, &QTimer::timeout, this, [this] {
            _held = true;
            // Lets the button up so that the release does not click. Moving over the tile can
            // press it again, which is why the clicked handler looks at _held too.
            setDown(false);
            if (_onHold) {
                _onHold();
            }
        });
        connect(this, &QAbstractButton::clicked, this, [this, onTap = std::move(onTap)] {
            if (!_held && onTap) {
                onTap();
            }
        });
    }
    const SignatureAsset& asset() const { return _asset; }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        _held = false;
        if (event->button() == Qt::LeftButton && _onHold) {
            _hold.start();
        }
        QAbstractButton::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        _hold.stop();
        QAbstractButton::mouseReleaseEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent*) override
    {
        if (_onHold) {
            _onHold();
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(underMouse() ? colors.stroke : colors.hairline, 1));
        p.setBrush(colors.surface);
        p.drawRoundedRect(card, 12, 12);
        // The white area with the image fitted inside (padding 12).
        const QRectF white(1, 1, width() - 2, height() - 50);
        QPainterPath top;
        top.addRoundedRect(white, 11, 11);
        p.fillPath(top, Qt::white);
        const QRectF area = white.adjusted(12, 12, -12, -12);
        const QImage image = imageFor(area.width());
        if (!image.isNull()) {
            // An image of 320 × 80 in an area of 160 × 76 becomes 160 × 40, centred; a smaller
            // image is enlarged in the same way.
            const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The star's 18 and a gap of 8, taken from the side where the star stands: the left when
        // right to left, else the right. At a height of 150 the white area ends at 101 and the two
        // lines of text start at 104 and 124.
        const double starRoom = _asset.isDefault ? 26 : 0;
        const QRectF text(rtl ? 12 + starRoom : 12, height() - 46, width() - 24 - starRoom, 20);
        kit::drawText(p, text, _asset.name, kit::bodyStyle(this).withColor(colors.ink), Qt::AlignLeading | Qt::AlignVCenter);
        kit::drawText(p, text.translated(0, 20), _asset.label(), kit::smallStyle(this).withColor(colors.inkMuted),
                      Qt::AlignLeading | Qt::AlignVCenter);
        if (_asset.isDefault) {
            const QRectF star(rtl ? 12 : width() - 12 - 18, height() - 38, 18, 18);
            paintSignatureGlyph(p, SignatureGlyph::star, star, colors.accent);
        }
    }

private:
    QImage imageFor(double width)
    {
        // Asks for the width in device pixels: 160 at a ratio of 2 gives 320. The image is kept
        // until that width changes, which spares reading the file at every repaint. The width is
        // noted before reading, so a null image is kept too and not tried again each time.
        const int pixels = int(std::ceil(width * devicePixelRatioF()));
        if (pixels != _decodedWidth) {
            _decodedWidth = pixels;
            _image = readPicture(_asset.filePath, PictureRequest::atMostWide(pixels, false));
        }
        return _image;
    }

    SignatureAsset _asset;
    std::function<void()> _onHold;
    QTimer _hold;
    bool _held = false;
    QImage _image;
    int _decodedWidth = -1;
};

// The tiles in rows: at most 260 wide, exactly 150 high, 12 apart.
class TileGrid : public QWidget {
public:
    explicit TileGrid(QWidget* parent) : QWidget(parent) {}
    void add(QWidget* tile) { _tiles.append(tile); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rows are rounded up: 7 tiles in 3 columns make 3 rows, so 8 + 450 + 24 + 96 = 578. The
        // 96 below the last row exceed the 72 that the floating button takes with its margin at
        // its least height.
        const int rows = (int(_tiles.size()) + columnsFor(width) - 1) / columnsFor(width);
        return 8 + rows * tileHeight + std::max(0, rows - 1) * tileGap + 96;
    }
    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // The gaps come off before the division: a width of 800 gives (768 − 24) / 3 = 248 for a
        // tile in 3 columns. Right to left mirrors x, so the first item stands at the right.
        const int inner = width() - 32;
        const int columns = columnsFor(width());
        const int tileWidth = std::min(tileMaxWidth, (inner - (columns - 1) * tileGap) / columns);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < _tiles.size(); ++i) {
            const int column = i % columns;
            const int row = i / columns;
            const int x = 16 + column * (tileWidth + tileGap);
            _tiles.at(i)->setGeometry(rtl ? width() - x - tileWidth : x, 8 + row * (tileHeight + tileGap), tileWidth, tileHeight);
        }
    }

private:
    static int columnsFor(int width)
    {
        // One gap is added because n tiles have n − 1 gaps between them. Rounding up narrows the
        // tiles instead of letting them pass 260: a width of 600 leaves 568, 580 / 272 is 2.13, so
        // there are 3 columns of 181. The result is at least 1, as the callers divide by it.
        const int inner = std::max(1, width - 32);
        return std::max(1, int(std::ceil(double(inner + tileGap) / double(tileMaxWidth + tileGap))));
    }
    QList<QWidget*> _tiles;
};

} // namespace

// With pick set, neither the templates button nor the new item button is made, so code that uses
// them has to allow for their absence. _picked is shared so that pickSignature() can read the
// choice even after the screen has gone.
SignatureVaultScreen::SignatureVaultScreen(bool pick, QWidget* parent)
    : QWidget(parent), _pick(pick), _picked(std::make_shared<std::optional<SignatureAsset>>())
{
    setObjectName(QStringLiteral("signatureVault"));
    const auto l10n = catalogueOf(this);
    auto* column = kit::column(this, {}, 0);
    QList<QWidget*> headerActions;
    if (!pick) {
        QPointer<SignatureVaultScreen> self(this);
        auto* templates = new SignatureGlyphButton(SignatureGlyph::badge, l10n->signTplTemplates(), [self] {
            if (self) {
                unawaited(vaultTemplatesFlow(QPointer<QWidget>(self.data())), QStringLiteral("SignatureVaultScreen.templates"));
            }
        });
        templates->setObjectName(QStringLiteral("signVaultTemplates"));
        headerActions << templates;
    }
    column->addWidget(signatureHeader(QStringLiteral("signVault"),
                                      pick ? l10n->signVaultTitlePick() : l10n->modelToolSignatureVaultTitle(),
                                      headerActions, this));
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("signVaultBody"));
    kit::column(_body, {});
    column->addWidget(_body, 1);
    // A child of the screen but in no layout: the button floats over the body, and placeButton()
    // positions it.
    if (!pick) {
        _newButton = new QPushButton(kit::asWritten(l10n->signVaultNew()), this);
        _newButton->setObjectName(QStringLiteral("signVaultNew"));
        _newButton->setProperty("orvelButton", QStringLiteral("filled"));
        _newButton->setMinimumHeight(48);
        _newButton->setText(kit::asWritten(QStringLiteral("+  ") + l10n->signVaultNew()));
        connect(_newButton, &QPushButton::clicked, this, [this] { create(); });
    }
    showBody();
    // The header, the button and the body hold texts: a new language sets them again.
    whenLanguageChanges(this, [this] {
        // The header's widgets are found by object name, so a renamed one would keep its old text.
        // showBody() comes last because it builds the body's texts afresh and places the button by
        // the size of its new text.
        const auto now = catalogueOf(this);
        if (auto* title = findChild<KitLabel*>(QStringLiteral("signVaultTitle"))) {
            title->setText(_pick ? now->signVaultTitlePick() : now->modelToolSignatureVaultTitle());
        }
        if (auto* templates = findChild<QAbstractButton*>(QStringLiteral("signVaultTemplates"))) {
            kit::setToolTipText(templates, now->signTplTemplates());
            templates->setAccessibleName(now->signTplTemplates());
        }
        if (_newButton) {
            _newButton->setText(QStringLiteral("+  ") + now->signVaultNew());
        }
        showBody();
    });
}

SignatureVaultScreen::~SignatureVaultScreen() = default;

void SignatureVaultScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The services are reached through the window, so the first load waits
    // until the screen is in one.
    if (!_started) {
        _started = true;
        unawaited(askThenLoad(this), QStringLiteral("signature vault load"));
    }
}

// The list is read after the question has been dealt with, and not at all if the screen vanished
// meanwhile.
QCoro::Task<void> SignatureVaultScreen::askThenLoad(QPointer<SignatureVaultScreen> self)
{
    QCoro::Task<void> asking = askAboutComputerSignatures(QPointer<QWidget>(self.data()));
    co_await std::move(asking);
    if (!self) {
        co_return;
    }
    QCoro::Task<void> loading = load(self);
    co_await std::move(loading);
}

void SignatureVaultScreen::markHandedOver(Route* route)
{
    if (route) {
        route->setHandedOver(true);
    }
}

bool SignatureVaultScreen::handedOver(const QWidget* context)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    return navigator && navigator->handedOver();
}

QCoro::Task<std::optional<SignatureAsset>> SignatureVaultScreen::pickSignature(QPointer<QWidget> context)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator || handedOver(context)) {
        co_return std::nullopt;
    }
    auto* screen = new SignatureVaultScreen(true);
    // Takes a share of the result before the push, as the screen may be gone once its route has
    // closed. Closing without a tap leaves it empty, so the caller gets nullopt, just as when
    // there is no navigator.
    const auto picked = screen->_picked;
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QStringLiteral("/signatures/pick"), screen));
    co_await std::move(closed);
    co_return *picked;
}

void SignatureVaultScreen::reload()
{
    unawaited(load(this), QStringLiteral("signature vault load"));
}

QCoro::Task<void> SignatureVaultScreen::load(QPointer<SignatureVaultScreen> self)
{
    SignatureVaultService* vault = self ? AppScope::of(self).signatures() : nullptr;
    return loadAndShowStoredList<SignatureVaultScreen, SignatureAsset>(
        self, &SignatureVaultScreen::_items, &SignatureVaultScreen::_loadFailed, [vault] { return vault->list(); },
        QStringLiteral("Signature vault"), &SignatureVaultScreen::showBody);
}

// Chooses the view from _items: unset means a placeholder, which also gets _loadFailed and a
// retry; an empty list means the empty state; anything else the grid. The view is built anew on
// each call, so call this after the list or the language has changed.
void SignatureVaultScreen::showBody()
{
    const auto l10n = catalogueOf(this);
    QWidget* next = nullptr;
    QPointer<SignatureVaultScreen> self(this);
    if (!_items) {
        next = storedListPlaceholder(
            this, _loadFailed, QStringLiteral("signVault"),
            retryStoredList(this, &SignatureVaultScreen::_loadFailed, &SignatureVaultScreen::showBody));
    } else if (_items->isEmpty()) {
        QPushButton* action = nullptr;
        if (!_pick) {
            action = new QPushButton(kit::asWritten(l10n->signVaultCreate()));
            action->setObjectName(QStringLiteral("signVaultCreate"));
            action->setProperty("orvelButton", QStringLiteral("filled"));
            action->setMinimumHeight(44);
            connect(action, &QPushButton::clicked, this, [this] { create(); });
        }
        next = new EmptyState(KitIcon::pen, l10n->signVaultEmptyTitle(), l10n->signVaultEmptyMessage(), action);
        next->setObjectName(QStringLiteral("signVaultEmpty"));
    } else {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("signVaultGrid"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* grid = new TileGrid(scroll);
        for (const SignatureAsset& asset : *_items) {
            // Stays empty in pick mode, where a tile has no menu. Both callbacks hold the asset by
            // value and the screen by QPointer, so they do not depend on _items, which a reload
            // replaces.
            std::function<void()> onHold;
            if (!_pick) {
                onHold = [self, asset] {
                    if (self) {
                        self->openMenu(asset);
                    }
                };
            }
            grid->add(new VaultTile(
                asset,
                [self, asset] {
                    if (self) {
                        self->tap(asset);
                    }
                },
                onHold, grid));
        }
        scroll->setWidget(grid);
        next = scroll;
    }
    replaceStoredListView(_body, _shown, next);
    if (_newButton) {
        // Hidden beside the empty state, which has its own create button, but visible while there
        // is no list yet. Raising keeps it above the body.
        _newButton->setVisible(!(_items && _items->isEmpty()));
        _newButton->raise();
        placeButton();
    }
}

void SignatureVaultScreen::placeButton()
{
    if (!_newButton) {
        return;
    }
    // At least 112 × 48, and 24 from the edges. In a screen 800 wide, a button of 140 gets x = 800
    // − 24 − 140 = 636; right to left it stands at 24.
    const QSize size = _newButton->sizeHint().expandedTo(QSize(112, 48));
    const int x = layoutDirection() == Qt::RightToLeft ? 24 : width() - 24 - size.width();
    _newButton->setGeometry(x, height() - 24 - size.height(), size.width(), size.height());
}

void SignatureVaultScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void SignatureVaultScreen::tap(const SignatureAsset& asset)
{
    // The choice is stored before the route is removed, because the removal ends the wait in
    // pickSignature(), which then reads it. Nothing touches the screen afterwards, since it may go
    // with its route.
    if (_pick) {
        *_picked = asset;
        Route* route = Route::of(this);
        if (route && route->navigator()) {
            route->navigator()->remove(route);
        }
        return;
    }
    openMenu(asset);
}

void SignatureVaultScreen::create()
{
    if (_pick) {
        return;
    }
    unawaited(guard(this, [self = QPointer<SignatureVaultScreen>(this)] { return createFlow(self); }),
              QStringLiteral("signature vault create"));
}

// Reached by a tap, a hold or the context menu. The lambda's captures are passed on by value, so
// the coroutine has its own copies once the lambda is gone.
void SignatureVaultScreen::openMenu(const SignatureAsset& asset)
{
    if (_pick) {
        return;
    }
    unawaited(guard(this, [self = QPointer<SignatureVaultScreen>(this), asset] { return menuFlow(self, asset); }),
              QStringLiteral("signature vault menu"));
}

// Runs one change and loads the list again if it returned true, meaning that something was stored;
// a cancelled flow leaves the view as it is.
QCoro::Task<void> SignatureVaultScreen::guard(QPointer<SignatureVaultScreen> self, std::function<QCoro::Task<bool>()> action)
{
    QCoro::Task<bool> running = runStoredChange(self, &SignatureVaultScreen::_working, std::move(action));
    const bool stored = co_await std::move(running);
    if (stored) {
        co_await load(self);
    }
}

QCoro::Task<bool> SignatureVaultScreen::createFlow(QPointer<SignatureVaultScreen> self)
{
    const auto l10n = catalogueOf(self);
    QList<SheetChoice> choices;
    struct Entry {
        SignatureAssetType type;
        SignatureMode mode;
    };
    // Runs parallel to choices, so the sheet's index finds the type and mode: three entries for
    // signatures, then three for initials. Index 4 is initials to be typed.
    QList<Entry> entries;
    for (SignatureAssetType type : {SignatureAssetType::signature, SignatureAssetType::initials}) {
        const QString name = toString(type);
        choices.append({SignatureGlyph::edit, l10n->signVaultDraw(name), QString(), false, QStringLiteral("signVaultDraw-") + name});
        choices.append({SignatureGlyph::shortText, l10n->signVaultType(name), l10n->signVaultTypeHint(), false,
                        QStringLiteral("signVaultType-") + name});
        choices.append({SignatureGlyph::signature, l10n->signVaultImport(name), l10n->signVaultImportHint(), false,
                        QStringLiteral("signVaultImport-") + name});
        entries.append({type, SignatureMode::draw});
        entries.append({type, SignatureMode::type});
        entries.append({type, SignatureMode::photo});
    }
    QCoro::Task<std::optional<int>> choosing = showChoiceSheet(self.data(), QStringLiteral("signVaultCreateSheet"), choices);
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!self || !chosen || *chosen < 0 || *chosen >= entries.size()) {
        co_return false;
    }
    const Entry entry = entries.at(*chosen);
    QCoro::Task<std::optional<SignaturePadResult>> drawing = SignaturePadScreen::open(self.data(), entry.type, entry.mode, false);
    const std::optional<SignaturePadResult> made = co_await std::move(drawing);
    if (!made || !self) {
        co_return false;
    }
    PromptOptions options;
    options.initialValue = l10n->signVaultDefaultName(toString(entry.type));
    QCoro::Task<std::optional<QString>> naming = promptText(self.data(), l10n->signVaultNameIt(), options);
    const std::optional<QString> name = co_await std::move(naming);
    // Cancelling the name discards the drawing: its file is deleted, nothing reaches the vault,
    // and false spares the reload.
    if (!self || !name) {
        deleteQuietlyNow(made->file);
        co_return false;
    }
    // A failed add still removes the pad's file, then passes the exception on. The deletion is a
    // plain call because a catch block cannot co_await.
    try {
        QCoro::Task<SignatureAsset> adding = AppScope::of(self).signatures()->add(made->file, *name, entry.type);
        co_await std::move(adding);
    } catch (...) {
        deleteQuietlyNow(made->file);
        throw;
    }
    // Deleted after a success as well, but not before add() has finished with it.
    deleteQuietlyNow(made->file);
    co_return true;
}

namespace {

// At namespace scope: GCC 12 crashes on an enum declared inside this coroutine
// when other sources share its unity batch.
enum class VaultMenuAction { useDefault, rename, remove };

} // namespace

// Takes the asset by value, as the list may be replaced while the sheet or a question is open. An
// action returns true once the vault call has finished, so that guard() loads the list; a
// cancelled question returns false.
QCoro::Task<bool> SignatureVaultScreen::menuFlow(QPointer<SignatureVaultScreen> self, SignatureAsset asset)
{
    using enum VaultMenuAction;
    const auto l10n = catalogueOf(self);
    QList<SheetChoice> choices;
    // Parallel to choices, because the positions shift: the default item is not offered that role
    // again, so its rename is 0 and delete 1, while for other items they are 1 and 2.
    QList<VaultMenuAction> actions;
    if (!asset.isDefault) {
        choices.append({SignatureGlyph::star, l10n->signVaultUseDefault(), QString(), false, QStringLiteral("signVaultUseDefault")});
        actions.append(useDefault);
    }
    choices.append({SignatureGlyph::edit, l10n->uiActionRename(), QString(), false, QStringLiteral("signVaultRename")});
    actions.append(rename);
    choices.append({SignatureGlyph::bin, l10n->pdfOrganizeDelete(), QString(), true, QStringLiteral("signVaultDelete")});
    actions.append(remove);
    QCoro::Task<std::optional<int>> choosing = showChoiceSheet(self.data(), QStringLiteral("signVaultMenu"), choices);
    const std::optional<int> chosen = co_await std::move(choosing);
    if (!self || !chosen || *chosen < 0 || *chosen >= actions.size()) {
        co_return false;
    }
    // Looked up after the check, as the scope is reached through the screen.
    SignatureVaultService* vault = AppScope::of(self).signatures();
    switch (actions.at(*chosen)) {
    case useDefault: {
        QCoro::Task<void> setting = vault->setDefault(asset);
        co_await std::move(setting);
        co_return true;
    }
    case rename: {
        PromptOptions options;
        options.initialValue = asset.name;
        QCoro::Task<std::optional<QString>> naming = promptText(self.data(), l10n->uiActionRename(), options);
        const std::optional<QString> name = co_await std::move(naming);
        if (!self || !name) {
            co_return false;
        }
        QCoro::Task<void> renaming = vault->rename(asset, *name);
        co_await std::move(renaming);
        co_return true;
    }
    case remove: {
        // Deleting is the one action here that asks for a confirmation; the vault is called after
        // a yes, and if the screen is still there.
        ConfirmOptions options;
        options.confirmLabel = l10n->pdfOrganizeDelete();
        options.destructive = true;
        QCoro::Task<bool> asking = confirm(self.data(), l10n->signVaultDeleteTitle(asset.name), options);
        const bool sure = co_await std::move(asking);
        if (!self || !sure) {
            co_return false;
        }
        QCoro::Task<void> deleting = vault->remove(asset);
        co_await std::move(deleting);
        co_return true;
    }
    }
    co_return false;
}

} // namespace orvel
