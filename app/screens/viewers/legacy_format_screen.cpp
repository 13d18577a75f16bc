/*
 * Lays out a notice that depends on the document type alone; the file itself is not read. One
 * test, isOldOffice(), picks the icon, the heading, the body text and whether the button shows.
 * heading() and body() look their text up at each call, so after a change of language the callback
 * only has to ask them again. The button's icon is painted in a fixed colour and has its own
 * callback for a change of look.
 */
#include "screens/viewers/legacy_format_screen.h"

#include "core/async_tasks.h"
#include "screens/viewers/muted_icon.h"
#include "screens/viewers/viewer_title_bar.h"
#include "ui/catalogue_of.h"
#include "ui/flow/flow_icons.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/centered_column.h"
#include "ui/kit/icon_label_button.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/language_change.h"
#include "ui/kit/look_change.h"
#include "ui/kit/plain_label.h"
#include "ui/library/file_actions.h"

#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// oldExtension() lists the same three types. A type added here but not there would get the
// old-format notice with an empty extension in its text.
bool isOldOffice(DocumentType type)
{
    return type == DocumentType::doc || type == DocumentType::xls || type == DocumentType::ppt;
}

} // namespace

LegacyFormatScreen::LegacyFormatScreen(QString file, DocumentType type, QWidget* parent)
    : QWidget(parent)
    , _file(std::move(file))
    , _type(type)
{
    setObjectName(QStringLiteral("LegacyFormatScreen"));
    const auto l10n = catalogueOf(this);
    auto* column = kit::column(this, {}, 0);
    _bar = new ViewerTitleBar(QFileInfo(_file).fileName());
    column->addWidget(_bar);

    auto* body = new QWidget;
    auto* rows = kit::column(body, {20, 20, 20, 20}, 12);
    rows->addWidget(new MutedIcon(isOldOffice(_type) ? KitIcon::history : KitIcon::warning, 56), 0, Qt::AlignHCenter);
    auto* title = new PlainLabel(heading());
    title->setObjectName(QStringLiteral("LegacyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(kit::fontOf(kit::titleStyle(this, true), title->text()));
    rows->addWidget(title);
    // The local widget named body hides the method, hence the explicit this.
    auto* text = new PlainLabel(this->body());
    text->setObjectName(QStringLiteral("LegacyBody"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setFont(kit::fontOf(kit::bodyStyle(this), text->text()));
    rows->addWidget(text);
    rows->addSpacing(8);
    _open = new IconLabelButton(kit::asWritten(l10n->uiActionOpenInAnotherApp()));
    _open->setObjectName(QStringLiteral("LegacyOpenElsewhere"));
    _open->setProperty("orvelButton", QStringLiteral("filled"));
    QPointer<LegacyFormatScreen> self(this);
    connect(_open, &QPushButton::clicked, this, [self] {
        if (self) {
            unawaited(openExternally(self.data(), self->_file), QStringLiteral("LegacyFormatScreen.open"));
        }
    });
    rows->addWidget(_open, 0, Qt::AlignHCenter);
    // A program is handed to no other application either (openExternally
    // refuses it): the notice offers nothing to press.
    _open->setVisible(isOldOffice(_type));
    // The icon takes the colour the theme gives the filled button's text.
    auto paintOpenIcon = [this] {
        // The style gives the button its palette when it polishes it, which otherwise waits until
        // the button is first shown; read earlier, the text colour could be the default one.
        _open->ensurePolished();
        _open->setIcon(flowIcon(KitIcon::openInNew, _open->palette().color(QPalette::ButtonText)));
    };
    // Once for the look at hand; the callback repeats it after a change.
    paintOpenIcon();
    whenLookChanges(_open, paintOpenIcon);

    // The column's height follows its width, so wrapped lines are never cut
    // and the icon never rides over the title.
    column->addStretch(1);
    // The text gets up to 480: the other 40 are the left and right margins of 20 set on the rows.
    column->addWidget(new CenteredColumn(body, 480 + 40, false));
    // Spare height is shared one to two, so 300 left over puts 100 above the notice and 200 below
    // it, a little above the middle.
    column->addStretch(2);
    // The captured labels are children of this page, so they last as long as it does.
    whenLanguageChanges(this, [this, title, text] {
        title->setText(heading());
        text->setText(this->body());
        _open->setText(kit::asWritten(catalogueOf(this)->uiActionOpenInAnotherApp()));
    });
}

QString LegacyFormatScreen::oldExtension() const
{
    switch (_type) {
    case DocumentType::doc: return QStringLiteral(".doc");
    case DocumentType::xls: return QStringLiteral(".xls");
    case DocumentType::ppt: return QStringLiteral(".ppt");
    default: return {};
    }
}

QString LegacyFormatScreen::heading() const
{
    const auto l10n = catalogueOf(this);
    return isOldOffice(_type) ? l10n->viewerLegacyTitle() : l10n->viewerOfficeCantOpen();
}

QString LegacyFormatScreen::body() const
{
    const auto l10n = catalogueOf(this);
    const QString old = oldExtension();
    // The new extension is the old one with an x, as .doc gives .docx. For a program the old one
    // is empty and goes unused.
    return isOldOffice(_type) ? l10n->viewerLegacyBody(old, old + QLatin1Char('x')) : l10n->viewerProgramBody();
}

void LegacyFormatScreen::paintEvent(QPaintEvent*)
{
    // The colour is looked up at each paint, so a new theme needs no more than a repaint.
    QPainter(this).fillRect(rect(), kit::roles(this).background);
}

} // namespace orvel
