/*
 * Builds the page in rebuild() on first show and again after a language or direction change, and
 * keeps the paper size and the draft list in members, so both outlive the page's widgets. load()
 * fetches the drafts asynchronously and fillDrafts() turns them into rows; whichever of page and
 * list is ready last, fillDrafts() runs once more and shows the result. Clicks start coroutines
 * that hold a QPointer to the screen and check it after waiting, since the screen may be gone by
 * then. open() waits for the editor to close and deleteDraft() for the removal, and both then call
 * load() again.
 */
#include "screens/create/create_pdf_screen.h"

#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/create/create_editor_screen.h"
#include "screens/create/create_kinds.h"
#include "screens/templates/tool_top_bar.h"
#include "services/create/create_start.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/label_text.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/segment_track.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/kit/tool_icon_badge.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvel {

namespace {

// The start cards' pictures: a sheet, a report chart, a megaphone, an envelope.
void paintStartIcon(QPainter& painter, CreateStart start, const QRectF& r, const QColor& color)
{
    // The figures are given on a grid 32 units wide and scaled by u, so a 32 px square has u = 1
    // and at(8, 3) lies 8 px right of and 3 px below its corner. Both axes use the width's unit,
    // so r should be square. save() and restore() keep this pen and brush from leaking into the
    // caller's painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const double u = r.width() / 32;
    const auto at = [&](double x, double y) { return QPointF(r.left() + x * u, r.top() + y * u); };
    switch (start) {
    case CreateStart::blank:
        painter.drawPolygon(QPolygonF({at(8, 3), at(20, 3), at(26, 9), at(26, 29), at(8, 29)}));
        painter.drawPolyline(QPolygonF({at(20, 3), at(20, 9), at(26, 9)}));
        break;
    case CreateStart::report:
        painter.drawRect(QRectF(at(5, 4), at(27, 28)));
        painter.drawLine(at(10, 23), at(10, 17));
        painter.drawLine(at(16, 23), at(16, 10));
        painter.drawLine(at(22, 23), at(22, 14));
        break;
    case CreateStart::flyer:
        painter.drawPolygon(QPolygonF({at(5, 13), at(12, 13), at(24, 6), at(24, 26), at(12, 19), at(5, 19)}));
        painter.drawLine(at(9, 19), at(11, 27));
        painter.drawLine(at(27, 13), at(29, 12));
        painter.drawLine(at(27, 19), at(29, 20));
        break;
    case CreateStart::letter:
        painter.drawRect(QRectF(at(4, 8), at(28, 25)));
        painter.drawPolyline(QPolygonF({at(4, 8), at(16, 18), at(28, 8)}));
        break;
    }
    painter.restore();
}

// A button that paints itself whole: shadow, sheet, picture, title and description. It reads the
// theme's colours at each paint, so a theme change needs no new card.
class CreateStartCard : public QAbstractButton {
public:
    CreateStartCard(CreateStart start, QString title, QString description)
        : _start(start), _description(std::move(description))
    {
        setText(title);
        setAccessibleName(title);
        setFixedSize(196, 150);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const OrvelColors& colors = OrvelThemeContext::colors(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Of the 196 x 150 widget the card takes 1 to 192 across and 1 to 146 down. The 1 px on
        // the left and top holds the outer half of the 2 px outline, and the shadow, moved by 3,
        // ends at 195 and 149, still inside the widget.
        const QRectF card = QRectF(rect()).adjusted(1, 1, -4, -4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.shadow);
        painter.drawRoundedRect(card.translated(3, 3), 14, 14);
        painter.setBrush(isDown() ? colors.surfaceMuted : colors.surface);
        painter.setPen(QPen(colors.stroke, 2));
        painter.drawRoundedRect(card, 14, 14);
        const QRectF inner = card.adjusted(16, 16, -16, -16);
        paintStartIcon(painter, _start, QRectF(inner.topLeft(), QSizeF(32, 32)), colors.ink);
        QFont titleFont = font();
        titleFont.setBold(true);
        const QFontMetricsF titleMetrics(titleFont);
        const QFontMetricsF bodyMetrics(font());
        const double bodyHeight = 2 * bodyMetrics.lineSpacing();
        // The text is laid out from the bottom up: two lines for the description, then a 2 px gap,
        // then the title. Titles therefore line up across cards whether a description fills one
        // line or two. A title that is too wide is elided; a description has no more room than its
        // two lines.
        const QRectF bodyRect(inner.left(), inner.bottom() - bodyHeight, inner.width(), bodyHeight);
        painter.setPen(colors.ink);
        painter.setFont(titleFont);
        painter.drawText(QRectF(inner.left(), bodyRect.top() - 2 - titleMetrics.height(), inner.width(), titleMetrics.height()),
                         Qt::AlignLeading | Qt::AlignVCenter, titleMetrics.elidedText(text(), Qt::ElideRight, inner.width()));
        painter.setFont(font());
        painter.setPen(colors.inkSoft);
        painter.drawText(bodyRect, Qt::AlignLeading | Qt::AlignTop | Qt::TextWordWrap, _description);
    }

private:
    CreateStart _start;
    QString _description;
};

// Fixed, untranslated names for the cards' object names, so a card can be found by the same name
// in any language.
QString startName(CreateStart start)
{
    switch (start) {
    case CreateStart::blank: return QStringLiteral("blank");
    case CreateStart::report: return QStringLiteral("report");
    case CreateStart::flyer: return QStringLiteral("flyer");
    case CreateStart::letter: return QStringLiteral("letter");
    }
    return {};
}

} // namespace

CreatePdfScreen::CreatePdfScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CreatePdfScreen"));
    // The screen starts as an empty column. rebuild() adds the page to this layout, so it must
    // exist before the first show.
    kit::column(this, {});
}

void CreatePdfScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // load() runs at once up to its first wait. Should the list be there already, fillDrafts()
    // finds no box yet and returns, and the rebuild() below shows the stored list instead. Both
    // flags keep later shows, such as coming back from the editor, from repeating this work.
    if (!_loaded) {
        _loaded = true;
        QCoro::connect(load(), this, [] {});
    }
    if (!_built) {
        rebuild();
    }
}

void CreatePdfScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Before the first build there is nothing to translate, and showEvent() will build in the
    // language then current. The rebuild is queued because it deletes the child widgets, which
    // must not happen while the change event is still being delivered.
    if (_built && (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)) {
        QPointer<CreatePdfScreen> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self) {
                self->rebuild();
            }
        }, Qt::QueuedConnection);
    }
    // The draft rows take their icons and marks from the theme when made.
    if (_built && !_restyleQueued && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)) {
        // One theme switch can bring both a palette and a style event. The flag folds those that
        // arrive before the queued call runs into a single refill, and is cleared first so that a
        // later change queues again.
        _restyleQueued = true;
        QPointer<CreatePdfScreen> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (self) {
                self->_restyleQueued = false;
                self->fillDrafts();
            }
        }, Qt::QueuedConnection);
    }
}

QCoro::Task<void> CreatePdfScreen::load()
{
    QPointer<CreatePdfScreen> self(this);
    auto listing = AppScope::of(this).createDrafts()->list();
    const QList<CreateDraftInfo> drafts = co_await listing;
    // A list that arrives after the screen was destroyed is dropped. Otherwise it replaces the old
    // one whole, and the rows are made afresh from it.
    if (self) {
        self->_drafts = drafts;
        self->fillDrafts();
    }
}

QCoro::Task<void> CreatePdfScreen::open(CreateDocument document, std::optional<QString> draftId)
{
    Navigator* navigator = Navigator::of(this);
    // Checked before the editor is made, so without a navigator no widget is left without an
    // owner.
    if (!navigator) {
        co_return;
    }
    QPointer<CreatePdfScreen> self(this);
    auto* editor = new CreateEditorScreen(&AppScope::of(this), std::move(document), std::move(draftId));
    QCoro::Task<QVariant> pushed = navigator->pushAndWait(new Route(toolRouteName(ToolId::createPdf), editor));
    // Resumes when the pushed route is done. The editor may have saved a draft meanwhile, hence
    // the new load().
    co_await std::move(pushed);
    if (self) {
        auto loading = self->load();
        co_await loading;
    }
}

// The draft is taken by value: the coroutine keeps its own copy, while a load() finishing in
// between may replace the list the row was made from. If the store gives no document, nothing
// opens and the list stays as it is.
QCoro::Task<void> CreatePdfScreen::continueDraft(CreateDraftInfo draft)
{
    QPointer<CreatePdfScreen> self(this);
    auto loading = AppScope::of(this).createDrafts()->load(draft.id);
    const std::optional<CreateDocument> document = co_await loading;
    if (!document || !self) {
        co_return;
    }
    auto opening = self->open(*document, draft.id);
    co_await opening;
}

QCoro::Task<void> CreatePdfScreen::deleteDraft(CreateDraftInfo draft)
{
    QPointer<CreatePdfScreen> self(this);
    const AppLocalizations& l10n = l10nOf(this);
    ConfirmOptions options;
    options.message = l10n.createDraftDeleteMessage(draft.name);
    options.confirmLabel = l10n.createDraftDelete();
    options.destructive = true;
    auto asking = confirm(QPointer<QWidget>(this), l10n.createDraftDelete(), options);
    const bool confirmed = co_await asking;
    // The question may stay open for long, so the answer counts only if the screen still exists. A
    // refusal leaves both the store and the list untouched.
    if (!confirmed || !self) {
        co_return;
    }
    auto removing = AppScope::of(self).createDrafts()->remove(draft.id);
    co_await removing;
    if (self) {
        auto loading = self->load();
        co_await loading;
    }
}

void CreatePdfScreen::rebuild()
{
    _built = true;
    // Deleting the page takes all its children along and so clears _draftsBox and _paperTrack,
    // which are QPointers into it. On the first call _page is null and the delete does nothing.
    delete _page;
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::createPdf);
    QPointer<CreatePdfScreen> self(this);

    auto* page = new QWidget;
    _page = page;
    auto* v = kit::column(page, {}, 0);
    auto* title = new PlainLabel(tool.title(l10n));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    title->setFont(titleFont);
    // Back asks the leave question of the page on top.
    v->addWidget(toolTopBar(this, title, QStringLiteral("create-back"), [self] {
        if (self) {
            QCoro::connect(Navigator::of(self)->maybePop(), self.data(), [](bool) {});
        }
    }));

    auto* body = new QWidget;
    body->setMaximumWidth(880);
    auto* column = kit::column(body, {20, 20, 20, 20}, 0);
    auto* intro = new QHBoxLayout;
    intro->setSpacing(12);
    intro->addWidget(new ToolIconBadge(toolKitIcon(tool), tool.category, 48));
    auto* introText = new PlainLabel(l10n.createStartIntro());
    introText->setWordWrap(true);
    intro->addWidget(introText, 1);
    column->addLayout(intro);
    column->addSpacing(20);
    column->addWidget(createCaptionLabel(l10n.createPageSize()));
    column->addSpacing(8);
    auto* paper = new ChoiceSegments(int(_paper),
                                     {{int(TemplatePaper::a4), l10n.createPaperA4()},
                                      {int(TemplatePaper::usLetter), l10n.createPaperLetter()}},
                                     [self](QVariant value) {
                                         if (self) {
                                             // The choice is stored in the screen, not just in the
                                             // control, so a page built again starts with the same
                                             // paper selected.
                                             self->_paper = TemplatePaper(value.toInt());
                                             if (self->_paperTrack) {
                                                 self->_paperTrack->setSelected(value);
                                             }
                                         }
                                     });
    _paperTrack = paper;
    paper->setObjectName(QStringLiteral("create-paper"));
    paper->setFixedWidth(320);
    column->addWidget(paper);
    column->addSpacing(20);
    auto* cards = new QGridLayout;
    cards->setSpacing(12);
    const std::tuple<CreateStart, QString, QString> starts[] = {
        {CreateStart::blank, l10n.createLayoutBlank(), l10n.createLayoutBlankDesc()},
        {CreateStart::report, l10n.createLayoutReport(), l10n.createLayoutReportDesc()},
        {CreateStart::flyer, l10n.createLayoutFlyer(), l10n.createLayoutFlyerDesc()},
        {CreateStart::letter, l10n.createLayoutLetter(), l10n.createLayoutLetterDesc()}};
    int index = 0;
    for (const auto& [start, cardTitle, description] : starts) {
        auto* card = new CreateStartCard(start, cardTitle, description);
        card->setObjectName(QStringLiteral("create-start-") + startName(start));
        // The click reads _paper when it happens, so a paper chosen after the cards were made
        // still applies. No draft id is passed, as the document is new.
        connect(card, &QAbstractButton::clicked, this, [self, start = start] {
            if (!self) {
                return;
            }
            QCoro::connect(self->open(startingDocument(start, self->_paper, l10nOf(self)), std::nullopt), self.data(), [] {});
        });
        // Four cards to a row: index 3 goes to row 0, column 3, and an index of 4 would start row
        // 1. Four cards of 196 with three gaps of 12 need 820 px, which fits the 840 px the body
        // has inside its margins. The empty column 4 takes the spare width, so the cards stay
        // together at the leading edge.
        cards->addWidget(card, index / 4, index % 4);
        ++index;
    }
    cards->setColumnStretch(4, 1);
    column->addLayout(cards);
    column->addSpacing(28);
    column->addWidget(createCaptionLabel(l10n.createDrafts()));
    column->addSpacing(8);
    auto* draftsHost = new QWidget;
    auto* draftsBox = kit::column(draftsHost, {}, 4);
    _draftsBox = draftsBox;
    column->addWidget(draftsHost);
    column->addStretch();

    auto* centre = new QWidget;
    auto* ch = kit::row(centre, {});
    ch->addStretch();
    // The body grows first, up to its maximum of 880 px; the spacers on either side share what is
    // left and so centre it in a wide window.
    ch->addWidget(body, 100);
    ch->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidget(centre);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    v->addWidget(scroll, 1);
    layout()->addWidget(page);
    fillDrafts();
}

void CreatePdfScreen::fillDrafts()
{
    // There is no box before the first build. A list loaded by then stays in _drafts, and
    // rebuild() ends by calling this method.
    if (!_draftsBox) {
        return;
    }
    while (QLayoutItem* item = _draftsBox->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deleting a layout item does not delete its widget, so the widget is handled by
            // itself. deleteLater() waits for the event loop; hiding keeps the old rows from
            // showing among the new ones until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    // No list at all means it is still being read and shows placeholders; an empty list means
    // there are no drafts and shows a sentence.
    if (!_drafts) {
        _draftsBox->addWidget(new SkeletonList(2, true));
        return;
    }
    if (_drafts->isEmpty()) {
        auto* empty = new PlainLabel(l10n.createDraftsEmpty());
        empty->setObjectName(QStringLiteral("create-drafts-empty"));
        empty->setWordWrap(true);
        _draftsBox->addWidget(empty);
        return;
    }
    QPointer<CreatePdfScreen> self(this);
    for (const CreateDraftInfo& draft : *_drafts) {
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("create-draft-") + draft.id);
        row->setProperty("orvelButton", QStringLiteral("text"));
        // The theme's text buttons are one line high; a row holds two.
        row->setStyleSheet(QStringLiteral("QPushButton { min-height: 56px; }"));
        auto* h = kit::row(row, {12, 6, 6, 6}, 12);
        auto* icon = new PlainLabel;
        icon->setPixmap(flowIcon(KitIcon::document, colors.ink, 22).pixmap(22, 22));
        // The labels lie on top of the row button. Letting the mouse through them makes the whole
        // row clickable, while the delete button keeps its own clicks.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        auto* name = new PlainLabel(draft.name.isEmpty() ? l10n.createUntitled() : draft.name);
        name->setObjectName(QStringLiteral("create-draft-name"));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        words->addWidget(name);
        // A draft that cannot be opened says why instead of counting blocks.
        const bool readable = draft.state == CreateDraftState::ok;
        auto* blocks =
            new PlainLabel(draft.state == CreateDraftState::damaged     ? l10n.createDraftDamaged()
                               : draft.state == CreateDraftState::newer ? l10n.createDraftNewer()
                                                                        : l10n.createDraftBlocks(draft.blockCount));
        blocks->setObjectName(readable ? QStringLiteral("create-draft-blocks") : QStringLiteral("create-draft-state"));
        blocks->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (!readable) {
            blocks->setStyleSheet(QStringLiteral("color: %1;").arg(colors.warning.name(QColor::HexArgb)));
            row->setAccessibleDescription(blocks->text());
        }
        words->addWidget(blocks);
        h->addLayout(words, 1);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("create-draft-delete"));
        remove->setIcon(flowIcon(KitIcon::trash, colors.ink));
        kit::setToolTipText(remove, l10n.createDraftDelete());
        remove->setAccessibleName(l10n.createDraftDelete());
        remove->setAutoRaise(true);
        // The handlers copy the draft, since _drafts may be replaced while the row still exists.
        connect(remove, &QToolButton::clicked, this, [self, draft] {
            if (self) {
                QCoro::connect(self->deleteDraft(draft), self.data(), [] {});
            }
        });
        h->addWidget(remove);
        connect(row, &QPushButton::clicked, this, [self, draft] {
            // A damaged or newer draft keeps its row, so it can still be deleted, but a click on
            // it opens nothing.
            if (self && draft.state == CreateDraftState::ok) {
                QCoro::connect(self->continueDraft(draft), self.data(), [] {});
            }
        });
        _draftsBox->addWidget(row);
    }
}

} // namespace orvel
