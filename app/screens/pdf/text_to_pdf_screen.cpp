/*
 * Makes a PDF from typed, pasted or opened text. One editor lives as long as the screen and moves
 * into each new scaffold, so its text, cursor and undo steps are not rebuilt; the other controls
 * are made anew from the members. Text and choices change through edit, slider values through
 * slid, and both drop a shown result. openFile and create copy what the job needs into a request
 * first, and the job's result comes back through a keep callback that ends in a rebuild.
 */
#include "screens/pdf/text_to_pdf_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/slider_values.h"
#include "services/io/file_write.h"
#include "services/pdf_writers/text_to_pdf_runners.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/done_request.h"
#include "ui/flow/result_panel.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/label_text.h"
#include "ui/kit/labeled_slider.h"
#include "ui/kit/option_group.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvel {

namespace {

// Counted in UTF-16 units, as QString counts its size.
constexpr int textNameLength = 32;

QString textSizeLabel(TextToPdfScreen::PageSize size)
{
    switch (size) {
    case TextToPdfScreen::PageSize::a4: return QStringLiteral("A4");
    case TextToPdfScreen::PageSize::letter: return QStringLiteral("Letter");
    case TextToPdfScreen::PageSize::legal: return QStringLiteral("Legal");
    case TextToPdfScreen::PageSize::a5: return QStringLiteral("A5");
    }
    return {};
}

} // namespace

TextToPdfScreen::TextToPdfScreen(ToolInput*, QWidget* parent) : QWidget(parent), _busy(this, hooks()), _frame(this)
{
    // Made before any scaffold and kept hidden until rebuild places it, so text() and the setters
    // work before the first show.
    _editor = new QPlainTextEdit(this);
    _editor->setObjectName(QStringLiteral("textToPdfText"));
    _editor->setFrameShape(QFrame::NoFrame);
    _editor->hide();
    connect(_editor, &QPlainTextEdit::textChanged, this, [this] {
        // paste and openFile set the text inside an edit of their own; without this check the
        // signal would start a second edit within the first.
        if (_settingText) {
            return;
        }
        edit({});
    });
    // The buttons take their enabled state when they are made, so a change of the busy state needs
    // a full rebuild here.
    connect(&_busy, &BusyState::busyChanged, this, [this](bool) { rebuild(); });
}

TextToPdfScreen::~TextToPdfScreen()
{
    // Done in the destructor's body, while the members that the frame's callbacks read still
    // exist.
    _frame.tearDown();
}

BusyState::Hooks TextToPdfScreen::hooks()
{
    BusyState::Hooks h;
    h.busySubtitle = [] { return std::optional<QString>(); };
    h.busyInputs = [] { return QStringList(); };
    // Only forgets the result. The redraw is left to edit and slid, which note beforehand whether
    // there was one.
    h.clearResult = [this] { _result.reset(); };
    return h;
}

// Portrait width and height in points, 72 to the inch: A4 is 210 mm wide, and 210 / 25.4 * 72
// gives 595.28.
QSizeF TextToPdfScreen::sizeOf(PageSize size)
{
    switch (size) {
    case PageSize::a4: return {595.28, 841.89};
    case PageSize::letter: return {612, 792};
    case PageSize::legal: return {612, 1008};
    case PageSize::a5: return {419.53, 595.28};
    }
    // Reached only by a value outside the enum, which then counts as A4.
    return {595.28, 841.89};
}

// For display only; the margin itself stays in points. The slider's ends, 18 and 96 points, come
// to 6.35 and 33.87 and show as 6 and 34 mm.
int TextToPdfScreen::marginMillimetres(double points)
{
    return int(std::lround(points / 72 * 25.4));
}

QString TextToPdfScreen::nameFromText(const QString& text)
{
    // The outer trim removes leading blank lines, so the first line with content is taken; the
    // inner one removes blanks left at that line's end.
    QString line = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.size() > textNameLength) {
        line = line.left(textNameLength);
    }
    // Made safe first: a leading dot, which would hide the file, goes there,
    // so the base name below never comes out empty for ".notes".
    QString name = sanitizeFileName(line);
    // Cuts at the last dot as if an extension followed: "Plan v1.2" gives "Plan v1". A dot at
    // position 0 is left, since cutting there would leave nothing.
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0) {
        name.truncate(dot);
    }
    name = name.trimmed();
    return name.isEmpty() ? sanitizeFileName(QString()) : name;
}

QString TextToPdfScreen::text() const
{
    return _editor ? _editor->toPlainText() : QString();
}

QString TextToPdfScreen::outputName() const
{
    // The name of an opened file goes before the text and survives typing; only a paste or another
    // opened file replaces it.
    if (_sourceName && !_sourceName->trimmed().isEmpty()) {
        return *_sourceName;
    }
    return nameFromText(text());
}

void TextToPdfScreen::edit(const std::function<void()>& change)
{
    // Read first, because the edited call below clears the result through the hook.
    const bool hadResult = _result.has_value();
    _busy.edited(change);
    const bool blank = text().trimmed().isEmpty();
    // Typing rebuilds the frame only when what it shows changes.
    if (change || hadResult || blank != _blank) {
        // Blank text decides whether the button has an action. The first letter typed into an
        // empty editor flips this and rebuilds once; the letters after it do not.
        _blank = blank;
        rebuild();
    }
}

void TextToPdfScreen::setPageSize(PageSize size)
{
    edit([&] { _size = size; });
}

void TextToPdfScreen::setFontSize(double points)
{
    // Whole points within the same 8 to 28 that the slider in rebuild offers: 11.6 becomes 12, and
    // 40 becomes 28.
    slid([&] { _fontSize = std::clamp(std::round(points), 8.0, 28.0); });
}

void TextToPdfScreen::setMargin(double points)
{
    // Held to the slider's range but not rounded, as this slider moves in much finer steps.
    slid([&] { _margin = std::clamp(points, 18.0, 96.0); });
}

void TextToPdfScreen::slid(const std::function<void()>& change)
{
    // The slider shows its own value: the frame is built again only to take a
    // result away, so a drag is not cut short each step.
    const bool hadResult = _result.has_value();
    _busy.edited(change);
    if (hadResult) {
        rebuild();
    }
}

void TextToPdfScreen::setMonospace(bool monospace)
{
    edit([&] { _monospace = monospace; });
}

void TextToPdfScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _frame.shown([this] { rebuild(); });
}

void TextToPdfScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    _frame.changed(event, [this] { rebuild(); });
}

void TextToPdfScreen::paste()
{
    if (_busy.busy()) {
        return;
    }
    const QString pasted = QGuiApplication::clipboard()->text();
    // An empty clipboard leaves the text and a shown result as they were.
    if (pasted.isEmpty()) {
        showSnack(QPointer<QWidget>(this), l10nOf(this).pdfTextClipboardEmpty());
        return;
    }
    edit([&] {
        // setPlainText emits textChanged before it returns, so the flag needs to be set only
        // around that call.
        _settingText = true;
        _editor->setPlainText(pasted);
        _settingText = false;
        // Pasted text no longer belongs to the opened file, so the output is named after its first
        // line again.
        _sourceName.reset();
    });
}

QCoro::Task<void> TextToPdfScreen::openTextFile()
{
    if (_busy.busy()) {
        co_return;
    }
    QPointer<TextToPdfScreen> self(this);
    QCoro::Task<std::optional<QString>> picking = AppScope::of(this).picker()->textFile();
    const std::optional<QString> picked = co_await std::move(picking);
    // Nothing happens when the picker was cancelled or the screen was closed while it was open.
    if (picked && self) {
        co_await self->openFile(*picked);
    }
}

QCoro::Task<void> TextToPdfScreen::openFile(QString file)
{
    QPointer<TextToPdfScreen> self(this);
    TextFileRequest request;
    request.file = file;
    std::function<JobTask<TextFileResult>(JobContext)> start = [request](JobContext job) {
        return runReadTextFile(request, std::move(job));
    };
    std::function<void(TextFileResult)> keep = [self](TextFileResult read) {
        // The text and its name change within one edit, so the rebuild that follows sees both.
        self->edit([&] {
            self->_settingText = true;
            self->_editor->setPlainText(read.text);
            self->_settingText = false;
            self->_sourceName = read.name;
        });
    };
    QCoro::Task<bool> running = _busy.runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

QCoro::Task<void> TextToPdfScreen::create()
{
    // Repeats the condition of the button's action, so a direct call does not start a job for
    // blank text either.
    if (_busy.busy() || text().trimmed().isEmpty()) {
        co_return;
    }
    QPointer<TextToPdfScreen> self(this);
    TextPdfService* service = AppScope::of(this).textPdf();
    TextPdfOptions options;
    const QSizeF size = sizeOf(_size);
    options.pageWidth = size.width();
    options.pageHeight = size.height();
    options.fontSize = _fontSize;
    options.margin = _margin;
    options.monospace = _monospace;
    // Text, name and options are copied here; what is typed or chosen while the job runs does not
    // alter its PDF.
    TextToPdfRequest request;
    request.text = text();
    request.name = outputName();
    request.options = options;
    std::function<JobTask<TextPdfResult>(JobContext)> start = [service, request](JobContext job) {
        return runTextToPdf(service, request, std::move(job));
    };
    std::function<void(TextPdfResult)> keep = [self](TextPdfResult result) {
        self->_result = result;
        self->rebuild();
    };
    QCoro::Task<bool> running = _busy.runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

void TextToPdfScreen::rebuild()
{
    if (!_frame.buildNow()) {
        return;
    }
    AppServices& services = AppScope::of(this);
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::textToPdf);
    const bool busy = _busy.busy();
    QPointer<TextToPdfScreen> self(this);
    // Puts the action off to the next turn of the event loop. A choice rebuilds the frame, and
    // doing so at once would take down the control whose signal is still being handled. With self
    // as the timer's context, a destroyed screen gets no call.
    const auto later = [self](std::function<void(TextToPdfScreen*)> act) {
        QTimer::singleShot(0, self, [self, act] {
            if (self) {
                act(self);
            }
        });
    };

    // Noted before the editor is hidden and moved, as both take the focus away; it is given back
    // once the new scaffold is mounted.
    const bool focused = _editor->hasFocus();
    // The editor sits inside the old scaffold and Qt deletes children with their parent, so it has
    // to return to the screen before takeDown.
    if (_frame.scaffold()) {
        _editor->hide();
        _editor->setParent(this);
    }
    const std::optional<QString> dismissed = _frame.takeDown(true);
    // Refreshed here as well, since a rebuild can also come from a busy change, a first show or a
    // new language; the button's action below depends on it.
    _blank = text().trimmed().isEmpty();

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;

    auto* card = new QWidget;
    auto* v = kit::column(card, {}, 10);
    _editor->setPlaceholderText(l10n.pdfTextHint());
    // Keeps the editor between 8 and 14 lines high, plus 12 for its edges: a line spacing of 16
    // gives 140 to 236 pixels.
    const int line = QFontMetrics(_editor->font()).lineSpacing();
    _editor->setMinimumHeight(line * 8 + 12);
    _editor->setMaximumHeight(line * 14 + 12);
    _editor->setReadOnly(false);
    v->addWidget(_editor);
    // An editor that was hidden explicitly does not appear with its new parent by itself.
    _editor->show();
    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton(kit::asWritten(l10n.pdfTextOpenTxt()));
    open->setObjectName(QStringLiteral("textToPdfOpen"));
    open->setEnabled(!busy);
    connect(open, &QPushButton::clicked, this, [later] {
        later([](TextToPdfScreen* s) { unawaited(s->openTextFile(), QStringLiteral("TextToPdfScreen.open")); });
    });
    auto* paste = new QPushButton(kit::asWritten(l10n.pdfTextPaste()));
    paste->setObjectName(QStringLiteral("textToPdfPaste"));
    paste->setEnabled(!busy);
    connect(paste, &QPushButton::clicked, this, [later] { later([](TextToPdfScreen* s) { s->paste(); }); });
    buttons->addWidget(open, 1);
    buttons->addWidget(paste, 1);
    v->addLayout(buttons);
    o.children << new AppCard(card);

    SegmentTrack::Entries sizes;
    for (PageSize size : {PageSize::a4, PageSize::letter, PageSize::legal, PageSize::a5}) {
        sizes.append({int(size), textSizeLabel(size)});
    }
    auto* sizeChoice = new ChoiceSegments(int(_size), sizes, [later](QVariant value) {
        later([size = PageSize(value.toInt())](TextToPdfScreen* s) { s->setPageSize(size); });
    });
    sizeChoice->setObjectName(QStringLiteral("textToPdfSize"));
    // 20 steps from 8 to 28 make each step one point, which agrees with the rounding in
    // setFontSize.
    auto* font = new LabeledSlider(l10n.pdfTextFontSize(), _fontSize, 8, 28, 20,
                                   [self](double value) { if (self) { self->setFontSize(value); } },
                                   [self](double value) -> std::optional<QString> {
                                       return self ? std::optional<QString>(l10nOf(self).pdfValuePt(int(std::lround(value))))
                                                   : std::nullopt;
                                   });
    font->setObjectName(QStringLiteral("textToPdfFontSize"));
    // The slider works in points and only its text is in millimetres; 1000 steps over 78 points
    // are about 0.08 points each.
    auto* margins = new LabeledSlider(
        l10n.pdfTextMargins(), _margin, 18, 96, sliderValues::continuous,
        [self](double value) { if (self) { self->setMargin(value); } },
        [self](double value) -> std::optional<QString> {
            return self ? std::optional<QString>(l10nOf(self).pdfValueMm(marginMillimetres(value))) : std::nullopt;
        });
    margins->setObjectName(QStringLiteral("textToPdfMargins"));
    auto* fontKind = new ChoiceSegments(_monospace, {{false, l10n.pdfTextRegularFont()}, {true, l10n.pdfTextMonospace()}},
                                        [later](QVariant value) {
                                            later([mono = value.toBool()](TextToPdfScreen* s) { s->setMonospace(mono); });
                                        });
    fontKind->setObjectName(QStringLiteral("textToPdfFont"));
    o.children << new OptionGroup(l10n.pdfTextPage(), l10n.pdfTextPageHint(), {sizeChoice, font, margins, fontKind});

    if (_result) {
        DoneRequest request;
        request.outputs = {_result->file};
        request.message = l10n.pdfTextSummary(_result->pages);
        o.children << new ResultPanel(request);
    }
    std::function<void()> action;
    // Blank text leaves the action empty, so the button has nothing to start.
    if (!_blank) {
        action = [self] {
            if (self) {
                unawaited(self->create(), QStringLiteral("TextToPdfScreen.create"));
            }
        };
    }
    _button = new PrimaryButton(l10n.pdfTextCreate(), action, KitIcon::pdf, busy);
    o.primaryAction = _button;
    o.dismissedResult = dismissed;
    _frame.mount(std::move(o), {services.jobs(), services.pdf(), services.storage()});
    // Comes last, when the editor is in the mounted scaffold; without it typing would stop at the
    // rebuild that the first letter causes.
    if (focused) {
        _editor->setFocus();
    }
}

ToolScaffold* TextToPdfScreen::scaffold() const
{
    return _frame.scaffold();
}

PrimaryButton* TextToPdfScreen::primaryButton() const
{
    return _button;
}

QPlainTextEdit* TextToPdfScreen::editor() const
{
    return _editor;
}

} // namespace orvel
