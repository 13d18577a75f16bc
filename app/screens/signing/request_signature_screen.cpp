/*
 * Lets the user pick a PDF, name the people who should sign or read it, place boxes on its pages,
 * and then send it, hand it over by e-mail or share it, or keep the arrangement as a template. The
 * state (people, boxes, file, order, sign or read) lives in the screen and not in its widgets, so
 * the page can be thrown away and built again around it. Setters change that state, rebuild the
 * parts whose structure changed and end in refresh(), which copies the state into the widgets. A
 * person is known by their index in the list, and boxes, rows, colours and the recipient map rely
 * on it, so a change in the list must carry them along before refresh() runs. Sending, handing
 * over and saving a template run as jobs through one busy state, and edits that would disturb a
 * running job are turned away while it is busy.
 */
#include "screens/signing/request_signature_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/account/require_account.h"
#include "screens/signatures/sign_templates_screen.h"
#include "screens/signatures/signature_widgets.h"
#include "services/library/shared_documents_service.h"
#include "services/platform/picker_service.h"
#include "services/platform/share_service.h"
#include "services/platform/usage_events.h"
#include "services/signatures/sign_template_runners.h"
#include "services/signatures/sign_template_service.h"
#include "services/signing/send_for_signature_runners.h"
#include "services/signing/sign_request_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialog_overlay.h"
#include "ui/dialogs/dialogs.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/dashed_key.h"
#include "ui/kit/instrument_header.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/look_change.h"
#include "ui/kit/person_avatar.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/settings_rows.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/file_slot.h"
#include "ui/theme/theme_scope.h"

#include <QAbstractTextDocumentLayout>
#include <QCoroSignal>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace orvel {

namespace {

// A placed box as the request (or template) stores it, for recipient.
SignField signFieldOf(const PlacedField& box, int recipient)
{
    SignField field;
    // Passed in apart from the box because the two numberings can differ: box.person counts rows
    // on the screen, while a sent request counts only the people who were filled in.
    field.recipient = recipient;
    field.kind = box.kind;
    field.page = box.page;
    field.x = box.x;
    field.y = box.y;
    field.w = box.w;
    field.h = box.h;
    field.required = box.required;
    field.label = cleanLabel(box.label);
    return field;
}

KitLabel* requestLabel(const QString& text, KitLabel::StyleOf style, QWidget* parent = nullptr, int lines = 1)
{
    return new KitLabel(text, std::move(style), lines, Qt::AlignLeading | Qt::AlignVCenter, parent);
}

TextStyle requestHeading(const QWidget* w)
{
    return kit::mono(w, kit::colorsFor(w).inkSoft, 11, 0.6, 700);
}

QString firstWord(const QString& text)
{
    // Leading and repeated spaces are skipped, so "  Mary Ann" gives "Mary"; text without a word
    // gives an empty string instead of reading past the list.
    return text.split(u' ', Qt::SkipEmptyParts).value(0);
}

// A text button under the send button.
QPushButton* requestTextButton(const QString& label, const QString& name)
{
    auto* button = new QPushButton(kit::asWritten(label));
    button->setObjectName(name);
    button->setProperty("orvelButton", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// One person's row: avatar, title and subtitle, order label, remove button;
// the active row shows its name and e-mail fields and a border in the
// person's colour.
class RequestPersonRow : public QWidget {
public:
    // Builds the widgets without texts. What the row shows comes later through present(), and
    // rebuildPeople() fills the two fields and connects them.
    RequestPersonRow(int index, QWidget* parent) : QWidget(parent), _index(index)
    {
        setObjectName(QStringLiteral("signRoutePerson-%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        auto* column = kit::column(this, {14, 10, 14, 12}, 8);
        auto* top = new QHBoxLayout;
        top->setSpacing(10);
        _avatarSlot = new QHBoxLayout;
        _avatarSlot->setContentsMargins(0, 0, 0, 0);
        top->addLayout(_avatarSlot);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The style is a function reading _dimmed from the row, not a fixed value, so the same
        // label can turn muted or normal as the person is filled in or emptied.
        _title = requestLabel(QString(), [this](const QWidget* w) {
            TextStyle style = kit::titleStyle(w);
            if (_dimmed) {
                style.color = kit::colorsFor(w).inkMuted;
            }
            return style;
        }, this);
        _title->setObjectName(QStringLiteral("signRoutePersonTitle"));
        _subtitle = requestLabel(QString(), [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).inkMuted, 10, 0.4, 600); },
                                 this);
        _subtitle->setObjectName(QStringLiteral("signRoutePersonSubtitle"));
        texts->addWidget(_title);
        texts->addWidget(_subtitle);
        top->addLayout(texts, 1);
        _ordinal = requestLabel(QString(), [this](const QWidget* w) { return kit::mono(w, _color.fill, 11, 0.6, 700); }, this);
        _ordinal->setObjectName(QStringLiteral("signRoutePersonOrdinal"));
        top->addWidget(_ordinal);
        // Built without an action: rebuildPeople() looks this button up by the object name set
        // below and connects its click, so the name must stay the same in both places.
        _remove = new SignatureGlyphButton(SignatureGlyph::close, QString(), {}, this);
        _remove->setObjectName(QStringLiteral("signRouteRemovePerson"));
        top->addWidget(_remove);
        column->addLayout(top);

        _fields = new QWidget(this);
        auto* fields = kit::column(_fields, {}, 4);
        _nameLabel = requestLabel(QString(), requestHeading, _fields);
        _name = new QLineEdit(_fields);
        _name->setObjectName(QStringLiteral("signRouteName"));
        _emailLabel = requestLabel(QString(), requestHeading, _fields);
        _email = new QLineEdit(_fields);
        _email->setObjectName(QStringLiteral("signRouteEmail"));
        // These only steer on-screen keyboards and input methods. Nothing is rejected while
        // typing; looksLikeEmail() judges the address when it is about to be used.
        _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
        fields->addWidget(_nameLabel);
        fields->addWidget(_name);
        fields->addSpacing(4);
        fields->addWidget(_emailLabel);
        fields->addWidget(_email);
        column->addWidget(_fields);
    }

    QLineEdit* name() const { return _name; }
    QLineEdit* email() const { return _email; }
    // Set by rebuildPeople() to make this row the active one; may be empty, so it is tested before
    // the call.
    std::function<void()> onTap;

    struct Look {
        QString title;
        bool dimmed = false;
        QString subtitle;
        QString ordinal;
        bool removable = false;
        QString removeTip;
        bool active = false;
        QString nameLabel;
        QString emailLabel;
        PersonColor color;
    };
    // Brings the row in line with one person's state. It leaves the contents of the name and
    // e-mail fields alone, as it runs on each keystroke and must not disturb what is being typed.
    void present(const Look& look)
    {
        // These three go first because the label styles and paintEvent() read them; the texts set
        // below should be styled with the new values.
        _color = look.color;
        _active = look.active;
        _dimmed = look.dimmed;
        _title->setText(look.title);
        _subtitle->setText(kit::upperCased(this, look.subtitle));
        _ordinal->setText(look.ordinal);
        _ordinal->setVisible(!look.ordinal.isEmpty());
        _remove->setVisible(look.removable);
        kit::setToolTipText(_remove, look.removeTip);
        _remove->setAccessibleName(look.removeTip);
        _fields->setVisible(look.active);
        _nameLabel->setText(kit::upperCased(this, look.nameLabel));
        _name->setAccessibleName(look.nameLabel);
        _emailLabel->setText(kit::upperCased(this, look.emailLabel));
        _email->setAccessibleName(look.emailLabel);
        // The avatar is replaced only when its initial changes, so typing on from "Ma" to "Mary"
        // keeps the same widget although present() runs for each letter.
        if (!_avatar || _avatar->initial() != PersonAvatar::initialOf(look.title)) {
            // Not a child handling an event now: it can go at once.
            delete _avatar.data();
            _avatar = new PersonAvatar(_index, look.title, this);
            _avatarSlot->addWidget(_avatar);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const OrvelColors& c = kit::colorsFor(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The active row is told apart by a thicker border as well as by the person's colour.
        const double border = _active ? 2 : 1;
        kit::paintBox(p, QRectF(rect()), kit::radius(this, 14), c.surface, _active ? _color.fill : c.hairline, border);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the row and released outside does nothing, as with an
        // ordinary button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) {
            onTap();
        }
    }

private:
    int _index;
    PersonColor _color;
    bool _active = false;
    // Starts muted because a new row has no name, e-mail or role until present() says otherwise.
    bool _dimmed = true;
    QHBoxLayout* _avatarSlot;
    // A guarded pointer, as present() deletes and replaces the avatar during the row's life and
    // tests it for null the first time.
    QPointer<PersonAvatar> _avatar;
    KitLabel* _title;
    KitLabel* _subtitle;
    KitLabel* _ordinal;
    SignatureGlyphButton* _remove;
    QWidget* _fields;
    KitLabel* _nameLabel;
    QLineEdit* _name;
    KitLabel* _emailLabel;
    QLineEdit* _email;
};

// The order switch's row: the switch, "In order" and its hint; a tap on
// the row toggles it.
class RequestOrderRow : public QWidget {
public:
    // The switch has to exist before the row, since the row keeps a pointer to it; the caller
    // moves it into the row afterwards.
    RequestOrderRow(QAbstractButton* toggle, QWidget* parent) : QWidget(parent), _toggle(toggle)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint())) {
            // Goes through the switch's own click, so a tap on the row ends in the same toggled
            // signal, and thus in setOrdered(), as a tap on the switch itself.
            _toggle->click();
        }
    }

private:
    QAbstractButton* _toggle;
};

// The template save dialog: a name and one role per person.
struct TemplateAnswer {
    QString name;
    // One entry per person in the order asked for; an entry may be empty, because only the
    // template's name is required.
    QStringList roles;
};

// Shows the dialog and waits for it to close. Gives nothing when the context is already gone or
// the dialog is left without saving. The arguments are taken by value so that they stay valid
// across the wait.
QCoro::Task<std::optional<TemplateAnswer>> askTemplate(QPointer<QWidget> context, QString suggested, QStringList roles)
{
    if (!context) {
        co_return std::nullopt;
    }
    const auto l10n = catalogueOf(context);
    const OrvelTheme& theme = ThemeScope::of(context);
    auto* dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("orvelDialog"));
    dialog->setProperty("orvelDialogKind", QStringLiteral("signTplSave"));
    dialog->setMinimumWidth(380);
    dialog->setMaximumWidth(560);
    auto* layout = kit::column(dialog, {24, 24, 24, 24}, 12);
    auto* heading = new PlainLabel(l10n->signTplSaveAs(), dialog);
    heading->setObjectName(QStringLiteral("orvelDialogTitle"));
    heading->setWordWrap(true);
    heading->setFont(kit::fontOf(theme.text.headlineSmall, heading->text()));
    layout->addWidget(heading);
    auto* hint = new PlainLabel(l10n->signTplSaveHint(), dialog);
    hint->setWordWrap(true);
    hint->setFont(kit::fontOf(theme.text.bodyMedium, hint->text()));
    layout->addWidget(hint);
    // Adds one caption with its field and returns the field. The length limit also cuts the
    // suggested value: a file name of 80 characters arrives in the 60-character name field as its
    // first 60.
    auto addField = [&](const QString& label, const QString& value, int limit, const QString& name) {
        auto* caption = new PlainLabel(label, dialog);
        caption->setFont(kit::fontOf(theme.text.bodySmall, label));
        auto* field = new QLineEdit(value, dialog);
        field->setObjectName(name);
        field->setMaxLength(limit);
        field->setAccessibleName(label);
        caption->setBuddy(field);
        layout->addWidget(caption);
        layout->addWidget(field);
        return field;
    };
    QLineEdit* nameField = addField(l10n->signTplName(), suggested, 60, QStringLiteral("signTplName"));
    QList<QLineEdit*> roleFields;
    for (int i = 0; i < roles.size(); ++i) {
        roleFields << addField(l10n->signTplRoleN(i + 1), roles.at(i), 40, QStringLiteral("signTplRole-%1").arg(i));
    }
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(kit::asWritten(l10n->imgCancel()), dialog);
    cancel->setObjectName(QStringLiteral("signTplCancel"));
    cancel->setProperty("orvelButton", QStringLiteral("text"));
    // Push buttons in a QDialog otherwise react to Enter in a field; with this off on both
    // buttons, the returnPressed chain below alone decides what Enter does.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(kit::asWritten(l10n->uiSave()), dialog);
    save->setObjectName(QStringLiteral("signTplSave"));
    save->setProperty("orvelButton", QStringLiteral("filled"));
    save->setAutoDefault(false);
    actions->addWidget(cancel);
    actions->addWidget(save);
    layout->addSpacing(8);
    layout->addLayout(actions);
    // A name made of spaces counts as empty. It is run once by hand because textChanged does not
    // fire for the text the field was created with.
    const auto refreshSave = [save, nameField] { save->setEnabled(!nameField->text().trimmed().isEmpty()); };
    refreshSave();
    QObject::connect(nameField, &QLineEdit::textChanged, dialog, refreshSave);
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->done(QDialog::Rejected); });
    QObject::connect(save, &QPushButton::clicked, dialog, [dialog] { dialog->done(QDialog::Accepted); });
    // Enter moves to the next field and finishes on the last.
    QList<QLineEdit*> chain;
    chain << nameField << roleFields;
    for (int i = 0; i < chain.size(); ++i) {
        // With two people the chain is name, role 0, role 1: Enter goes from the name to role 0,
        // then to role 1, and there it saves, provided the save button is enabled.
        QLineEdit* next = i + 1 < chain.size() ? chain.at(i + 1) : nullptr;
        QObject::connect(chain.at(i), &QLineEdit::returnPressed, dialog, [dialog, next, save] {
            if (next) {
                next->setFocus();
            } else if (save->isEnabled()) {
                dialog->done(QDialog::Accepted);
            }
        });
    }
    // Shared between the finished handler and this coroutine: the handler reads the fields while
    // the dialog still exists, and the coroutine needs only this value once the dialog has closed.
    auto answer = std::make_shared<std::optional<TemplateAnswer>>();
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, nameField, roleFields](int result) {
        // Checks the name again, so that no path to Accepted can yield a template without one; the
        // answer then stays empty, just as after a cancel.
        if (result != QDialog::Accepted || nameField->text().trimmed().isEmpty()) {
            return;
        }
        TemplateAnswer out;
        out.name = nameField->text().trimmed();
        for (QLineEdit* field : roleFields) {
            out.roles << field->text().trimmed();
        }
        *answer = out;
    });
    auto* overlay = new DialogOverlay(context->window(), dialog, true);
    nameField->setFocus(Qt::OtherFocusReason);
    // The wait must be set up and finished before the answer is read, as the handler fills it in
    // only when the dialog finishes.
    auto closing = overlay->waitClosed();
    co_await std::move(closing);
    std::optional<TemplateAnswer> result = *answer;
    co_return result;
}

} // namespace

RequestSignatureScreen::RequestSignatureScreen(std::optional<QString> file, std::optional<SignTemplate> templ,
                                               QWidget* parent)
    : QWidget(parent), _busy(this, busyHooks()), _file(std::move(file))
{
    setObjectName(QStringLiteral("requestSignature"));
    // There is always at least one person: the list starts with a blank one, removePerson() keeps
    // the last, and applyTemplate() adds one when a template has no roles.
    _people.append(Person{});
    _root = kit::column(this, {}, 0);
    // Remembers the ready-made text put into the message field, so that rebuildPage() can tell an
    // untouched message from one the user wrote.
    _invitation = catalogueOf(this)->signRouteSignMessage();
    buildPage(_invitation);
    QPointer<RequestSignatureScreen> self(this);

    // Starting or ending a job changes which controls may be used, and refresh() works that out
    // for the whole page.
    connect(&_busy, &BusyState::busyChanged, this, [self](bool) {
        if (self) {
            self->refresh();
        }
    });

    rebuildPeople();
    if (templ) {
        // A template brings its own PDF, which replaces the file passed in. The file area is not
        // built at this point; the path is kept and showEvent() builds the area from it.
        applyTemplate(*templ);
    }
    refresh();
    // The page bakes the texts and the upper-cased captions of the moment
    // into what it builds: a new look builds it again, around the same state.
    whenLookChanges(this, [this] { rebuildPage(); });
}

// Creates the widgets and connects them but leaves much of them blank: the header, the rows, the
// add key's text and the send title. A caller must follow it with rebuildPeople() and refresh(),
// as the constructor and rebuildPage() do.
void RequestSignatureScreen::buildPage(const QString& message)
{
    auto* scroll = new QScrollArea(this);
    _scroll = scroll;
    scroll->setObjectName(QStringLiteral("signRouteScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* centre = kit::row(page, {16, 8, 16, 24});
    auto* content = new QWidget(page);
    content->setMaximumWidth(maxWidth);
    centre->addStretch(1);
    // The 100 to 1 stretch gives the content nearly the whole width until it reaches maxWidth;
    // beyond that the two equal stretches share what is left and keep it centred.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    _column = kit::column(content, {}, 14);
    scroll->setWidget(page);
    _root->addWidget(scroll, 1);

    const auto l10n = catalogueOf(this);
    QPointer<RequestSignatureScreen> self(this);

    // Header, kind, people, add key, order, file, message: in this order.
    _header = new QWidget(content);
    new QVBoxLayout(_header);
    _header->layout()->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_header);

    auto* kindBox = new QWidget(content);
    auto* kindColumn = kit::column(kindBox, {}, 6);
    kindColumn->addWidget(requestLabel(kit::upperCased(this, l10n->signRouteWhatToDo()), requestHeading, kindBox));
    // The segment's value is the share flag itself: false asks for signatures, true only asks
    // people to read. Starting from _share keeps the choice when the page is built again.
    auto* kind = new SegmentTrack(
        QVariant(_share), {{QVariant(false), l10n->signRouteOptSign()}, {QVariant(true), l10n->signRouteOptRead()}},
        [self](QVariant value) {
            if (self) {
                self->setShare(value.toBool());
            }
        },
        40, l10n->signRouteWhatToDo(), kindBox);
    kind->setObjectName(QStringLiteral("signRouteKind"));
    kindColumn->addWidget(kind);
    _kind = kind;
    _column->addWidget(kindBox);

    _peopleBox = new QWidget(content);
    kit::column(_peopleBox, {}, 8);
    _column->addWidget(_peopleBox);

    auto* add = new DashedKey(QString(), [self] {
        if (self) {
            self->addPerson();
        }
    }, content);
    add->setObjectName(QStringLiteral("signRouteAddPerson"));
    _addKey = add;
    _column->addWidget(add);

    // Built switched off whatever _ordered says; refresh() sets the real position without emitting
    // a signal.
    auto* orderSwitch = new SettingsSwitch(false);
    orderSwitch->setObjectName(QStringLiteral("signRouteOrderSwitch"));
    orderSwitch->setAccessibleName(l10n->signRouteInOrder());
    connect(orderSwitch, &QAbstractButton::toggled, this, [self](bool on) {
        if (self) {
            self->setOrdered(on);
        }
    });
    auto* orderRow = new RequestOrderRow(orderSwitch, content);
    orderRow->setObjectName(QStringLiteral("signRouteOrderRow"));
    auto* orderLayout = kit::row(orderRow, {4, 4, 4, 4}, 12);
    // The switch was made without a parent. As a child of the row it is disabled together with it,
    // which is what refresh() counts on during a job.
    orderSwitch->setParent(orderRow);
    orderLayout->addWidget(orderSwitch);
    auto* orderTexts = new QVBoxLayout;
    orderTexts->setSpacing(2);
    orderTexts->addWidget(requestLabel(l10n->signRouteInOrder(), [](const QWidget* w) { return kit::bodyStyle(w); }, orderRow));
    orderTexts->addWidget(requestLabel(l10n->signRouteInOrderHint(), requestHeading, orderRow));
    orderLayout->addLayout(orderTexts, 1);
    _orderRow = orderRow;
    _orderSwitch = orderSwitch;
    _column->addWidget(orderRow);

    // Stays empty until rebuildFileArea() puts either the file slot or the field placer into it.
    _fileArea = new QWidget(content);
    new QVBoxLayout(_fileArea);
    _fileArea->layout()->setContentsMargins(0, 0, 0, 0);
    _column->addWidget(_fileArea);

    _column->addWidget(requestLabel(kit::upperCased(this, l10n->signRouteMessage()), requestHeading, content));
    _message = new QPlainTextEdit(content);
    _message->setObjectName(QStringLiteral("signRouteMessageField"));
    _message->setFrameShape(QFrame::NoFrame);
    _message->setPlainText(message);
    _message->setAccessibleName(l10n->signRouteMessage());
    // Three lines at least, eight at most; in between it grows with the text.
    const auto fitMessage = [self] {
        if (!self || !self->_message) {
            return;
        }
        QPlainTextEdit* edit = self->_message;
        const int line = edit->fontMetrics().lineSpacing();
        // The document of a QPlainTextEdit gives its height in lines, not pixels. With a line
        // spacing of 18 and a margin of 4, five lines give 5 * 18 + 2 * 4 + 8 = 106; a single line
        // is raised to three and gives 70, and twelve are held at eight and give 160, after which
        // the field scrolls.
        const int lines = std::clamp(int(edit->document()->size().height()), 3, 8);
        edit->setFixedHeight(lines * line + 2 * int(edit->document()->documentMargin()) + 8);
    };
    // Both signals are needed: this one follows edits, the one below follows wrapping, which
    // changes with the field's width even when the text does not.
    connect(_message->document(), &QTextDocument::contentsChanged, this, fitMessage);
    connect(_message->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            fitMessage);
    fitMessage();
    _column->addWidget(_message);
    _column->addStretch(1);

    // The bar at the bottom.
    auto* bar = new QWidget(this);
    _bar = bar;
    bar->setObjectName(QStringLiteral("signRouteBar"));
    auto* barCentre = kit::row(bar, {16, 8, 16, 12});
    auto* barContent = new QWidget(bar);
    barContent->setMaximumWidth(maxWidth);
    barCentre->addStretch(1);
    barCentre->addWidget(barContent, 100);
    barCentre->addStretch(1);
    auto* barColumn = kit::column(barContent, {}, 6);
    // Created without a title; the first refresh() sees that it differs from sendTitle() and puts
    // a titled button in its place.
    _send = new PrimaryButton(QString(), [self] {
        if (self) {
            unawaited(self->send(), QStringLiteral("RequestSignatureScreen.send"));
        }
    }, KitIcon::arrowForward, false, std::nullopt, barContent);
    _send->setObjectName(QStringLiteral("signRouteSend"));
    barColumn->addWidget(_send);
    _sendSubtitle = new KitLabel(QString(), [](const QWidget* w) { return kit::mono(w, kit::colorsFor(w).inkMuted, 10, 0.4, 600); },
                                 1, Qt::AlignCenter, barContent);
    _sendSubtitle->setObjectName(QStringLiteral("signRouteSendSubtitle"));
    barColumn->addWidget(_sendSubtitle);
    auto* links = new QHBoxLayout;
    links->addStretch(1);
    QPushButton* email = requestTextButton(l10n->signRouteEmailInstead(), QStringLiteral("signRouteEmailInstead"));
    QPushButton* shareButton = requestTextButton(l10n->signRouteShare(), QStringLiteral("signRouteShare"));
    connect(email, &QPushButton::clicked, this, [self] {
        if (self) {
            unawaited(self->handOver(true), QStringLiteral("RequestSignatureScreen.email"));
        }
    });
    connect(shareButton, &QPushButton::clicked, this, [self] {
        if (self) {
            unawaited(self->handOver(false), QStringLiteral("RequestSignatureScreen.share"));
        }
    });
    // Shown once the share service says this computer can compose e-mail.
    email->hide();
    links->addWidget(email);
    links->addWidget(shareButton);
    links->addStretch(1);
    barColumn->addLayout(links);
    _emailButton = email;
    _shareButton = shareButton;
    _root->addWidget(bar);
}

void RequestSignatureScreen::rebuildPage()
{
    // Taken before the old scroll area is dropped, to be put back on the new one at the end.
    const int scrolled = _scroll ? _scroll->verticalScrollBar()->value() : 0;
    // Has to be read before buildPage() runs, because that points _message at the new, separate
    // editor.
    QString typed = this->message();
    // The untouched invitation follows the language; what the user wrote stays.
    if (typed == _invitation) {
        const auto l10n = catalogueOf(this);
        typed = _share ? l10n->signRouteShareMessage() : l10n->signRouteSignMessage();
        _invitation = typed;
    }
    for (QWidget* old : {static_cast<QWidget*>(_scroll.data()), _bar.data()}) {
        if (old) {
            // deleteLater() takes effect only once control is back in the event loop, so the old
            // page is hidden to keep it from showing beside the new one until then.
            old->hide();
            old->deleteLater();
        }
    }
    // The old rows and the old placer belong to the page being deleted. Forgetting them here keeps
    // the steps below from touching them; the people and boxes themselves are held by the screen
    // and survive.
    _rows.clear();
    _placer = nullptr;
    // The order matters: the new containers must exist before rows and file area are put into
    // them, and the rows must match the people before refresh() walks over both.
    buildPage(typed);
    rebuildPeople();
    rebuildFileArea();
    refresh();
    // Once the new page is laid out, so the range takes the old place.
    QTimer::singleShot(0, _scroll,
                       [scroll = _scroll.data(), scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
}

RequestSignatureScreen::~RequestSignatureScreen() = default;

BusyState::Hooks RequestSignatureScreen::busyHooks()
{
    // The hooks look up the file and the title when they are called, not now: this runs in the
    // constructor's initialiser list, and the file may change later anyway.
    BusyState::Hooks hooks;
    hooks.busyTitle = [this] { return AppTool::byId(ToolId::sendForSignature).title(*catalogueOf(this)); };
    hooks.busyInputs = [this] { return _file ? QStringList{*_file} : QStringList{}; };
    return hooks;
}

void RequestSignatureScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the screen reappears, for instance on a return to its tab,
    // while this part must run only once.
    if (!_started) {
        // The file slot needs the window's services, which a screen not yet
        // shown cannot reach.
        _started = true;
        rebuildFileArea();
        refresh();
        unawaited(checkEmail(this), QStringLiteral("RequestSignatureScreen.checkEmail"));
    }
    if (_doneNotice) {
        // Sent while its tab was behind another: said and closed now.
        QTimer::singleShot(0, this, [self = QPointer<RequestSignatureScreen>(this)] {
            // Tested again because the timer runs later: the screen may have been hidden once
            // more, in which case the notice stays for the next show event, or an earlier timer
            // may have taken it already.
            if (self && self->_doneNotice && self->isVisible()) {
                // Taking the notice out while reading it makes sure it is shown once, even if two
                // show events each started a timer.
                const QString said = *std::exchange(self->_doneNotice, std::nullopt);
                showSnack(self.data(), said);
                self->closeScreen();
            }
        });
    }
}

// Holds the screen through a guarded pointer, since it can be closed while the service is still
// working out its answer; the result is then dropped.
QCoro::Task<void> RequestSignatureScreen::checkEmail(QPointer<RequestSignatureScreen> self)
{
    ShareService* sharing = AppScope::of(self).share();
    const bool can = co_await sharing->canEmail();
    if (self) {
        self->_emailOffered = can;
        self->refresh();
    }
}

bool RequestSignatureScreen::looksLikeEmail(const QString& address)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(address).hasMatch();
}

QString RequestSignatureScreen::message() const
{
    return _message ? _message->toPlainText() : QString();
}

QString RequestSignatureScreen::shortName(int i) const
{
    // Tries the name, then the part of the e-mail before the @, then the template role, each only
    // if not blank. "Mary Ann" becomes "MARY". An index outside the list, like a person with
    // nothing filled in, falls through to the numbered label, which counts from 1.
    if (i >= 0 && i < _people.size()) {
        const Person& person = _people.at(i);
        const QString name = person.name.trimmed();
        const QString email = person.email.trimmed();
        const QString role = person.role.value_or(QString()).trimmed();
        if (!name.isEmpty()) {
            return kit::upperCased(this, firstWord(name));
        }
        if (!email.isEmpty()) {
            return kit::upperCased(this, email.section(u'@', 0, 0));
        }
        if (!role.isEmpty()) {
            return kit::upperCased(this, firstWord(role));
        }
    }
    return catalogueOf(this)->signRoutePersonN(i + 1);
}

QString RequestSignatureScreen::sendTitle() const
{
    const auto l10n = catalogueOf(this);
    // The count wins over the wording for signing or reading, which is used only while nobody is
    // filled in. As refresh() compares this title with the one shown, a change in the count also
    // replaces the send button.
    const auto filled = std::count_if(_people.begin(), _people.end(), [](const Person& p) { return p.filled(); });
    if (filled > 0) {
        return l10n->signRouteTitleCount(int(filled));
    }
    return _share ? l10n->signRouteTitleShare() : l10n->signRouteTitleSign();
}

QString RequestSignatureScreen::sendSubtitle() const
{
    const auto l10n = catalogueOf(this);
    if (_share) {
        return l10n->signRouteSubShare();
    }
    // _ordered may stay set while people are removed, so the count is tested as well: with a
    // single person there is no order to speak of.
    if (_ordered && _people.size() >= 2) {
        return l10n->signRouteSubOrdered();
    }
    return l10n->signRouteSubSame();
}

QWidget* RequestSignatureScreen::row(int i) const
{
    // Null for an index outside the list and also for a row that has been deleted, because the
    // list holds guarded pointers.
    return i >= 0 && i < _rows.size() ? _rows.at(i).data() : nullptr;
}

QLineEdit* RequestSignatureScreen::nameField(int i) const
{
    // The cast holds because only rebuildPeople() fills _rows, and only with RequestPersonRow.
    // That class has no Q_OBJECT, so qobject_cast is not available for it.
    auto* shown = static_cast<RequestPersonRow*>(row(i));
    return shown ? shown->name() : nullptr;
}

QLineEdit* RequestSignatureScreen::emailField(int i) const
{
    auto* shown = static_cast<RequestPersonRow*>(row(i));
    return shown ? shown->email() : nullptr;
}

void RequestSignatureScreen::setShare(bool share)
{
    if (_busy.busy()) {
        // The track may already show the tapped segment, so it is set back to the choice that
        // still applies.
        if (auto* kind = static_cast<SegmentTrack*>(_kind.data())) {
            kind->setSelected(QVariant(_share));
        }
        return;
    }
    const auto l10n = catalogueOf(this);
    const QString typed = message().trimmed();
    // The message is swapped only while it is one of the two ready-made texts, surrounding spaces
    // aside; anything the user wrote is kept. _invitation moves with it, so that rebuildPage()
    // still recognises the text as untouched.
    if (typed == l10n->signRouteSignMessage().trimmed() || typed == l10n->signRouteShareMessage().trimmed()) {
        _invitation = share ? l10n->signRouteShareMessage() : l10n->signRouteSignMessage();
        _message->setPlainText(_invitation);
    }
    _share = share;
    if (auto* kind = static_cast<SegmentTrack*>(_kind.data())) {
        kind->setSelected(QVariant(share));
    }
    // The save-as-template button exists only when asking for signatures, and refresh() does not
    // add or remove header buttons by itself.
    rebuildHeader();
    if (_placer) {
        // The boxes stay in _fields and are merely locked, so they are still there when the user
        // switches back to signing.
        _placer->setEditable(!_share);
    }
    refresh();
}

void RequestSignatureScreen::setOrdered(bool ordered)
{
    if (_busy.busy()) {
        return;
    }
    _ordered = ordered;
    refresh();
}

void RequestSignatureScreen::addPerson()
{
    if (_people.size() >= maxPeople || _busy.busy()) {
        return;
    }
    _people.append(Person{});
    // The new person becomes the active one, which opens the name and e-mail fields of their row
    // at once.
    _active = int(_people.size()) - 1;
    // refresh() looks up a person for each row by index, so rows and people must agree in number
    // before it runs. Here and in removePerson() the rows are therefore rebuilt first.
    rebuildPeople();
    refresh();
}

void RequestSignatureScreen::removePerson(int i)
{
    if (_people.size() < 2 || _busy.busy() || i < 0 || i >= _people.size()) {
        return;
    }
    _people.removeAt(i);
    PlacedFieldList kept;
    // Boxes refer to people by index, so the gap has to be closed: with person 1 of 0, 1 and 2
    // removed, the boxes of 1 are dropped, those of 2 now belong to 1, and those of 0 stay as they
    // are.
    for (const std::shared_ptr<PlacedField>& field : _fields) {
        if (field->person == i) {
            continue;
        }
        if (field->person > i) {
            field->person -= 1;
        }
        kept << field;
    }
    _fields = kept;
    // Keeps the index inside the shorter list: with three people and the last one active, a
    // removal brings it from 2 to 1.
    _active = std::clamp(_active, 0, int(_people.size()) - 1);
    rebuildPeople();
    if (_placer) {
        // The placer works on _fields through a pointer and cannot notice by itself that the list
        // was replaced. It is told only after the rows are rebuilt, since a change it reports
        // leads to refresh().
        _placer->fieldsReplaced();
    }
    refresh();
}

void RequestSignatureScreen::setActive(int i)
{
    // Choosing a person is allowed during a job, as it changes only what is shown and not what is
    // being sent.
    if (i < 0 || i >= _people.size() || i == _active) {
        return;
    }
    _active = i;
    refresh();
}

void RequestSignatureScreen::setFile(const QString& file)
{
    _file = file;
    // The file name is part of the header's subtitle, which refresh() does not update while a
    // header exists.
    rebuildHeader();
    if (_placer) {
        // An existing placer takes the new file and remains in place; without one, the file slot
        // is replaced by a placer. Before the first show rebuildFileArea() does nothing, and the
        // stored path is picked up by showEvent().
        _placer->setFile(file);
    } else {
        rebuildFileArea();
    }
    refresh();
}

void RequestSignatureScreen::applyTemplate(const SignTemplate& templ)
{
    // A template replaces the people, boxes, order and file altogether. Each role becomes one
    // person who has a role but no name or e-mail yet.
    _people.clear();
    for (const QString& role : templ.roles) {
        Person person;
        person.role = role;
        _people.append(person);
    }
    if (_people.isEmpty()) {
        _people.append(Person{});
    }
    _fields.clear();
    for (const SignField& field : templ.fields) {
        // A box whose recipient matches none of the roles has nobody to belong to and is left out:
        // with two roles only 0 and 1 are kept.
        if (field.recipient < 0 || field.recipient >= templ.roles.size()) {
            continue;
        }
        auto placed = std::make_shared<PlacedField>();
        placed->person = field.recipient;
        placed->kind = field.kind;
        placed->page = field.page;
        placed->x = field.x;
        placed->y = field.y;
        placed->w = field.w;
        placed->h = field.h;
        placed->required = field.required;
        placed->label = field.label.value_or(QString());
        _fields << placed;
    }
    // The map pointed from the former people to recipients and means nothing for the new list;
    // checkedRecipients() fills it again before a send.
    _recipientMap.clear();
    _ordered = _people.size() >= 2 && templ.ordered;
    _active = 0;
    // Must come before setFile(), which ends in a refresh() that pairs rows with people.
    rebuildPeople();
    setFile(templ.pdfPath);
    if (_placer) {
        // A placer that was there before still shows the earlier boxes and has to read the list
        // again.
        _placer->fieldsReplaced();
    }
    if (_share) {
        // The boxes of a template are meant for signing, so the screen leaves reading mode; this
        // also brings back the header's save button and unlocks the placer.
        setShare(false);
    }
    refresh();
}

QList<PlacerPerson> RequestSignatureScreen::placerPeople() const
{
    const OrvelColors& colors = kit::colorsFor(this);
    // Keeps the order of _people, because the placer's boxes name their person by that index. The
    // colour goes by position too, so the person who moves up after a removal takes over the
    // colour of that place.
    QList<PlacerPerson> out;
    for (int i = 0; i < _people.size(); ++i) {
        out << PlacerPerson{shortName(i), colors.person(i)};
    }
    return out;
}

void RequestSignatureScreen::personEdited()
{
    refresh();
}

void RequestSignatureScreen::rebuildHeader()
{
    if (!_header) {
        return;
    }
    const auto l10n = catalogueOf(this);
    QPointer<RequestSignatureScreen> self(this);
    for (QWidget* old : _header->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Hidden right away because the deletion waits for the event loop, and the old header
        // would otherwise stay visible next to the new one.
        old->hide();
        old->deleteLater();
    }
    InstrumentHeaderOptions o;
    o.title = AppTool::byId(ToolId::sendForSignature).title(*l10n);
    o.subtitle = _file ? l10n->signRouteHeaderSub(QFileInfo(*_file).fileName()) : l10n->signRouteHeaderSubNoFile();
    o.leadingIcon = KitIcon::chevronBack;
    auto* templates = new SignatureGlyphButton(SignatureGlyph::badge, l10n->signTplTemplates(), [self] {
        if (self) {
            unawaited(self->openTemplates(), QStringLiteral("RequestSignatureScreen.templates"));
        }
    });
    templates->setObjectName(QStringLiteral("signRouteTemplates"));
    templates->setEnabled(!_busy.busy());
    o.actions << templates;
    if (!_share) {
        auto* save = new SignatureGlyphButton(SignatureGlyph::star, l10n->signTplSaveAs(), [self] {
            if (self) {
                unawaited(self->saveAsTemplate(), QStringLiteral("RequestSignatureScreen.saveTemplate"));
            }
        });
        save->setObjectName(QStringLiteral("signRouteSaveTemplate"));
        // A template is stored together with its PDF, so there is nothing to save until a file is
        // chosen.
        save->setEnabled(_file.has_value() && !_busy.busy());
        o.actions << save;
    }
    auto* header = new InstrumentHeader(o, _header);
    header->setObjectName(QStringLiteral("signRouteHeader"));
    _header->layout()->addWidget(header);
}

void RequestSignatureScreen::rebuildPeople()
{
    if (!_peopleBox) {
        return;
    }
    for (const QPointer<QWidget>& old : _rows) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    _rows.clear();
    QPointer<RequestSignatureScreen> self(this);
    for (int i = 0; i < _people.size(); ++i) {
        auto* shown = new RequestPersonRow(i, _peopleBox);
        // The stored texts go in before the signals are connected, so that filling the fields does
        // not count as the user editing them.
        shown->name()->setText(_people.at(i).name);
        shown->email()->setText(_people.at(i).email);
        // Capturing the index is enough because the rows are all built anew whenever the number of
        // people changes.
        shown->onTap = [self, i] {
            if (self) {
                self->setActive(i);
            }
        };
        connect(shown->name(), &QLineEdit::textChanged, this, [self, i](const QString& text) {
            // A replaced row lives on until the event loop deletes it, and its index may by then
            // lie beyond the end of the list.
            if (self && i < self->_people.size()) {
                self->_people[i].name = text;
                self->personEdited();
            }
        });
        connect(shown->email(), &QLineEdit::textChanged, this, [self, i](const QString& text) {
            if (self && i < self->_people.size()) {
                self->_people[i].email = text;
                self->personEdited();
            }
        });
        auto* remove = shown->findChild<SignatureGlyphButton*>(QStringLiteral("signRouteRemovePerson"));
        connect(remove, &QAbstractButton::clicked, this, [self, i] {
            if (self) {
                // Not while the click is still being delivered to the row's button.
                QTimer::singleShot(0, self, [self, i] {
                    if (self) {
                        self->removePerson(i);
                    }
                });
            }
        });
        _peopleBox->layout()->addWidget(shown);
        _rows << shown;
    }
}

void RequestSignatureScreen::rebuildFileArea()
{
    if (!_fileArea || !_started) {
        return;
    }
    for (QWidget* old : _fileArea->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->deleteLater();
    }
    // The old placer was among the children just given up. It stays null while the file slot is
    // shown, which is how setFile() knows that a placer has yet to be built.
    _placer = nullptr;
    QPointer<RequestSignatureScreen> self(this);
    const auto l10n = catalogueOf(this);
    if (!_file) {
        FileSlotOptions slot;
        slot.label = l10n->signRouteChoosePdf();
        slot.icon = KitIcon::upload;
        slot.accepts = Accepts::pdf();
        slot.enabled = !_busy.busy();
        slot.onPick = [self] {
            // Waits until the slot's own callback has returned, because picking a file ends in the
            // slot being replaced by the placer.
            QTimer::singleShot(0, self, [self] {
                if (self) {
                    unawaited(self->choosePdf(), QStringLiteral("RequestSignatureScreen.pick"));
                }
            });
        };
        slot.onRecent = [self](QStringList files) {
            if (files.isEmpty()) {
                return;
            }
            // A request holds a single document, so only the first of the files is used.
            QTimer::singleShot(0, self, [self, file = files.first()] {
                // A job may have begun between the tap and this call, and setFile() does not check
                // for that itself.
                if (self && !self->busy()) {
                    self->setFile(file);
                }
            });
        };
        auto* fileSlot = new FileSlot(slot, AppScope::of(this).library(), _fileArea);
        fileSlot->setObjectName(QStringLiteral("signRouteFileSlot"));
        _fileArea->layout()->addWidget(fileSlot);
        return;
    }
    FieldPlacer::Options o;
    o.file = *_file;
    o.people = placerPeople();
    o.active = _active;
    // The placer edits the screen's own list instead of a copy, so its boxes are at once what
    // send() and saveAsTemplate() read.
    o.fields = &_fields;
    o.editable = !_share;
    o.onChanged = [self] {
        if (self) {
            self->refresh();
        }
    };
    o.onReplace = [self] {
        if (self) {
            unawaited(self->choosePdf(), QStringLiteral("RequestSignatureScreen.pick"));
        }
    };
    _placer = new FieldPlacer(std::move(o), _fileArea);
    _fileArea->layout()->addWidget(_placer);
}

void RequestSignatureScreen::refresh()
{
    // Copies the state into the widgets and can be called at any time and repeatedly; it runs
    // after each change, typing included. It therefore updates widgets in place where it can and
    // builds again only what cannot be changed.
    const auto l10n = catalogueOf(this);
    const bool busy = _busy.busy();
    if (!_header || _header->findChildren<InstrumentHeader*>().isEmpty()) {
        rebuildHeader();
    } else {
        // Loops over the matches instead of taking one, since a replaced header that still waits
        // for deletion can hold a button of the same name.
        for (auto* button : _header->findChildren<QAbstractButton*>(QStringLiteral("signRouteTemplates"))) {
            button->setEnabled(!busy);
        }
        for (auto* button : _header->findChildren<QAbstractButton*>(QStringLiteral("signRouteSaveTemplate"))) {
            button->setEnabled(_file.has_value() && !busy);
        }
    }
    // An order makes sense only between two or more signers, so for reading or for one person both
    // the switch and the row ordinals disappear; _ordered itself keeps its value.
    const bool orderShown = !_share && _people.size() >= 2;
    const OrvelColors& colors = kit::colorsFor(this);
    for (int i = 0; i < _rows.size(); ++i) {
        auto* shown = static_cast<RequestPersonRow*>(_rows.at(i).data());
        if (!shown) {
            continue;
        }
        const Person& person = _people.at(i);
        const QString name = person.name.trimmed();
        const QString email = person.email.trimmed();
        const QString role = person.role.value_or(QString()).trimmed();
        RequestPersonRow::Look look;
        // The title takes the first of name, e-mail and role that is not blank, the same order as
        // shortName(), but shows it in full. It is muted only when all three are blank.
        look.title = !name.isEmpty() ? name : !email.isEmpty() ? email : !role.isEmpty() ? role : l10n->signRouteAddAPerson();
        look.dimmed = name.isEmpty() && email.isEmpty() && role.isEmpty();
        QList<l10n::LinePart> parts;
        if (!role.isEmpty()) {
            parts << role;
        }
        // The address appears here only if the name took the title. With just an e-mail, the
        // address is already the title and the general hint stands here instead.
        parts << (!name.isEmpty() && !email.isEmpty() ? l10n::LinePart(email)
                                                      : l10n::words(l10n->signRouteInOrvelOrEmail()));
        look.subtitle = l10n::joinIsolated(l10n->localeCode(), parts, QStringLiteral(" · "));
        if (orderShown && _ordered) {
            const int position = i + 1;
            // The first three places have wordings of their own; from the fourth on the number is
            // put into a common one.
            look.ordinal = position == 1   ? l10n->signRouteOrd1()
                           : position == 2 ? l10n->signRouteOrd2()
                           : position == 3 ? l10n->signRouteOrd3()
                                           : l10n->signRouteOrdN(position);
        }
        look.removable = _people.size() >= 2 && !busy;
        look.removeTip = l10n->signRouteRemovePerson();
        look.active = i == _active;
        // Numbers help only when there are several people, so a single person's captions go
        // without one.
        look.nameLabel = _people.size() == 1 ? l10n->signRouteNameOptional() : l10n->signRouteNameNOptional(i + 1);
        look.emailLabel = _people.size() == 1 ? l10n->acctAuthEmail() : l10n->signRouteEmailN(i + 1);
        look.color = colors.person(i);
        shown->present(look);
        shown->name()->setEnabled(!busy);
        shown->email()->setEnabled(!busy);
    }
    if (auto* add = static_cast<DashedKey*>(_addKey.data())) {
        add->setText(_people.size() >= maxPeople ? l10n->signRouteMaxPeople()
                                                 : l10n->signRouteAddPerson(int(_people.size())));
        add->setEnabled(_people.size() < maxPeople && !busy);
        add->update();
    }
    if (_orderRow) {
        _orderRow->setVisible(orderShown);
        _orderRow->setEnabled(!busy);
        // Without the blocker setChecked() would emit toggled, which calls setOrdered() and from
        // there this method again.
        const QSignalBlocker quiet(_orderSwitch);
        _orderSwitch->setChecked(_ordered);
    }
    if (_fileArea) {
        for (auto* slot : _fileArea->findChildren<FileSlot*>()) {
            slot->setEnabled(!busy);
        }
    }
    if (_placer) {
        // Passed on at each refresh, because the short names shown there change while the user
        // types.
        _placer->setPeople(placerPeople(), _active);
    }
    if (_message) {
        _message->setReadOnly(busy);
    }
    if (_send) {
        // PrimaryButton takes its label when built; a new title builds it again.
        if (_send->shownText() != sendTitle() && !busy) {
            QWidget* holder = _send->parentWidget();
            auto* column = static_cast<QVBoxLayout*>(holder->layout());
            QPointer<RequestSignatureScreen> self(this);
            auto* fresh = new PrimaryButton(sendTitle(), [self] {
                if (self) {
                    unawaited(self->send(), QStringLiteral("RequestSignatureScreen.send"));
                }
            }, KitIcon::arrowForward, false, std::nullopt, holder);
            fresh->setObjectName(QStringLiteral("signRouteSend"));
            // The layout lets go of the old button's item: it is ours to delete.
            delete column->replaceWidget(_send, fresh);
            _send->hide();
            _send->deleteLater();
            _send = fresh;
        }
        _send->setBusy(busy);
        // While a job runs the enabled state is not touched here and is left to setBusy();
        // afterwards it depends only on whether there is a file.
        if (!busy) {
            _send->setEnabled(_file.has_value());
        }
        _send->setAccessibleDescription(sendSubtitle());
    }
    if (_sendSubtitle) {
        _sendSubtitle->setText(kit::upperCased(this, sendSubtitle()));
    }
    if (_emailButton) {
        // Stays hidden until checkEmail() has heard that e-mail can be composed.
        _emailButton->setVisible(_emailOffered);
        _emailButton->setEnabled(_file.has_value() && !busy);
    }
    if (_shareButton) {
        _shareButton->setEnabled(_file.has_value() && !busy);
    }
}

QCoro::Task<void> RequestSignatureScreen::choosePdf()
{
    if (_busy.busy()) {
        co_return;
    }
    QPointer<RequestSignatureScreen> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->pdf();
    const std::optional<QString> picked = co_await std::move(picking);
    // The picker can stay open for long: a file chosen after the screen was closed or hidden is
    // ignored, and so is a cancelled pick.
    if (picked && self && self->isVisible()) {
        self->setFile(*picked);
    }
}

QCoro::Task<void> RequestSignatureScreen::openTemplates()
{
    if (_busy.busy()) {
        co_return;
    }
    QPointer<RequestSignatureScreen> self(this);
    QCoro::Task<std::optional<SignTemplate>> picking = SignTemplatesScreen::pick(QPointer<QWidget>(self.data()));
    const std::optional<SignTemplate> picked = co_await std::move(picking);
    // Without a chosen template what was entered so far stays untouched; with one, it is replaced.
    if (picked && self) {
        self->applyTemplate(*picked);
    }
}

QCoro::Task<void> RequestSignatureScreen::saveAsTemplate()
{
    if (!_file || _busy.busy() || _share) {
        co_return;
    }
    QPointer<RequestSignatureScreen> self(this);
    const auto l10n = catalogueOf(this);
    QStringList roles;
    for (int i = 0; i < _people.size(); ++i) {
        // Only roles are suggested, never the names or e-mails typed in, as a template is meant
        // for other people later. A person without a role gets a numbered default, counting from
        // 1.
        const std::optional<QString>& role = _people.at(i).role;
        roles << (role && !role->trimmed().isEmpty() ? *role : l10n->signTplRoleDefault(i + 1));
    }
    // Only the last suffix is removed for the suggested name: "lease.v2.pdf" becomes "lease.v2".
    auto asking = askTemplate(QPointer<QWidget>(self.data()), QFileInfo(*_file).completeBaseName(), roles);
    const std::optional<TemplateAnswer> answer = co_await asking;
    // The dialog can outlast the screen, so the pointer and the file are tested again before use.
    if (!answer || !self || !self->_file) {
        co_return;
    }
    SaveSignTemplateRequest request;
    request.file = *self->_file;
    request.name = answer->name;
    request.roles = answer->roles;
    request.ordered = self->_ordered;
    for (const std::shared_ptr<PlacedField>& box : self->_fields) {
        // The person's index serves as the recipient directly, because a template has one role for
        // every person, blank ones included. send() cannot do this, as it leaves blank people out.
        request.fields << signFieldOf(*box, box->person);
    }
    SignTemplateService* store = AppScope::of(self).signTemplates();
    // The job gets the store and its own copy of the request, so it does not read the screen's
    // state while it runs.
    std::function<JobTask<SaveSignTemplateResult>(JobContext)> start = [store, request](JobContext job) {
        return runSaveSignTemplate(store, request, std::move(job));
    };
    // A stored template is said so once the job completed, edits or not.
    std::function<void(SaveSignTemplateResult)> take = [self](SaveSignTemplateResult) {
        showSnack(self.data(), catalogueOf(self)->signTplSaved());
    };
    QCoro::Task<bool> running = self->_busy.runTaking(std::move(start), std::move(take));
    co_await std::move(running);
}

std::optional<QList<SignRecipient>> RequestSignatureScreen::checkedRecipients()
{
    const auto l10n = catalogueOf(this);
    // The result of this check is twofold: the list returned and this map from people to positions
    // in it. The map is complete only when a list comes back, since a failed check stops halfway.
    _recipientMap.clear();
    QList<SignRecipient> recipients;
    QSet<QString> seen;
    for (int i = 0; i < _people.size(); ++i) {
        const QString email = _people.at(i).email.trimmed();
        const QString name = _people.at(i).name.trimmed();
        // A row left entirely blank is skipped without complaint; one with a name but no e-mail
        // goes on to the check below and gets a message asking for the address.
        if (email.isEmpty() && name.isEmpty()) {
            continue;
        }
        if (!looksLikeEmail(email)) {
            showSnack(this, email.isEmpty() ? l10n->signRouteAddEmailFor(name) : l10n->signRouteBadEmail(email));
            return std::nullopt;
        }
        // Addresses are compared in lower case, so the same one typed with different capitals is
        // found as a duplicate; the recipient keeps the spelling that was typed.
        const QString key = email.toLower();
        if (seen.contains(key)) {
            showSnack(this, l10n->signRouteDuplicate(email));
            return std::nullopt;
        }
        seen.insert(key);
        // Taken before the recipient is appended, so the size is the position they will have. With
        // people 0 and 2 filled in and 1 blank, the map holds 0 to 0 and 2 to 1.
        _recipientMap.insert(i, int(recipients.size()));
        SignRecipient recipient;
        recipient.email = email;
        if (!name.isEmpty()) {
            recipient.name = name;
        }
        recipients << recipient;
    }
    if (recipients.isEmpty()) {
        showSnack(this, _share ? l10n->signRouteNeedShareEmail() : l10n->signRouteNeedSignEmail());
        return std::nullopt;
    }
    return recipients;
}

QCoro::Task<void> RequestSignatureScreen::send()
{
    // _busy is set only once the job starts, so _signingIn covers the time before it: a second tap
    // during the sign-in does not start a second send.
    if (_busy.busy() || _signingIn || !_file) {
        co_return;
    }
    QPointer<RequestSignatureScreen> self(this);
    // The addresses are checked before the sign-in, so nobody has to sign in just to learn of a
    // typing mistake.
    const std::optional<QList<SignRecipient>> recipients = checkedRecipients();
    if (!recipients) {
        co_return;
    }
    const auto l10n = catalogueOf(this);
    _signingIn = true;
    bool ready = false;
    try {
        QCoro::Task<bool> asking = requireAccount(QPointer<QWidget>(self.data()), _share ? l10n->signRouteSignInShare() : l10n->signRouteSignInSign());
        ready = co_await std::move(asking);
    } catch (...) {
        // The flag must be cleared on this path too; left set, it would make each later tap on
        // send return at once.
        if (self) {
            self->_signingIn = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    self->_signingIn = false;
    // Things may have changed during the sign-in: it can be declined, or the screen can have been
    // hidden, and then nothing is sent.
    if (!ready || !self->isVisible() || !self->_file) {
        co_return;
    }
    if (!self->_share) {
        for (auto it = self->_recipientMap.cbegin(); it != self->_recipientMap.cend(); ++it) {
            const int person = it.key();
            // Each recipient needs at least one box of the signature kind; boxes of other kinds do
            // not count. Blank people are not in the map and are not asked for one.
            const bool hasSignature = std::any_of(self->_fields.begin(), self->_fields.end(), [person](const auto& field) {
                return field->person == person && field->kind == SignFieldKind::signature;
            });
            if (!hasSignature) {
                const SignRecipient& recipient = recipients->at(it.value());
                // Opens the row of the person concerned, so that the next box can be placed for
                // them straight away.
                self->setActive(person);
                showSnack(self.data(), l10n->signRouteNeedSignBox(recipient.name ? *recipient.name : recipient.email));
                co_return;
            }
        }
    }
    SendForSignatureRequest request;
    request.file = *self->_file;
    request.recipients = *recipients;
    request.message = self->message();
    request.share = self->_share;
    request.ordered = self->_ordered;
    for (const std::shared_ptr<PlacedField>& box : self->_fields) {
        // Turns the row index into the recipient's position: with a blank person 1, a box of
        // person 2 goes to recipient 1. Boxes of people who are not recipients are left out.
        const auto found = self->_recipientMap.constFind(box->person);
        if (found != self->_recipientMap.cend()) {
            request.fields << signFieldOf(*box, found.value());
        }
    }
    AppServices& services = AppScope::of(self);
    SignRequestService* requests = services.signRequests();
    UsageEvents* events = services.events();
    // Captures the services and a copy of the request, not the screen, so later edits do not reach
    // a request already on its way.
    std::function<JobTask<SendForSignatureResult>(JobContext)> start = [requests, events, request](JobContext job) {
        return runSendForSignature(requests, events, request, std::move(job));
    };
    // A request that has gone out is never left open to be sent again.
    std::function<void(SendForSignatureResult)> take = [self](SendForSignatureResult sent) {
        // Set before finish(), so that hasUnsavedWork() is already false when the screen closes.
        self->_sent = true;
        self->finish(sentForSignatureNotice(sent, *catalogueOf(self)));
    };
    QCoro::Task<bool> running = self->_busy.runTaking(std::move(start), std::move(take));
    co_await std::move(running);
}

void RequestSignatureScreen::finish(const QString& notice)
{
    // A message shown from a hidden tab would go unseen, so it is kept, and showEvent() shows it
    // and closes the screen when the user returns.
    if (!isVisible()) {
        _doneNotice = notice;
        return;
    }
    showSnack(this, notice);
    closeScreen();
}

bool RequestSignatureScreen::hasUnsavedWork() const
{
    const bool someone =
        std::any_of(_people.begin(), _people.end(), [](const Person& person) { return person.filled(); });
    // Work counts only with a file chosen and either a person filled in or a box placed; a changed
    // message alone does not. After a successful send or hand-over nothing counts any more.
    return !_sent && _file && (someone || !_fields.isEmpty());
}

QCoro::Task<bool> RequestSignatureScreen::confirmLeave()
{
    return confirmDiscardWork(this);
}

QCoro::Task<void> RequestSignatureScreen::handOver(bool email)
{
    if (_busy.busy() || !_file) {
        co_return;
    }
    QPointer<RequestSignatureScreen> self(this);
    // Unlike send(), this asks for no account and passes on no boxes; the request carries the
    // file, the message, and whatever names and addresses were entered.
    HandOverForSignatureRequest request;
    for (const Person& person : _people) {
        // Names and addresses are gathered separately, so the two lists can differ in length and
        // their entries do not pair up by position.
        if (!person.email.trimmed().isEmpty()) {
            request.addresses << person.email.trimmed();
        }
        if (!person.name.trimmed().isEmpty()) {
            request.names << person.name.trimmed();
        }
    }
    // Only e-mail needs well-formed addresses; plain sharing skips the check. With no address at
    // all the test passes, and the e-mail goes ahead without recipients filled in.
    if (email && !std::all_of(request.addresses.begin(), request.addresses.end(), looksLikeEmail)) {
        showSnack(this, catalogueOf(this)->signRouteBadAnyEmail());
        co_return;
    }
    request.file = *_file;
    request.message = message();
    request.share = _share;
    request.email = email;
    AppServices& services = AppScope::of(this);
    SharedDocumentsService* shared = services.shared();
    ShareService* sharing = services.share();
    std::function<JobTask<HandOverForSignatureResult>(JobContext)> start = [shared, sharing, request](JobContext job) {
        return runHandOverForSignature(shared, sharing, request, std::move(job));
    };
    std::function<void(HandOverForSignatureResult)> take = [self](HandOverForSignatureResult given) {
        // When nothing was handed over the screen stays open as it was, still counted as unsaved,
        // and the user can try again.
        if (!given.handedOver) {
            return;
        }
        // Nothing is left to lose: the copy is filed and handed over.
        self->_sent = true;
        self->finish(catalogueOf(self)->signRouteTrackSnack());
    };
    QCoro::Task<bool> running = _busy.runTaking(std::move(start), std::move(take));
    co_await std::move(running);
}

void RequestSignatureScreen::closeScreen()
{
    Route* route = Route::of(this);
    if (route && route->navigator()) {
        // Removes this screen's own route by name instead of whatever is on top, as another screen
        // may lie above it by the time a job ends. Outside a navigator nothing happens.
        route->navigator()->remove(route);
    }
}

} // namespace orvel
