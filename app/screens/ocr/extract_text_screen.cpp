/*
 * Runs text recognition on one chosen file and shows the outcome in a box that sizes itself to its
 * text. Choosing a file drops the old result, run() fills in a new one, and save() records the
 * saved path; sections() then draws whatever these three values hold. The text box settles its
 * height again when it is resized, when it is shown and when its document changes size. Copy,
 * share and save work on the text captured when the buttons were built.
 */
#include "screens/ocr/extract_text_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "screens/ocr/scan_widgets.h"
#include "services/ocr/ocr_tool_runners.h"
#include "services/platform/picker_service.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/notice.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/file_slot.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvel {

namespace {

// Used for the margins of the box and again in fit(), where twice this amount is taken off the
// height limit.
constexpr int boxPadding = 12;

// The recognised text, read-only and selectable, in a bordered box as tall as
// its text but at most half the window, scrolling beyond that.
class ResultTextBox : public QWidget {
public:
    // With none set the box holds only a quiet label and _view stays null, which fit() checks for.
    ResultTextBox(const QString& text, bool none, const QString& noneText, QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("extractTextBox"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* layout = kit::column(this, {boxPadding, boxPadding / 2, 4, boxPadding / 2});
        if (none) {
            auto* label = new KitLabel(noneText, [](const QWidget* w) {
                return kit::bodyStyle(w).withColor(kit::roles(w).quiet);
            }, 3);
            label->setObjectName(QStringLiteral("extractNone"));
            layout->addWidget(label);
            return;
        }
        _view = new QTextEdit(this);
        _view->setObjectName(QStringLiteral("extractText"));
        _view->setFrameShape(QFrame::NoFrame);
        _view->setReadOnly(true);
        _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        _view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The view must not paint a background of its own, or it would cover the box drawn in
        // paintEvent().
        _view->viewport()->setAutoFillBackground(false);
        _view->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
        _view->setPlainText(text);
        // The line height is merged into blocks that already exist, so the text has to be set
        // first. 150 means one and a half times the normal line.
        QTextCursor cursor(_view->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(format);
        layout->addWidget(_view);
        connect(_view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { fit(); });
    }

    QTextEdit* view() const { return _view; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const kit::Roles r = kit::roles(this);
        const double border = kit::borderWidth(this, 1);
        // A stroke is centred on its path, so the rectangle is drawn in by half the border: a
        // border of 1 moves each side by 0.5 and keeps the line inside the widget.
        kit::paintBox(p, QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2),
                      kit::radius(this, 14), r.surface, r.rule, border);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }

    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        fit();
    }

private:
    // Gives the view the height of its wrapped text, within limits. The text width must be set
    // first, because the document's height depends on where its lines break.
    void fit()
    {
        if (!_view) {
            return;
        }
        _view->document()->setTextWidth(_view->viewport()->width());
        const int text = int(std::ceil(_view->document()->size().height())) + 2 * _view->frameWidth();
        // In a window 800 high the limit is 400 - 24 = 376, and longer text scrolls. In one 200
        // high it would be 76, so 120 applies instead. This floor also keeps the limit above the
        // minimum of 48, as clamp requires.
        const int limit = std::max(120, (window() ? window()->height() : 800) / 2 - 2 * boxPadding);
        const int height = std::clamp(text, 48, limit);
        // Setting the height can cause a resize or a new document size, and both call fit() again.
        // Skipping an unchanged height lets that round end.
        if (_view->height() != height || _view->minimumHeight() != height) {
            _view->setFixedHeight(height);
        }
    }

    QTextEdit* _view = nullptr;
};

} // namespace

ExtractTextScreen::ExtractTextScreen(ToolInput* input, QWidget* parent)
    : ScanToolScreen(ToolId::extractText, parent), _file(pdfOrImageInput(input))
{
    setObjectName(QStringLiteral("ExtractTextScreen"));
}

void ExtractTextScreen::use(QString file)
{
    // The old text and saved path belong to the former file, so they go in the same step that sets
    // the new one.
    _busy.setState([&] {
        _file = file;
        _result.reset();
        _saved.reset();
    });
    rebuild();
}

QCoro::Task<void> ExtractTextScreen::pick()
{
    return useChosen(AppScope::of(this).picker()->pdfOrImage());
}

// Does nothing without a file or while a job runs. The former result is cleared and the screen
// rebuilt before the job starts, so old text is not shown as if it came from the new run.
QCoro::Task<void> ExtractTextScreen::run()
{
    if (!_file || busy()) {
        co_return;
    }
    QPointer<ExtractTextScreen> self(this);
    _busy.setState([&] {
        _result.reset();
        _saved.reset();
    });
    rebuild();
    ExtractTextRequest request;
    // The request gets its own copy of the path, so choosing another file does not change it.
    request.input = *_file;
    QCoro::Task<void> running = runKeeping(&runExtractText, ocrService(), std::move(request),
                                           [self](OcrResult result) { self->_result = result; });
    co_await std::move(running);
}

void ExtractTextScreen::copy(const QString& text)
{
    copyScanText(this, text);
}

void ExtractTextScreen::share(const QString& text)
{
    shareText(text, QStringLiteral("ExtractTextScreen.share"));
}

// The text is taken by value because a coroutine can outlive the string its caller holds. The
// source file goes along to saveText(), and the path that comes back makes sections() show the
// saved note.
QCoro::Task<void> ExtractTextScreen::save(QString text)
{
    if (!_file || busy()) {
        co_return;
    }
    QCoro::Task<void> saving = saveText(std::move(text), *_file, [this](const QString& file) { _saved = file; });
    co_await std::move(saving);
}

ToolScaffoldOptions ExtractTextScreen::sections(const AppLocalizations& l10n)
{
    const bool busy = this->busy();
    ToolScaffoldOptions o;
    o.subtitle = l10n.pdfExtractDescription();
    o.inputs = _file ? QStringList{*_file} : QStringList{};

    FileSlotOptions slot;
    slot.files = _file ? QStringList{*_file} : QStringList{};
    slot.label = l10n.pdfExtractChoose();
    slot.hint = l10n.pdfExtractHint();
    slot.icon = KitIcon::upload;
    slot.accepts = Accepts::pdfOrImage();
    slot.enabled = !busy;
    slot.multiple = false;
    slot.onPick = later([this] { unawaited(pick(), QStringLiteral("ExtractTextScreen.pick")); });
    QPointer<ExtractTextScreen> self(this);
    // use() rebuilds the screen, slot included, so it waits for the next turn of the event loop,
    // when the slot's callback has returned. The slot holds a single file, so only the first of
    // the list is taken.
    slot.onRecent = [self](QStringList files) {
        QTimer::singleShot(0, self, [self, files] {
            if (self && !files.isEmpty()) {
                self->use(files.first());
            }
        });
    };
    _slot = new FileSlot(slot, AppScope::of(this).library());
    _slot->setObjectName(QStringLiteral("extractSlot"));
    _slot->setEnabled(!busy);
    o.children << _slot;

    if (_result) {
        // For a PDF of 35 pages of which 20 were read, the notice is given 35 and 20.
        if (ExtractTextRequest::truncated(*_result)) {
            auto* truncated = new Notice(l10n.pdfExtractTruncated(_result->pageCount, int(_result->pages.size())),
                                         false, KitIcon::info);
            truncated->setObjectName(QStringLiteral("extractTruncated"));
            o.children << truncated;
        }
        if (_result->otherScript) {
            auto* script = new Notice(l10n.scanOtherScript(), true, KitIcon::warning);
            script->setObjectName(QStringLiteral("extractOtherScript"));
            o.children << script;
        }
        const bool none = ExtractTextRequest::foundNoText(*_result);
        // Copied into the button actions below, so they work on the text shown even if _result is
        // reset before they run.
        const QString text = _result->text();
        o.children << new ResultTextBox(text, none, l10n.pdfExtractNone());
        // With no text found there is nothing to copy, share or save, so the row of buttons is
        // left out.
        if (!none) {
            const ScanTextActions actions = scanTextActions(
                this, l10n,
                {QStringLiteral("extractCopy"), QStringLiteral("extractShare"), QStringLiteral("extractSave")}, !busy,
                later([this, text] { copy(text); }), later([this, text] { share(text); }),
                later([this, text] { unawaited(save(text), QStringLiteral("ExtractTextScreen.save")); }));
            actions.row->setObjectName(QStringLiteral("extractActions"));
            o.children << actions.row;
        }
        if (_saved) {
            o.children << scanTextSaved(l10n, *_saved);
        }
    }

    std::function<void()> action;
    // The button gets an action only once there is a file to read.
    if (_file) {
        action = later([this] { unawaited(run(), QStringLiteral("ExtractTextScreen.run")); });
    }
    o.primaryAction = makePrimary(tool().title(l10n), action, KitIcon::notes);
    return o;
}

} // namespace orvel
