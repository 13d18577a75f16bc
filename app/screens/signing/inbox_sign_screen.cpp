/*
 * Takes one person through signing a document, either an item from the signed-in user's inbox or a
 * request signed in person on the sender's computer. The answers live in the screen's members, not
 * in its widgets: the builders create controls from them, handlers write back into them, and
 * refresh() brings captions and enabled states into line. Fetching, signing and declining run as
 * jobs through _busy, one at a time, and the controls are disabled meanwhile. answer() and
 * signInPerson() push the screen and wait, sharing an outcome object that close() fills in.
 * Coroutines hold the screen through a QPointer and test it after a wait before touching the
 * screen again.
 */
#include "screens/signing/inbox_sign_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/library/open_document.h"
#include "screens/signatures/place_signature_screen.h"
#include "screens/signatures/signature_pad_screen.h"
#include "screens/signatures/signature_vault_screen.h"
#include "screens/signing/signing_header.h"
#include "services/account/auth_service.h"
#include "services/image/image_ops.h"
#include "services/image/picture_reader.h"
#include "services/io/file_write.h"
#include "services/signatures/signature_vault_service.h"
#include "services/signing/inbox_service.h"
#include "services/signing/inbox_sign_runners.h"
#include "services/signing/notifications_service.h"
#include "services/signing/sign_request_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_accessible.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/round_icon_button.h"
#include "ui/kit/settings_rows.h"
#include "ui/kit/slide_to_confirm.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel {

namespace {

// The header, the body and the bottom bar are all given this width, so their edges line up.
constexpr int inboxSignColumnWidth = 680;

TextStyle inboxSignCaptionStyle(const QWidget* w)
{
    return kit::mono(w, kit::roles(w).quiet, 12, 0.6, 700);
}

// A drawing of a page with the mark where the signature goes and a tag under
// it; tapping it reads the document.
class InboxSignPageWell : public QAbstractButton {
public:
    explicit InboxSignPageWell(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("inboxSignPage"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Sets the painted words only. The button has no text() of its own for a screen reader, so
    // refresh() gives it an accessible name separately.
    void show(QString mark, QString tag)
    {
        _mark = std::move(mark);
        _tag = std::move(tag);
        update();
    }
    QString tag() const { return _tag; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const kit::Roles roles = kit::roles(this);
        kit::paintBox(p, QRectF(rect()), kit::radius(this, 24), colors.well, Qt::transparent, 0);
        // With the fixed height of 240 the page is 240 - 64 = 176 high and 176 * 0.72 = 126.72
        // wide. It starts 16 from the top and so ends at 192, which leaves 48 below it for the
        // tag.
        const double pageH = height() - 64;
        const double pageW = pageH * 0.72;
        const QRectF page((width() - pageW) / 2, 16, pageW, pageH);
        kit::paintBox(p, page, 6, colors.paper, colors.hairline, 1, kit::shadow(this, 3));
        // The text lines end 45% of the page height above its bottom edge, at 192 - 79.2 = 112.8.
        // The mark begins at 192 - 59.84 = 132.16, so the two do not touch; changing either
        // fraction has to keep that gap.
        paintSheetLinesOn(p, page.adjusted(14, 18, -14, -pageH * 0.45), colors.paperLine);
        // The mark: a highlighted box in the lower part of the page.
        const QRectF mark(page.left() + 12, page.bottom() - pageH * 0.34, page.width() - 24, pageH * 0.22);
        QColor fill = colors.accent;
        fill.setAlphaF(0.14);
        p.setPen(QPen(colors.accent, 1.5, Qt::DashLine));
        p.setBrush(fill);
        p.drawRoundedRect(mark, 4, 4);
        TextStyle markStyle = kit::mono(this, colors.accent, 9, 0.3, 800);
        kit::drawText(p, mark.adjusted(3, 0, -3, 0), kit::upperCased(this, _mark), markStyle, Qt::AlignCenter, 2);
        // The tag, centred below the page.
        const TextStyle tagStyle = kit::mono(this, roles.body, 11, 0.2, 600);
        const QString tag = kit::upperCased(this, _tag);
        // The 22 is the two side insets of 11 used when the tag is drawn. A long translation is
        // held to the widget's width less 24: in a widget 400 wide, a text of 500 gets a box of
        // 376.
        const double tagW = std::min(double(width() - 24), kit::textWidth(tagStyle, tag) + 22);
        const QRectF tagBox((width() - tagW) / 2, height() - 38, tagW, 26);
        kit::paintBox(p, tagBox, 8, roles.surface, colors.hairline, 1);
        kit::drawText(p, tagBox.adjusted(11, 0, -11, 0), tag, tagStyle, Qt::AlignCenter);
        // The whole button is painted here without the style's help, so keyboard focus has to be
        // drawn here too or it would not show.
        if (hasFocus()) {
            p.setPen(QPen(colors.accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 22, 22);
        }
    }

private:
    // Draws five bars of uneven length that stand for lines of text. The 5 in the gap and in the
    // loop must match the number of fractions. An area 78.8 high gives steps of 15.76, so the last
    // bar starts 63.04 down and, being 4 high, still ends inside.
    static void paintSheetLinesOn(QPainter& p, const QRectF& area, const QColor& color)
    {
        const double fractions[] = {0.55, 1.0, 0.9, 1.0, 0.7};
        const double gap = area.height() / 5;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = 0; i < 5; ++i) {
            const QRectF bar(area.left(), area.top() + i * gap, area.width() * fractions[i], 4);
            p.drawRoundedRect(bar, 2, 2);
        }
    }
    QString _mark;
    QString _tag;
};

// An underlined caption that acts, at least 44 by 44 to tap; spoken by its
// own label.
class InboxSignTextKey : public QAbstractButton {
public:
    InboxSignTextKey(const QString& name, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        setMinimumSize(44, 44);
    }
    // The caption decides the width in sizeHint(), so the layout is asked to measure again when it
    // changes. The spoken name is a separate argument because it may differ from the caption, as
    // it does for the key that chooses the place.
    void show(const QString& caption, const QString& spoken)
    {
        setText(caption);
        setAccessibleName(spoken);
        updateGeometry();
        update();
    }
    // Measures the upper-cased text, since that is what gets painted. A text 60.2 wide asks for 61
    // + 8 = 69, while one 30 wide would come to 38 and is raised to 44.
    QSize sizeHint() const override
    {
        const TextStyle style = inboxSignCaptionStyle(this);
        return {std::max(44, int(std::ceil(kit::textWidth(style, kit::upperCased(this, text())))) + 8), 44};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const OrvelColors& colors = kit::colorsFor(this);
        TextStyle style = kit::mono(this, isEnabled() ? colors.accentInk : kit::roles(this).quiet, 12, 0.6, 800);
        const QString shown = kit::upperCased(this, text());
        // The caption keeps to the leading edge when the key is wider than its text. In a key 100
        // wide with a text of 60, the box starts at 0, or at 40 when the layout runs right to
        // left. The underline takes its ends from the same box.
        const double w = std::min(double(width()), kit::textWidth(style, shown));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF box(rtl ? width() - w : 0, 0, w, height());
        kit::drawText(p, box, shown, style, Qt::AlignCenter);
        p.setPen(QPen(style.color, 1.5));
        p.drawLine(QPointF(box.left(), height() / 2.0 + 10), QPointF(box.right(), height() / 2.0 + 10));
    }
};

// The 96-high area that shows the signature, or the invitation to draw one.
class InboxSignatureArea : public QAbstractButton {
public:
    explicit InboxSignatureArea(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("inboxSignSignatureArea"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(96);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // refresh() calls this on every state change, so the decoded picture is kept while the path
    // stays the same. A different path drops it and sets the width to 0, which makes the next
    // paint decode. Pictures are told apart by path alone: new content needs a new path to appear.
    void show(std::optional<QString> file, QString empty, QString spoken)
    {
        if (file != _file) {
            _file = std::move(file);
            _image = QImage();
            _decodedWidth = 0;
        }
        _empty = std::move(empty);
        setAccessibleName(_file ? spoken : _empty);
        update();
    }
    // Decoding happens while painting, so this is still false between show() with a new file and
    // the paint that follows, and it stays false for a picture that can't be read.
    bool showsImage() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(colors.hairline, 1, _file ? Qt::SolidLine : Qt::DashLine));
        // The area is white whatever the theme, so the signature lies on the same ground
        // everywhere. The invitation below therefore uses a fixed text colour and not one of the
        // theme's.
        p.setBrush(Qt::white);
        p.drawRoundedRect(box, 14, 14);
        if (!_file) {
            const TextStyle style = kit::mono(this, QColor::fromRgba(0xFF6B7280), 12, 0.6, 700);
            kit::drawText(p, box.adjusted(12, 0, -12, 0), kit::upperCased(this, _empty), style, Qt::AlignCenter);
            return;
        }
        // Decoded at the area's width in device pixels, once per width.
        const int decodeWidth = int(std::lround(width() * devicePixelRatioF()));
        // The width is noted before reading, so a file that fails to decode is not read again at
        // every repaint, only after a change of width or file. An area 600 wide at a pixel ratio
        // of 1.5 is decoded for 900.
        if (_decodedWidth != decodeWidth) {
            _decodedWidth = decodeWidth;
            _image = readPicture(*_file, PictureRequest::atMostWide(decodeWidth, false));
        }
        // An unreadable picture leaves the empty white box with its solid border.
        if (_image.isNull()) {
            return;
        }
        const QRectF area = box.adjusted(12, 8, -12, -8);
        // Fits the picture inside the insets and keeps its shape; a small one is enlarged too. In
        // a widget of 600 by 96 the area is 574 by 78, so a picture of 900 by 300 is drawn at 234
        // by 78, centred.
        QSizeF size = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                            size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, _image);
    }

private:
    std::optional<QString> _file;
    QString _empty;
    QImage _image;
    int _decodedWidth = 0;
};

// The consent row: a tap anywhere on it toggles the switch.
class InboxSignConsentRow : public QWidget {
public:
    // A plain callback, as the class has no Q_OBJECT macro and so can't declare a signal. It may
    // be empty, which the release handler checks before calling it.
    std::function<void()> onToggle;
    explicit InboxSignConsentRow(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("inboxSignConsentRow"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release inside the row, so a press can be taken back by dragging off it before
        // letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() &&
            onToggle) {
            onToggle();
        }
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kit::paintBox(p, QRectF(rect()), kit::radius(this, 16), kit::roles(this).surface, kit::colorsFor(this).hairline, 1);
    }
};

// Control characters are dropped as they are typed or pasted.
QString inboxSignWithoutControls(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        // Tabs and line breaks fall below 0x20 and are removed without a space in their place:
        // "a", tab, "b" becomes "ab". Both halves of a surrogate pair lie far above these bounds,
        // so characters outside the basic plane stay whole.
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F) {
            kept.append(c);
        }
    }
    return kept;
}

// The field is returned without a parent; the layout the caller adds it to gives it one, and with
// it an owner.
QLineEdit* inboxSignLineField(const QString& name, const QString& placeholder)
{
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setMinimumHeight(44);
    field->setClearButtonEnabled(false);
    return field;
}

} // namespace

// The title is handed over as a function, so it is looked up in the language in use when it is
// asked for.
InboxSignScreen::InboxSignScreen(InboxItem item, QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _outcome(std::make_shared<Outcome>()),
      _busy(this, BusyState::Hooks{[this] { return catalogueOf(this)->appSignTitle(_item.fileName); }, {}, {}, {}})
{
    setUp();
}

// Members are initialised in the order the class declares them, so _item has to be declared ahead
// of _request and _recipient: inPersonItem() must read both arguments before they are moved from.
InboxSignScreen::InboxSignScreen(SignRecipient recipient, SignRequest request, QWidget* parent)
    : QWidget(parent), _item(inPersonItem(recipient, request)), _request(std::move(request)),
      _recipient(std::move(recipient)), _outcome(std::make_shared<Outcome>()),
      _busy(this, BusyState::Hooks{[this] { return catalogueOf(this)->appSignTitle(_item.fileName); }, {}, {}, {}})
{
    // The name comes from the person signing and not from the signed-in account, whose owner is
    // somebody else here. Without a name the field starts empty, and sign() asks for one.
    _name = _recipient->name.value_or(QString()).trimmed();
    setUp();
}

// A picture drawn for this screen is deleted with it, whether or not it was sent. One that came
// from the vault stays.
InboxSignScreen::~InboxSignScreen()
{
    forgetOwnedSignature();
}

// Dresses the request up as an inbox item, so that building, filling in and sending work from
// _item in both modes.
InboxItem InboxSignScreen::inPersonItem(const SignRecipient& recipient, const SignRequest& request)
{
    InboxItem item;
    item.id = recipient.id.value_or(QString());
    item.requestId = request.id;
    item.isShare = false;
    item.fileName = request.fileName;
    // In this mode the sender's name and address hold those of the person who signs. subtitle()
    // relies on it: it puts this name into the in-person wording.
    item.senderName = recipient.who();
    item.senderEmail = recipient.email;
    item.status = recipient.status;
    item.requestStatus = request.status;
    item.createdAt = request.createdAt;
    item.expiresAt = request.expiresAt;
    // With no message here, build() leaves the message block out in this mode.
    item.message = std::nullopt;
    // Opening and signing are granted outright and not worked out from the status, so the caller
    // has to pass a recipient who may still sign.
    item.canOpen = true;
    item.canSign = true;
    item.signedCopy = false;
    item.fields = recipient.fields;
    item.recipients = int(request.recipients.size());
    item.signedCount = request.signedCount();
    return item;
}

void InboxSignScreen::setUp()
{
    setObjectName(QStringLiteral("inboxSign"));
    for (const SignField& field : _item.fields) {
        // Only text and checkbox fields that carry an id become controls. The other methods
        // dereference the id of each field in _fills without checking, and that holds because of
        // this test. Text fields get an empty entry at once; checkboxes get none and read as false
        // until ticked.
        if ((field.kind == SignFieldKind::text || field.kind == SignFieldKind::checkbox) && field.id) {
            _fills.append(field);
            if (field.kind == SignFieldKind::text) {
                _texts.insert(*field.id, QString());
            }
        }
    }
    // Connected before build(), so refresh() has to cope with being called while there is no body
    // yet.
    connect(&_busy, &BusyState::busyChanged, this, [this] { refresh(); });
    build();
}

// Gives true once an answer, signed or declined, has gone out. Leaving by going back gives false,
// and so does a context that is gone or has no navigator.
QCoro::Task<bool> InboxSignScreen::answer(QPointer<QWidget> context, InboxItem item)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return false;
    }
    auto* screen = new InboxSignScreen(std::move(item));
    // Taken before the push, because the screen may already be destroyed when the wait ends and
    // must not be read from then on.
    const auto outcome = screen->_outcome;
    QCoro::Task<QVariant> closed = navigator->pushAndWait(new Route(QString::fromLatin1(routeName), screen));
    co_await std::move(closed);
    co_return outcome->answered;
}

// Gives nothing when the person leaves without signing or when no navigator can be reached;
// otherwise the result that close() stored.
QCoro::Task<std::optional<InPersonResult>> InboxSignScreen::signInPerson(QPointer<QWidget> context,
                                                                         SignRecipient recipient, SignRequest request)
{
    Navigator* navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        co_return std::nullopt;
    }
    auto* screen = new InboxSignScreen(std::move(recipient), std::move(request));
    const auto outcome = screen->_outcome;
    auto* route = new Route(QString::fromLatin1(inPersonRouteName), screen);
    // The computer is in someone else's hands: nothing above this route
    // opens the owner's vault, and going back asks first.
    SignatureVaultScreen::markHandedOver(route);
    // The guard is kept by the route and could be asked after the screen is gone, so it holds a
    // pointer that turns null. It is in place before the push, so the screen is not shown without
    // it.
    QPointer<InboxSignScreen> guarded(screen);
    route->setPopGuard([guarded]() -> QCoro::Task<bool> { return askToLeave(guarded); });
    QCoro::Task<QVariant> closed = navigator->pushAndWait(route);
    co_await std::move(closed);
    std::optional<InPersonResult> result = outcome->inPerson;
    co_return result;
}

// True lets the route go. If the screen no longer exists there is nothing to lose, so no question
// is asked. After the dialog only the local answer is used, which is why self needs no second
// test.
QCoro::Task<bool> InboxSignScreen::askToLeave(QPointer<InboxSignScreen> self)
{
    if (!self) {
        co_return true;
    }
    // A signature on its way stays on this screen: its answer is the outcome
    // the sender's screens wait for.
    if (self->_busy.busy()) {
        co_return false;
    }
    const auto l10n = catalogueOf(self);
    ConfirmOptions options;
    options.message = l10n->signInPersonLeaveMessage();
    options.confirmLabel = l10n->signInPersonLeave();
    QCoro::Task<bool> asking = confirm(self.data(), l10n->signInPersonLeaveTitle(), options);
    const bool leave = co_await std::move(asking);
    co_return leave;
}

void InboxSignScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The services are reached through the window, so the default signature
    // is asked for once the screen is in one.
    if (!_started) {
        // A widget can be shown many times, for example after being hidden, so the flag limits
        // this to the first time. Otherwise a return to the screen could fill in a name the user
        // had cleared.
        _started = true;
        if (!inPersonMode()) {
            // The account's name is a suggestion: one already set through setSignerName() is kept.
            if (const auto& user = AppScope::of(this).auth()->user(); user && _name.isEmpty()) {
                _name = user->name.trimmed();
                if (_nameField) {
                    _nameField->setText(_name);
                }
            }
            unawaited(loadDefault(this), QStringLiteral("InboxSignScreen.loadDefault"));
        } else {
            // Nothing is fetched in person, as the vault holds the owner's signatures and not
            // those of the person signing. The flag is set so that the state still counts as
            // settled.
            _defaultLoaded = true;
        }
    }
}

void InboxSignScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Texts are taken when built; colours are read at every paint.
    if (event->type() == QEvent::LanguageChange && _body) {
        build();
    }
}

// Static, with the screen passed as a pointer, since the user may leave while the vault is still
// looking.
QCoro::Task<void> InboxSignScreen::loadDefault(QPointer<InboxSignScreen> self)
{
    if (!self || self->inPersonMode()) {
        co_return;
    }
    SignatureVaultService* vault = AppScope::of(self).signatures();
    std::optional<SignatureAsset> asset;
    try {
        QCoro::Task<std::optional<SignatureAsset>> finding = vault->defaultAsset(SignatureAssetType::signature);
        asset = co_await std::move(finding);
    } catch (const std::exception& error) {
        qDebug("inbox signing: no default signature: %s", error.what());
    }
    if (!self) {
        co_return;
    }
    self->_defaultLoaded = true;
    // A signature drawn or picked during the wait wins over the late default. The default's file
    // belongs to the vault, so it is marked as not owned; otherwise forgetOwnedSignature() would
    // delete the saved signature itself.
    if (asset && !self->_signatureChosen && !self->_signature) {
        self->_signature = asset->filePath;
        self->_signatureOwned = false;
        self->refresh();
    }
}

QString InboxSignScreen::signerName() const
{
    return _name;
}

QString InboxSignScreen::fieldLine() const
{
    // The set removes repeats and sorts. Pages are stored from 0 and shown from 1, so fields on
    // pages 2, 0 and 2 give a count of 2 and the text "1, 3". With no fields the result is empty
    // and subtitle() leaves the part out, separator included.
    std::set<int> pages;
    for (const SignField& field : _item.fields) {
        pages.insert(field.page + 1);
    }
    if (pages.empty()) {
        return {};
    }
    QStringList numbers;
    for (int page : pages) {
        numbers.append(QString::number(page));
    }
    return catalogueOf(this)->signInboxFieldLine(int(pages.size()), numbers.join(QStringLiteral(", ")));
}

QString InboxSignScreen::subtitle() const
{
    const auto l10n = catalogueOf(this);
    QList<l10n::LinePart> parts{
        l10n::words(inPersonMode() ? l10n->signInPersonFor(_item.senderName) : l10n->signInboxFor(_item.senderName))};
    const QString fields = fieldLine();
    if (!fields.isEmpty()) {
        parts << l10n::words(fields);
    }
    return l10n::joinIsolated(l10n->localeCode(), parts, QStringLiteral(" · "));
}

// The field's own label comes first, even an empty one. Otherwise the wording depends on the kind
// and names the page counted from 1: an optional checkbox without a label on page 0 gets the tick
// wording for page 1, wrapped in the wording for optional fields.
QString InboxSignScreen::fillLabel(const SignField& field) const
{
    const auto l10n = catalogueOf(this);
    QString label;
    if (field.label) {
        label = *field.label;
    } else if (field.kind == SignFieldKind::checkbox) {
        label = l10n->signInboxTickFallback(field.page + 1);
    } else {
        label = l10n->signInboxTextFallback(field.page + 1);
    }
    return field.required ? label : l10n->signInboxOptionalField(label);
}

// A required checkbox has to be ticked, so leaving it off counts as missing. A required text of
// nothing but spaces counts as missing too.
bool InboxSignScreen::missingRequired() const
{
    for (const SignField& field : _fills) {
        if (!field.required) {
            continue;
        }
        if (field.kind == SignFieldKind::checkbox ? !_ticks.value(*field.id, false)
                                                   : _texts.value(*field.id).trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

// A checkbox is sent as true or false even if it was not touched, while a blank text is left out,
// so a missing key means it was not filled in. Texts are trimmed: "  12 " is sent as "12".
QJsonObject InboxSignScreen::values() const
{
    QJsonObject values;
    for (const SignField& field : _fills) {
        if (field.kind == SignFieldKind::checkbox) {
            values.insert(*field.id, _ticks.value(*field.id, false));
        } else if (const QString text = _texts.value(*field.id).trimmed(); !text.isEmpty()) {
            values.insert(*field.id, text);
        }
    }
    return values;
}

void InboxSignScreen::setSignerName(const QString& name)
{
    // Stored first, so the name holds even while there is no field. The comparison below spares
    // the field a needless setText(), which would move the cursor to the end.
    _name = name;
    if (_nameField && _nameField->text() != name) {
        _nameField->setText(name);
    }
}

// Both the row and the switch end up here. refresh() then sets the switch from _consent, so a tap
// on the row moves the switch as well.
void InboxSignScreen::setConsent(bool on)
{
    if (_busy.busy()) {
        return;
    }
    _consent = on;
    refresh();
}

void InboxSignScreen::setTicked(const QString& fieldId, bool on)
{
    if (_busy.busy()) {
        return;
    }
    // The map is what values() reads; the checkbox only follows it. Changing the box fires its
    // toggled handler, which stores the same value again and goes no further. An id that is not
    // among _fills is kept in the map but not sent.
    _ticks.insert(fieldId, on);
    auto* box = _body ? _body->findChild<QCheckBox*>(QStringLiteral("fill-") + fieldId) : nullptr;
    if (box && box->isChecked() != on) {
        box->setChecked(on);
    }
}

// Applies the same limits as typing does. setText() does not emit textEdited, so the filter in the
// field's own handler would not run for a text set from here.
void InboxSignScreen::setFillText(const QString& fieldId, const QString& text)
{
    const QString kept = inboxSignWithoutControls(text).left(maxTextLength);
    _texts.insert(fieldId, kept);
    auto* field = _body ? _body->findChild<QLineEdit*>(QStringLiteral("fill-") + fieldId) : nullptr;
    if (field && field->text() != kept) {
        field->setText(kept);
    }
}

// Deletes the file but leaves its path in _signature, so a caller must replace the path straight
// away or be on its way out. Clearing the flag keeps a second call from deleting again.
void InboxSignScreen::forgetOwnedSignature()
{
    if (_signature && _signatureOwned) {
        deleteQuietlyNow(*_signature);
    }
    _signatureOwned = false;
}

void InboxSignScreen::useSignature(QString image, bool owned)
{
    // Being given the same path again must not delete the file that is about to be used. For
    // another path, the old file has to go before _signature is overwritten, as its path would be
    // lost.
    if (_signature != image) {
        forgetOwnedSignature();
    }
    _signature = std::move(image);
    _signatureOwned = owned;
    // Keeps a default signature that arrives later from replacing this one. The place is dropped
    // because it was chosen with the earlier picture.
    _signatureChosen = true;
    _place.reset();
    refresh();
}

// Creates the page from the current state, at construction and again on a language change. Several
// captions are left blank by the builders because they depend on state; the refresh() at the end
// fills them in.
void InboxSignScreen::build()
{
    const auto l10n = catalogueOf(this);
    QPointer<InboxSignScreen> self(this);
    QVBoxLayout* outer = restartSigningPage(this, l10n->appSignTitle(_item.fileName), subtitle(),
                                            QStringLiteral("inboxSign"), inboxSignColumnWidth);

    _body = new QWidget;
    _body->setObjectName(QStringLiteral("inboxSignBody"));
    auto* column = kit::column(_body, {16, 8, 16, 16}, 16);
    column->addWidget(buildPageWell());
    if (_item.message && !_item.message->trimmed().isEmpty()) {
        auto* message = new KitLabel(_item.message->trimmed(), [](const QWidget* w) { return kit::bodyStyle(w); }, 12);
        message->setObjectName(QStringLiteral("inboxSignMessage"));
        column->addWidget(message);
    }
    if (!_fills.isEmpty()) {
        column->addWidget(buildFillBlock());
    }
    column->addWidget(buildSignatureBlock());
    // The choice of place is offered only when the item brings no signature box of its own.
    if (!_item.hasSignatureBox()) {
        column->addWidget(buildPlaceBlock());
    }
    column->addWidget(buildConsentRow());
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("inboxSignScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new CenteredColumn(_body, inboxSignColumnWidth, false));
    outer->addWidget(scroll, 1);

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("inboxSignBottom"));
    auto* bottomColumn = kit::column(bottom, {16, 8, 16, 12}, 4);
    _slide = new SlideToConfirm(
        l10n->signInboxSlideToSign(), l10n->signInboxSigning(),
        [self]() -> QCoro::Task<void> {
            // This function is not a coroutine itself: it passes on the task of sign(), or one
            // that finishes at once if the screen is gone. A coroutine lambda would keep using its
            // captures through the lambda object, which has to outlive every suspension.
            if (self) {
                return self->sign();
            }
            return []() -> QCoro::Task<void> { co_return; }();
        },
        l10n->signInboxSlideToSign());
    _slide->setObjectName(QStringLiteral("inboxSignSlide"));
    bottomColumn->addWidget(_slide);
    _declineButton = nullptr;
    // decline() tests the mode again, so the rule does not hang on the button alone.
    if (!inPersonMode()) {
        auto* decline = new QPushButton(kit::asWritten(l10n->signInboxDeclineToSign()));
        decline->setObjectName(QStringLiteral("inboxSignDecline"));
        decline->setProperty("orvelButton", QStringLiteral("text"));
        decline->setMinimumHeight(44);
        decline->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(decline, &QPushButton::clicked, this, [self] {
            if (self) {
                unawaited(self->decline(), QStringLiteral("InboxSignScreen.decline"));
            }
        });
        bottomColumn->addWidget(decline);
        _declineButton = decline;
    }
    outer->addWidget(new CenteredColumn(bottom, inboxSignColumnWidth, false));
    refresh();
}

QWidget* InboxSignScreen::buildPageWell()
{
    auto* well = new InboxSignPageWell;
    _pageWell = well;
    QPointer<InboxSignScreen> self(this);
    connect(well, &QAbstractButton::clicked, this, [self] {
        if (self) {
            unawaited(self->read(), QStringLiteral("InboxSignScreen.read"));
        }
    });
    return well;
}

QWidget* InboxSignScreen::buildFillBlock()
{
    const auto l10n = catalogueOf(this);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("inboxSignFill"));
    auto* column = kit::column(block, {}, 8);
    auto* title = new KitLabel(l10n->signInboxFillTitle(), [](const QWidget* w) { return kit::titleStyle(w); });
    title->setObjectName(QStringLiteral("inboxSignFillTitle"));
    kit::setAccessibleRole(title, QAccessible::Heading);
    column->addWidget(title);
    QPointer<InboxSignScreen> self(this);
    for (const SignField& field : _fills) {
        const QString id = *field.id;
        if (field.kind == SignFieldKind::checkbox) {
            auto* box = new QCheckBox(kit::asWritten(fillLabel(field)));
            // This name is how setTicked(), setFillText() and refresh() find the control again, so
            // the prefix has to be the same in all of them.
            box->setObjectName(QStringLiteral("fill-") + id);
            box->setMinimumHeight(40);
            box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            // Set before the handler is connected, so restoring a tick during a rebuild is not
            // taken for a change.
            box->setChecked(_ticks.value(id, false));
            connect(box, &QCheckBox::toggled, this, [self, id](bool on) {
                if (self) {
                    self->_ticks.insert(id, on);
                }
            });
            column->addWidget(box);
            continue;
        }
        auto* label = new KitLabel(fillLabel(field), [](const QWidget* w) { return kit::smallStyle(w); }, 2);
        label->setObjectName(QStringLiteral("fill-label-") + id);
        column->addWidget(label);
        auto* edit = inboxSignLineField(QStringLiteral("fill-") + id, QString());
        edit->setAccessibleName(fillLabel(field));
        edit->setText(_texts.value(id));
        // Control characters go first, then the length is held at its
        // limit, so a pasted text keeps as much as fits.
        connect(edit, &QLineEdit::textEdited, this, [self, edit, id](const QString& text) {
            if (!self) {
                return;
            }
            // Were the limit 5, pasting "ab", tab, "cdef" would give "abcde". Cutting first would
            // leave only "abcd".
            const QString kept = inboxSignWithoutControls(text).left(maxTextLength);
            if (kept != text) {
                // Steps the cursor back by the number of characters lost, since setText() would
                // put it at the end. Pasting "a", tab, "b" into an empty field leaves the cursor
                // at 3; one character goes, so it lands at 2, behind the "b".
                const int cursor = std::max(0, edit->cursorPosition() - int(text.size() - kept.size()));
                edit->setText(kept);
                edit->setCursorPosition(std::min(cursor, int(kept.size())));
            }
            self->_texts.insert(id, kept);
        });
        // "Next": on to the following field, as Tab goes.
        connect(edit, &QLineEdit::returnPressed, this, [edit] {
            // Sending a real Tab press lets the normal focus order decide, so Return in the last
            // field moves on to whatever control follows. sendEvent() delivers at once and does
            // not take ownership, so the event can live on the stack.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(edit, &tab);
        });
        column->addWidget(edit);
    }
    return block;
}

// The draw key and the area below it both lead to draw(). The key's caption depends on whether
// there is a signature and is left to refresh().
QWidget* InboxSignScreen::buildSignatureBlock()
{
    const auto l10n = catalogueOf(this);
    QPointer<InboxSignScreen> self(this);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("inboxSignSignature"));
    auto* column = kit::column(block, {}, 8);
    auto* headingRow = new QHBoxLayout;
    headingRow->setSpacing(12);
    auto* heading = new KitLabel(kit::upperCased(this, l10n->signInboxYourSignature()),
                                 [](const QWidget* w) { return inboxSignCaptionStyle(w); });
    heading->setObjectName(QStringLiteral("inboxSignSignatureHeading"));
    headingRow->addWidget(heading, 1);
    auto* drawKey = new InboxSignTextKey(QStringLiteral("inboxSignDraw"));
    _drawKey = drawKey;
    connect(drawKey, &QAbstractButton::clicked, this, [self] {
        if (self) {
            unawaited(self->draw(), QStringLiteral("InboxSignScreen.draw"));
        }
    });
    headingRow->addWidget(drawKey);
    // The saved signatures are the owner's: never offered to someone signing
    // in person on the owner's computer.
    _savedKey = nullptr;
    if (!inPersonMode()) {
        auto* savedKey = new InboxSignTextKey(QStringLiteral("inboxSignSaved"));
        _savedKey = savedKey;
        // This caption is the same in every state, so it is set once here and refresh() only
        // enables or disables the key.
        savedKey->show(l10n->signInboxSaved(), l10n->signInboxSavedSignatures());
        connect(savedKey, &QAbstractButton::clicked, this, [self] {
            if (self) {
                unawaited(self->chooseSaved(), QStringLiteral("InboxSignScreen.chooseSaved"));
            }
        });
        headingRow->addWidget(savedKey);
    }
    column->addLayout(headingRow);
    auto* area = new InboxSignatureArea;
    _signatureArea = area;
    connect(area, &QAbstractButton::clicked, this, [self] {
        if (self) {
            unawaited(self->draw(), QStringLiteral("InboxSignScreen.draw"));
        }
    });
    column->addWidget(area);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(12);
    auto* caption = new KitLabel(kit::upperCased(this, l10n->signKindName()),
                                 [](const QWidget* w) { return inboxSignCaptionStyle(w); });
    caption->setObjectName(QStringLiteral("inboxSignNameCaption"));
    nameRow->addWidget(caption);
    _nameField = inboxSignLineField(QStringLiteral("inboxSignName"), l10n->acctAuthFullName());
    _nameField->setAccessibleName(l10n->acctAuthFullName());
    _nameField->setText(_name);
    // textChanged also reports texts set by the program, so _name follows the field however it was
    // filled.
    connect(_nameField, &QLineEdit::textChanged, this, [self](const QString& text) {
        if (self) {
            self->_name = text;
        }
    });
    // Return ends typing by giving up the focus; it does not sign. The field is its own context
    // object, so the connection goes with it.
    connect(_nameField, &QLineEdit::returnPressed, _nameField.data(), [field = _nameField] {
        if (field) {
            field->clearFocus();
        }
    });
    nameRow->addWidget(_nameField, 1);
    column->addLayout(nameRow);
    return block;
}

// Until a place is chosen _place stays empty, and sign() sends it that way. The label under the
// heading is filled by refresh().
QWidget* InboxSignScreen::buildPlaceBlock()
{
    const auto l10n = catalogueOf(this);
    QPointer<InboxSignScreen> self(this);
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("inboxSignPlace"));
    auto* column = kit::column(block, {}, 4);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* heading = new KitLabel(kit::upperCased(this, l10n->signInboxWhereItGoes()),
                                 [](const QWidget* w) { return inboxSignCaptionStyle(w); });
    row->addWidget(heading, 1);
    auto* key = new InboxSignTextKey(QStringLiteral("inboxSignChoosePlace"));
    _placeKey = key;
    connect(key, &QAbstractButton::clicked, this, [self] {
        if (self) {
            unawaited(self->choosePlace(), QStringLiteral("InboxSignScreen.choosePlace"));
        }
    });
    row->addWidget(key);
    column->addLayout(row);
    auto* where = new KitLabel(QString(), [](const QWidget* w) { return kit::bodyStyle(w); }, 2);
    where->setObjectName(QStringLiteral("inboxSignPlaceLabel"));
    _placeLabel = where;
    column->addWidget(where);
    return block;
}

QWidget* InboxSignScreen::buildConsentRow()
{
    const auto l10n = catalogueOf(this);
    QPointer<InboxSignScreen> self(this);
    auto* row = new InboxSignConsentRow;
    _consentRow = row;
    row->onToggle = [self] {
        if (self) {
            self->setConsent(!self->_consent);
        }
    };
    auto* layout = kit::row(row, {16, 14, 16, 14}, 14);
    auto* toggle = new SettingsSwitch(_consent);
    toggle->setObjectName(QStringLiteral("inboxSignConsent"));
    _consentSwitch = toggle;
    toggle->setAccessibleName(l10n->signInboxConsent());
    // clicked comes from the user and not from setChecked(), so refresh() can set the switch
    // without ending up in setConsent() again.
    connect(toggle, &QAbstractButton::clicked, this, [self](bool on) {
        if (self) {
            self->setConsent(on);
        }
    });
    layout->addWidget(toggle, 0, Qt::AlignTop);
    auto* text = new KitLabel(l10n->signInboxConsent(), [](const QWidget* w) { return kit::bodyStyle(w); }, 4);
    text->setObjectName(QStringLiteral("inboxSignConsentText"));
    // Lets a tap on the words reach the row beneath, which would otherwise not see it.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    return row;
}

// Copies state into the controls and can be called at any time: without a body it returns, and
// each control that this mode or item lacks is skipped. It does not rewrite ticks or typed texts,
// so a refresh leaves a half-typed answer and its cursor alone.
void InboxSignScreen::refresh()
{
    if (!_body) {
        return;
    }
    const auto l10n = catalogueOf(this);
    const bool busy = _busy.busy();
    // The members hold general widget pointers, since these classes are local to the file. The
    // casts hold because each pointer is set only in its builder, to an object of exactly this
    // class; a builder that changes its class has to change the cast here.
    if (auto* well = static_cast<InboxSignPageWell*>(_pageWell.data())) {
        well->show(l10n->signInboxYouSignHere(), _read ? l10n->signInboxReadTapAgain() : l10n->signInboxTapToRead());
        well->setAccessibleName(_read ? l10n->signInboxReadAgain() : l10n->signInboxRead());
        well->setEnabled(!busy);
    }
    if (auto* drawKey = static_cast<InboxSignTextKey*>(_drawKey.data())) {
        const QString caption = _signature ? l10n->signInboxRedraw() : l10n->signInboxDrawIt();
        drawKey->show(caption, caption);
        drawKey->setEnabled(!busy);
    }
    if (_savedKey) {
        _savedKey->setEnabled(!busy);
    }
    if (auto* area = static_cast<InboxSignatureArea*>(_signatureArea.data())) {
        area->show(_signature, l10n->signInboxTapToDraw(), l10n->signInboxYourSignatureImage());
        area->setEnabled(!busy);
    }
    if (_placeLabel) {
        // The place counts pages from 0, so page 0 is shown as 1.
        _placeLabel->setText(_place ? l10n->signInboxPagePlaced(_place->page + 1) : l10n->signInboxBottomLastPage());
    }
    if (auto* key = static_cast<InboxSignTextKey*>(_placeKey.data())) {
        key->show(_place ? l10n->signInboxMove() : l10n->signInboxChoose(), l10n->signInboxChoosePlace());
        key->setEnabled(!busy);
    }
    if (_consentSwitch) {
        _consentSwitch->setChecked(_consent);
        _consentSwitch->setEnabled(!busy);
    }
    if (_consentRow) {
        _consentRow->setEnabled(!busy);
    }
    for (const SignField& field : _fills) {
        if (auto* control = _body->findChild<QWidget*>(QStringLiteral("fill-") + *field.id)) {
            control->setEnabled(!busy);
        }
    }
    if (_nameField) {
        _nameField->setEnabled(!busy);
    }
    // The slide is told that work is going on and not merely disabled, as it has its own wording
    // for that state.
    if (_slide) {
        _slide->setBusy(busy);
    }
    if (_declineButton) {
        _declineButton->setEnabled(!busy);
    }
}

// Gives the path of a local copy, or an empty text when the job does not succeed or the screen is
// gone. Callers test for empty and stop without a message of their own.
QCoro::Task<QString> InboxSignScreen::fetchDocument(QPointer<InboxSignScreen> self)
{
    if (!self) {
        co_return QString();
    }
    // A copy fetched earlier on this screen is used again while it exists.
    if (self->_document && QFileInfo(*self->_document).isFile()) {
        co_return *self->_document;
    }
    AppServices& services = AppScope::of(self);
    InboxService* inbox = services.inbox();
    SignRequestService* requests = services.signRequests();
    const InboxDocumentRequest request{self->_item, self->inPersonMode()};
    // Captures the services and a copy of the request but not the screen, so the job can be
    // started again on a retry with the same input.
    std::function<JobTask<InboxDocumentResult>(JobContext)> start = [inbox, requests, request](JobContext job) {
        return runInboxDocument(inbox, requests, request, std::move(job));
    };
    // The job's run reports only success or failure, so the path travels through this shared
    // string. Both the callback and the waiting coroutine own it, whichever ends first.
    auto fetched = std::make_shared<QString>();
    std::function<void(InboxDocumentResult)> take = [self, fetched](InboxDocumentResult result) {
        *fetched = result.file;
        self->_document = result.file;
        // Set by fetching and not by opening, so a copy fetched for choosePlace() also changes the
        // page's tag to the wording for a document already read.
        self->_read = true;
        self->refresh();
    };
    QCoro::Task<bool> running = self->_busy.runTaking(std::move(start), std::move(take));
    const bool done = co_await std::move(running);
    if (!self || !done || fetched->isEmpty()) {
        co_return QString();
    }
    co_return *fetched;
}

// The busy test comes first because fetching may start a job. The file is opened only after that
// job has ended, so the screen is usable again by then.
QCoro::Task<void> InboxSignScreen::read()
{
    QPointer<InboxSignScreen> self(this);
    if (_busy.busy()) {
        co_return;
    }
    QCoro::Task<QString> fetching = fetchDocument(self);
    const QString file = co_await std::move(fetching);
    if (!self || file.isEmpty()) {
        co_return;
    }
    QCoro::Task<void> opening = openDocument(self.data(), file);
    co_await std::move(opening);
}

QCoro::Task<void> InboxSignScreen::draw()
{
    QPointer<InboxSignScreen> self(this);
    if (_busy.busy()) {
        co_return;
    }
    QCoro::Task<std::optional<SignaturePadResult>> drawing =
        SignaturePadScreen::open(self.data(), SignatureAssetType::signature, SignatureMode::draw, false);
    const std::optional<SignaturePadResult> made = co_await std::move(drawing);
    // Leaving the pad without a result keeps the signature there was.
    if (!made || !self) {
        co_return;
    }
    // The pad's file becomes the screen's own, to be deleted when it is replaced or the screen
    // goes.
    self->useSignature(made->file, true);
}

QCoro::Task<void> InboxSignScreen::chooseSaved()
{
    QPointer<InboxSignScreen> self(this);
    if (_busy.busy() || inPersonMode()) {
        co_return;
    }
    QCoro::Task<std::optional<SignatureAsset>> picking = SignatureVaultScreen::pickSignature(self.data());
    const std::optional<SignatureAsset> asset = co_await std::move(picking);
    if (!self || !asset) {
        co_return;
    }
    // The file stays the vault's, so it is passed as not owned and outlives this screen.
    self->useSignature(asset->filePath, false);
}

QCoro::Task<void> InboxSignScreen::choosePlace()
{
    QPointer<InboxSignScreen> self(this);
    if (_busy.busy()) {
        co_return;
    }
    // The placing screen is given the picture as well as the document, so there has to be a
    // signature before the document is fetched.
    if (!_signature) {
        showSnack(self.data(), catalogueOf(this)->signInboxAddSignatureFirst());
        co_return;
    }
    QCoro::Task<QString> fetching = fetchDocument(self);
    const QString file = co_await std::move(fetching);
    if (!self || file.isEmpty() || !self->_signature) {
        co_return;
    }
    // The present place is passed along as the starting point. Leaving without choosing gives
    // nothing, and then the earlier place stays.
    QCoro::Task<std::optional<SignaturePlace>> choosing =
        PlaceSignatureScreen::choose(self.data(), file, *self->_signature, self->_place);
    const std::optional<SignaturePlace> place = co_await std::move(choosing);
    if (self && place) {
        self->_place = place;
        self->refresh();
    }
}

// Checks signature, name, required fields and consent in that order and reports the first that is
// missing, one per attempt. Having read the document is not among the conditions.
QCoro::Task<void> InboxSignScreen::sign()
{
    QPointer<InboxSignScreen> self(this);
    if (_busy.busy()) {
        co_return;
    }
    const auto l10n = catalogueOf(this);
    std::optional<QString> problem;
    if (!_signature) {
        problem = l10n->signInboxAddSignatureFirst();
    } else if (_name.trimmed().isEmpty()) {
        problem = l10n->signInboxTypeName();
    } else if (missingRequired()) {
        problem = l10n->signInboxFillFirst();
    } else if (!_consent) {
        problem = l10n->signInboxConsentFirst();
    }
    if (problem) {
        showSnack(self.data(), *problem);
        co_return;
    }
    AppServices& services = AppScope::of(this);
    InboxService* inbox = services.inbox();
    SignRequestService* requests = services.signRequests();
    NotificationsService* notifications = services.notifications();
    // A copy of everything entered, so the job does not depend on the screen and a retry sends the
    // same answer. Reading the signature below relies on the checks above having found one.
    InboxSignRequest request;
    request.item = _item;
    request.inPerson = inPersonMode();
    request.place = _place;
    request.signature = *_signature;
    request.name = _name;
    request.values = values();
    std::function<JobTask<InboxSignResult>(JobContext)> start = [inbox, requests, notifications,
                                                                 request](JobContext job) {
        return runInboxSign(inbox, requests, notifications, request, std::move(job));
    };
    // A signature that has gone out always closes the screen (a retry from
    // the error dialog too).
    std::function<void(InboxSignResult)> take = [self](InboxSignResult answer) {
        // In person there is no message here: the result goes back through signInPerson() to the
        // screen that asked for it.
        if (answer.inPerson) {
            self->close(true, answer.inPerson);
            return;
        }
        const auto words = catalogueOf(self);
        // Shown before closing, as both the wording and the message are reached through this
        // screen, which may be gone afterwards.
        showSnack(self.data(), answer.complete ? words->signInboxSignedAll() : words->signInboxSignedWait());
        self->close(true, std::nullopt);
    };
    QCoro::Task<bool> running = _busy.runTaking(std::move(start), std::move(take));
    // Whether it worked is not looked at: only the callback closes the screen, so after a failure
    // it stays open with everything still filled in.
    co_await std::move(running);
}

QCoro::Task<void> InboxSignScreen::decline()
{
    QPointer<InboxSignScreen> self(this);
    if (_busy.busy() || inPersonMode()) {
        co_return;
    }
    const auto l10n = catalogueOf(this);
    PromptOptions options;
    options.label = l10n->signInboxReasonLabel();
    options.confirmLabel = l10n->signInboxDecline();
    QCoro::Task<std::optional<QString>> asking = promptText(self.data(), l10n->signInboxDeclineTitle(), options);
    const std::optional<QString> reason = co_await std::move(asking);
    // Cancelling the prompt gives nothing and ends here. A reason left empty is still a value, so
    // declining goes ahead without one.
    if (!self || !reason) {
        co_return;
    }
    AppServices& services = AppScope::of(self);
    InboxService* inbox = services.inbox();
    NotificationsService* notifications = services.notifications();
    const InboxDeclineRequest request{self->_item, *reason};
    std::function<JobTask<InboxDeclineResult>(JobContext)> start = [inbox, notifications, request](JobContext job) {
        return runInboxDecline(inbox, notifications, request, std::move(job));
    };
    std::function<void(InboxDeclineResult)> take = [self](InboxDeclineResult) {
        showSnack(self.data(), catalogueOf(self)->signInboxDeclined(self->_item.senderName));
        // Declining counts as answered too, so answer() gives true just as it does after signing.
        self->close(true, std::nullopt);
    };
    QCoro::Task<bool> running = self->_busy.runTaking(std::move(start), std::move(take));
    co_await std::move(running);
}

void InboxSignScreen::close(bool answered, std::optional<InPersonResult> inPerson)
{
    // Written before the route is removed, because the removal lets the waiting answer() or
    // signInPerson() continue and read it.
    _outcome->answered = answered;
    _outcome->inPerson = std::move(inPerson);
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        // Removes this very route and not whichever is on top, so the right one goes even if
        // another lies above it. It comes last because the screen may not survive it.
        route->navigator()->remove(route);
    }
}

} // namespace orvel
