/*
 * Presents one finished result and the actions on its files: open, share, save or zip, move,
 * follow-up tools and another run. The constructor and setRequest() build the widgets with
 * rebuild() and start a background size read, whose result is later written into the existing
 * label. _request.outputs keeps the paths the result came with while _files holds where they are
 * now, so a move changes the second alone. File actions go through FileActionHooks, and the
 * coroutines hold guarded pointers because the sheet may be gone when they resume.
 */
#include "ui/flow/done_sheet.h"
#include "ui/flow/path_base_name.h"

#include "core/async_tasks.h"
#include "core/current_l10n.h"
#include "core/formatters.h"
#include "core/programming_error.h"
#include "l10n/message_rules.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/file_action_hooks.h"
#include "services/jobs/job_manager.h"
#include "services/library/storage_service.h"
#include "services/library/zip_service.h"
#include "ui/catalogue_of.h"
#include "ui/dialogs/dialogs.h"
#include "ui/flow/conversion_heads_up.h"
#include "ui/flow/flow_icons.h"
#include "ui/flow/tool_launcher.h"
#include "ui/flow/two_line_button.h"
#include "ui/flow/wrap_row.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/file_thumb.h"
#include "ui/kit/file_tile.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/mono_label.h"
#include "ui/navigation/navigator.h"
#include "ui/theme/style_builders.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>
#include <stdexcept>

namespace orvel {

namespace {

// Turns the lookup's ProgrammingError into null, so callers must test the result. Without services
// the run counter is skipped, no ZIP is made and the folder of a file is not looked up.
AppServices* servicesOf(const QWidget* widget)
{
    try {
        return &AppScope::of(widget);
    } catch (const ProgrammingError&) {
        return nullptr; // a sheet shown outside the application's views
    }
}

// Adds up sizes in bytes. A path that is missing or is not a file adds 0 instead of spoiling the
// sum: files of 300 and 200 bytes and a deleted one give 500.
qint64 totalOf(const QStringList& files)
{
    qint64 total = 0;
    for (const QString& file : files) {
        const QFileInfo info(file);
        total += info.isFile() ? info.size() : 0;
    }
    return total;
}

// A stadium-shaped follow-up button: 2 px border, icon 18, one-line label.
class NextChip : public QAbstractButton {
public:
    NextChip(const DoneSheet::Next& next, QWidget* parent = nullptr) : QAbstractButton(parent), _icon(next.icon)
    {
        setText(next.label);
        setAccessibleName(next.label);
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("done-next"));
    }
    QSize sizeHint() const override
    {
        const TextStyle style = kit::bodyStyle(this);
        // Has to stay in step with paintEvent, which takes 60 px off the width for icon and
        // margins. A label 100 px wide asks for 178, which leaves it a text box of 118.
        return {int(std::ceil(kit::textWidth(style, text()))) + 18 + 8 + 52, 48};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrvelColors& colors = kit::colorsFor(this);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        kit::paintBox(p, box, box.height() / 2, underMouse() ? colors.surfaceMuted : colors.surface, colors.ink,
                      kit::borderWidth(this, 2));
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The row is mirrored by hand for right-to-left. At a width of 178 the icon moves from 18
        // to 142 and the text box from 44..162 to 16..134, so the gap between them stays 8.
        const double iconX = rtl ? width() - 18 - 18 : 18;
        paintKitIcon(p, _icon, QRectF(iconX, (height() - 18) / 2.0, 18, 18), colors.ink, rtl);
        const QRectF textBox = rtl ? QRectF(16, 0, width() - 60, height()) : QRectF(44, 0, width() - 60, height());
        kit::drawText(p, textBox, text(), kit::bodyStyle(this), Qt::AlignLeading | Qt::AlignVCenter);
    }
    // paintEvent picks the fill from underMouse(), so entering and leaving must both ask for a
    // repaint, or the hover colour would lag behind the pointer.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    KitIcon _icon;
};

// The folder mark of a result of several files.
class FolderMark : public QWidget {
public:
    // The same 48 that rebuild() passes to FileThumb, so that the header keeps its proportions for
    // one file and for several.
    FolderMark() { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(p, KitIcon::folder, QRectF(4, 4, 40, 40), kit::colorsFor(this).inkSoft);
    }
};

class CheckMark : public QWidget {
public:
    CheckMark() { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(p, KitIcon::checkCircle, QRectF(0, 0, 16, 16), kit::colorsFor(this).success);
    }
};

// The button is returned without a parent: the caller has to add it to a layout or row, which then
// takes it over. KitIcon::none gives a button with text alone.
QPushButton* button(const QString& label, const char* kind, const QString& key, KitIcon icon, const QColor& ink)
{
    // Labels wrap to two lines: long translations stay whole in a narrow sheet.
    auto* b = new TwoLineButton(label);
    b->setObjectName(key);
    b->setProperty("orvelButton", QString::fromLatin1(kind));
    b->setCursor(Qt::PointingHandCursor);
    if (icon != KitIcon::none) {
        b->setIcon(flowIcon(icon, ink));
    }
    b->setMinimumHeight(40);
    return b;
}

// Zips the files, then hands the archive to the saveToDevice hook. The parameters are values
// because the coroutine outlives the click that started it, and context is tested after the zip
// since the sheet may have closed meanwhile. zipper is a plain pointer, so the service must stay
// alive until the zip is done.
QCoro::Task<void> zipAndSave(QPointer<QWidget> context, ZipService* zipper, QStringList files, QString name)
{
    std::exception_ptr error;
    try {
        JobTask<QString> zipping = zipper->zip(std::move(files), std::move(name));
        const QString archive = co_await std::move(zipping);
        if (context && FileActionHooks::of(context).saveToDevice) {
            QCoro::Task<void> saving = FileActionHooks::of(context).saveToDevice(context, archive);
            co_await std::move(saving);
        }
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the exception is kept here and the
        // dialog is awaited after the block. With the sheet gone, no dialog is shown.
        error = std::current_exception();
    }
    if (error && context) {
        QCoro::Task<void> dialog = showErrorDialog(context, error);
        co_await std::move(dialog);
    }
}

// Runs the showMoveToFolder hook on the files and passes the list it returns to apply. Without a
// hook, with an empty optional, or once the sheet is gone, apply is not called and the sheet keeps
// its paths.
QCoro::Task<void> moveFiles(QPointer<DoneSheet> sheet, QStringList files, std::function<void(QStringList)> apply)
{
    auto& hook = FileActionHooks::of(sheet).showMoveToFolder;
    if (!hook) {
        co_return;
    }
    QCoro::Task<std::optional<QStringList>> moving = hook(sheet.data(), std::move(files));
    const std::optional<QStringList> moved = co_await std::move(moving);
    if (moved && sheet) {
        apply(*moved);
    }
}

} // namespace

// _files is copied from _request and not from the parameter, which has been moved from by then.
// This relies on _request being declared before _files.
DoneSheet::DoneSheet(DoneRequest request, DoneSheetOptions options, QWidget* parent)
    : QWidget(parent), _request(std::move(request)), _options(std::move(options)), _files(_request.outputs)
{
    setObjectName(QStringLiteral("DoneSheet"));
    // rebuild() adds its body to _layout, so the layout must exist first. The size line stays
    // blank until the read started after it has finished.
    _layout = kit::column(this, {});
    rebuild();
    readSizesLater();
    // The run counter, once per result, after the first frame.
    QTimer::singleShot(0, this, [this] {
        if (_counted) {
            return;
        }
        _counted = true;
        if (AppServices* services = servicesOf(this)) {
            unawaited(GrowthPrompts::onToolSuccess(services->preferences()), QStringLiteral("GrowthPrompts"));
        }
    });
}

void DoneSheet::setRequest(DoneRequest request)
{
    // Compared with the outputs the request came with, not with _files. After a move from a/x.pdf
    // to b/x.pdf, a repeated request for a/x.pdf is still the same result, so the moved path and
    // the sizes already read are kept. The test must come before _request is overwritten.
    const bool same = request.outputs == _request.outputs;
    _request = std::move(request);
    if (same) {
        rebuild();
        return;
    }
    _files = _request.outputs;
    // Dropped before rebuild(), so that the old sizes do not stand beside the new files while the
    // next read runs.
    _sizes.reset();
    rebuild();
    readSizesLater();
}

// Runs on a worker thread, so it works from its arguments and touches no member. before is set for
// exactly one input and otherwise stays empty, which tells sizeLine() that there is nothing to
// compare with.
DoneSheet::Sizes DoneSheet::readSizes(const QStringList& inputs, const QStringList& outputs)
{
    Sizes sizes;
    if (inputs.size() == 1) {
        sizes.before = totalOf(inputs);
    }
    sizes.after = totalOf(outputs);
    return sizes;
}

void DoneSheet::readSizesLater()
{
    // Numbers the reads so that a late one cannot overwrite a newer one. If read 1 ends after
    // setRequest() has started read 2, its number differs from _reading and its result is dropped.
    const int reading = ++_reading;
    auto* watcher = new QFutureWatcher<Sizes>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading] {
        watcher->deleteLater();
        if (reading != _reading) {
            return; // outputs changed meanwhile
        }
        _sizes = watcher->result();
        showSizes();
        emit sizesRead();
    });
    // The worker gets copies of both lists, so it does not depend on the sheet. The watcher is the
    // sheet's child: closing the sheet midway drops the result, and the worker finishes on its own
    // data. The future is set after connecting, so that a quick finish is not missed.
    watcher->setFuture(QtConcurrent::run(&DoneSheet::readSizes, _options.inputs, _files));
}

// Shows a change where there is one: 2000 bytes before and one output of 500 give both sizes with
// an arrow, while an equal size, several outputs or an empty before give the output total alone.
// The arrow is turned for right-to-left locales, so that it still points from the old size to the
// new.
QString DoneSheet::sizeLine(const Sizes& sizes, int outputCount, const QString& localeCode)
{
    const QString after = l10n::isolateIn(localeCode, formatBytes(sizes.after));
    if (sizes.before && outputCount == 1 && sizes.after != *sizes.before) {
        const QString arrow = l10n::isRightToLeftLocale(localeCode) ? QStringLiteral(" ← ") : QStringLiteral(" → ");
        return l10n::isolateIn(localeCode, formatBytes(*sizes.before)) + arrow + after;
    }
    return after;
}

// Gives a single space until the sizes are read, and also when the tool's message already contains
// the formatted output size, so that the figure is not shown twice.
QString DoneSheet::sizeText() const
{
    if (!_sizes || (_request.message && _request.message->contains(formatBytes(_sizes->after)))) {
        return QStringLiteral(" ");
    }
    return sizeLine(*_sizes, int(_files.size()), catalogueOf(this)->localeCode());
}

// Changes the text of the present label without a rebuild(), so an open menu or the focus inside
// the body survives the end of the read.
void DoneSheet::showSizes()
{
    if (_sizeLabel) {
        _sizeLabel->setText(sizeText());
    }
}

// Steps are offered when all files are of one kind; a PDF together with an image gives none. One
// PDF made by compressPdf gets merge, sign and protect. Two PDFs get merge, or nothing if mergePdf
// made them.
QList<DoneSheet::Next> DoneSheet::nextsFor(const QStringList& files, std::optional<ToolId> tool)
{
    QList<Next> nexts;
    if (files.isEmpty()) {
        return nexts;
    }
    const FileKind kind = fileKindOf(files.first());
    for (const QString& f : files) {
        if (fileKindOf(f) != kind) {
            return nexts;
        }
    }
    const auto catalogue = currentL10n();
    const AppLocalizations& l10n = *catalogue;
    const bool one = files.size() == 1;
    auto offer = [&](const QString& label, KitIcon icon, std::optional<ToolId> id) {
        // Leaves out the tool that made this result. The first test keeps a step without an id
        // even when tool is empty too: two empty optionals compare equal, so the second test alone
        // would drop it.
        if (!id || id != tool) {
            nexts.append(Next{label, icon, id});
        }
    };
    switch (kind) {
    case FileKind::pdf:
        if (one) {
            offer(l10n.appBenchCompress(), KitIcon::zip, ToolId::compressPdf);
            offer(l10n.appBenchMerge(), KitIcon::add, ToolId::mergePdf);
            offer(l10n.appSign(), KitIcon::pen, ToolId::signPdf);
            offer(l10n.appBenchProtect(), KitIcon::lock, ToolId::protectPdf);
        } else {
            offer(l10n.appBenchMerge(), KitIcon::add, ToolId::mergePdf);
        }
        break;
    case FileKind::image:
        offer(l10n.uiNextMakePdf(), KitIcon::pdf, ToolId::imagesToPdf);
        if (one) {
            offer(l10n.appBenchCompress(), KitIcon::zip, ToolId::compressImage);
            offer(l10n.appBenchConvert(), KitIcon::swap, ToolId::imageConverter);
        }
        break;
    case FileKind::office:
        if (one) {
            offer(l10n.uiNextView(), KitIcon::eye, std::nullopt);
            const QString ext = fileExtensionOf(files.first());
            // fileExtensionOf lower-cases; the table asks for lower-case names.
            const bool lower = files.first().endsWith(ext);
            // endsWith() is case-sensitive, so Report.DOCX yields the extension .docx but a false
            // lower, and gets the view step alone.
            if (lower && ext == QLatin1String(".docx")) {
                offer(l10n.appBenchToPdf(), KitIcon::pdf, ToolId::wordToPdf);
            } else if (lower && ext == QLatin1String(".xlsx")) {
                offer(l10n.appBenchToPdf(), KitIcon::pdf, ToolId::excelToPdf);
            } else if (lower && ext == QLatin1String(".pptx")) {
                offer(l10n.appBenchToPdf(), KitIcon::pdf, ToolId::powerpointToPdf);
            }
        }
        break;
    case FileKind::archive:
    case FileKind::other: break;
    }
    return nexts;
}

// Narrows the list to what this sheet can open: nothing when the request turns follow-ups off, and
// no tool that lacks a screen. A step without a tool passes the filter, as it opens the file
// itself.
QList<DoneSheet::Next> DoneSheet::nexts() const
{
    if (!_request.nextTools) {
        return {};
    }
    QList<Next> steps = nextsFor(_files, _options.toolId);
    steps.removeIf([](const Next& step) { return step.tool && !hasToolScreen(*step.tool); });
    return steps;
}

// Builds the body afresh from _request, _files and _options instead of patching it, so a change to
// one of these shows after a call. Handlers made here read _files when they fire and not when they
// are connected.
void DoneSheet::rebuild()
{
    if (_body) {
        _layout->removeWidget(_body);
        // Deletion is deferred because a rebuild can follow from an action of a widget in the old
        // body. _sizeLabel belongs to that body and is cleared with it, so that showSizes() does
        // not write to a label on its way out.
        _body->deleteLater();
        _body = nullptr;
        _sizeLabel = nullptr;
    }
    const auto catalogue = catalogueOf(this);
    const AppLocalizations& l10n = *catalogue;
    const OrvelColors& colors = kit::colorsFor(this);

    // Parented at once: the kit's styles read the theme of the window.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("done-content"));
    auto* column = kit::column(content, {16, 16, 16, 16}, 12);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    column->addLayout(header);
    if (single()) {
        header->addWidget(new FileThumb(_files.first(), 48), 0, Qt::AlignTop);
    } else {
        header->addWidget(new FolderMark, 0, Qt::AlignTop);
    }
    auto* facts = new QVBoxLayout;
    facts->setSpacing(2);
    header->addLayout(facts, 1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    facts->addLayout(titleRow);
    titleRow->addWidget(new CheckMark);
    const QString title = kit::upperCased(this, _request.title ? *_request.title : l10n.signInPersonDone());
    auto* titleLabel = new KitLabel(title, [](const QWidget* w) {
        MonoStyleOptions o;
        o.size = 11;
        o.weight = 700;
        o.color = kit::colorsFor(w).success;
        return monoStyle(w, o);
    });
    titleLabel->setObjectName(QStringLiteral("done-title"));
    titleRow->addWidget(titleLabel, 1);
    // A single result shows its file name, isolated for the locale's text direction; several show
    // their count, since no one name stands for them all.
    auto* name = new KitLabel(single() ? l10n::isolateIn(l10n.localeCode(), pathBaseName(_files.first()))
                                       : l10n.uiResultFilesCount(int(_files.size())),
                              [](const QWidget* w) { return kit::titleStyle(w); });
    name->setObjectName(QStringLiteral("done-name"));
    if (single()) {
        // A long name keeps its start and its extension; the whole name is a hover away.
        name->setElideMode(Qt::ElideMiddle);
        kit::setToolTipText(name, pathBaseName(_files.first()));
    }
    facts->addWidget(name);
    _sizeLabel = new KitLabel(sizeText(), [](const QWidget* w) {
        MonoStyleOptions o;
        o.size = 12;
        return monoStyle(w, o);
    });
    _sizeLabel->setObjectName(QStringLiteral("done-size"));
    facts->addWidget(_sizeLabel);
    if (_request.message) {
        // Room for a message of two lines even where each of them wraps once.
        auto* message = new KitLabel(*_request.message, kit::smallStyle, 4);
        message->setObjectName(QStringLiteral("done-message"));
        facts->addWidget(message);
    }
    facts->addWidget(new ConversionHeadsUp(_request.warnings));
    if (_options.onDismiss) {
        auto* dismiss = new QToolButton;
        dismiss->setObjectName(QStringLiteral("done-dismiss"));
        kit::setToolTipText(dismiss, l10n.uiResultBackToOptions());
        dismiss->setAutoRaise(true);
        // The chevron points down: the back chevron turned a quarter.
        QPixmap turned = flowIcon(KitIcon::chevronBack, colors.inkSoft).pixmap(18).transformed(QTransform().rotate(-90));
        dismiss->setIcon(QIcon(turned));
        // The callback may end this sheet. The one DoneScope sets hides it and calls
        // deleteLater(), so the button is still alive when its click signal returns.
        connect(dismiss, &QToolButton::clicked, this, [this] {
            if (_options.onDismiss) {
                _options.onDismiss();
            }
        });
        header->addWidget(dismiss, 0, Qt::AlignTop);
    }

    // Primary action.
    QPushButton* primary =
        single() ? button(l10n.appOpen(), "filled", QStringLiteral("done-open"), KitIcon::eye, colors.onAccent)
                 : button(l10n.uiResultViewFiles(), "filled", QStringLiteral("done-open"), KitIcon::folder,
                          colors.onAccent);
    connect(primary, &QPushButton::clicked, this, [this] { single() ? openFirst() : showFiles(); });
    column->addWidget(primary);

    // Share, save, more: each as wide as its label on one line, the row
    // filled; a label too long for what is left moves to the next line.
    auto* row = new WrapRow(8, 8, content);
    row->setObjectName(QStringLiteral("done-actions"));
    column->addWidget(row);
    QPushButton* shareButton = button(single() ? l10n.signRouteShare() : l10n.uiShareAll(), "plain",
                                      QStringLiteral("done-share"), KitIcon::upload, colors.ink);
    connect(shareButton, &QPushButton::clicked, this, &DoneSheet::share);
    QPushButton* saveButton =
        single() ? button(l10n.uiActionSaveToDevice(), "plain", QStringLiteral("done-save"), KitIcon::device,
                          colors.ink)
                 : button(l10n.uiSaveZip(), "plain", QStringLiteral("done-save"), KitIcon::zip, colors.ink);
    connect(saveButton, &QPushButton::clicked, this, &DoneSheet::save);
    auto* more = new QToolButton;
    more->setObjectName(QStringLiteral("done-overflow"));
    kit::setToolTipText(more, l10n.appMore());
    more->setText(QStringLiteral("…"));
    more->setPopupMode(QToolButton::InstantPopup);
    // The "…" says there is a menu; the arrow beside it would only squeeze it.
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    more->setMinimumSize(40, 40);
    auto* menu = new QMenu(more);
    // Moving takes the whole list, so it is offered for one file and for several. The entries
    // added below call hooks with one path and therefore appear for a single file.
    QAction* moveAction = menu->addAction(kit::asWritten(l10n.uiActionMoveToFolder()));
    moveAction->setObjectName(QStringLiteral("move"));
    connect(moveAction, &QAction::triggered, this, &DoneSheet::move);
    if (single()) {
        QAction* cloud =
            menu->addAction(flowIcon(KitIcon::cloud, colors.ink), kit::asWritten(l10n.uiActionSaveToCloud()));
        cloud->setObjectName(QStringLiteral("done-cloud"));
        connect(cloud, &QAction::triggered, this, [this] {
            runFileAction(FileActionHooks::of(this).saveToCloud, this, _files.first());
        });
        QAction* actions = menu->addAction(kit::asWritten(l10n.appMore()));
        actions->setObjectName(QStringLiteral("more"));
        connect(actions, &QAction::triggered, this, [this] {
            runFileAction(FileActionHooks::of(this).showFileActions, this, _files.first());
        });
    }
    more->setMenu(menu);
    // Share and save get a stretch of 1 to take the spare width of the row, while the overflow
    // button keeps the default of 0.
    for (QPushButton* wide : {shareButton, saveButton}) {
        QSizePolicy policy = wide->sizePolicy();
        policy.setHorizontalStretch(1);
        wide->setSizePolicy(policy);
    }
    row->addWidget(shareButton);
    row->addWidget(saveButton);
    row->addWidget(more);

    // Next steps and "Do another".
    const QList<Next> steps = nexts();
    // Matches the two branches of another(): with neither a callback nor a tool id the button
    // would do nothing, so it is left out.
    const bool canAgain = _options.toolId.has_value() || bool(_request.onAnother);
    if (!steps.isEmpty() || canAgain) {
        auto* nextRow = new QHBoxLayout;
        column->addLayout(nextRow);
        if (!steps.isEmpty()) {
            nextRow->addWidget(new MonoLabel(l10n.uiNext()));
        }
        // Added even when there is no label before it, so that the button stays at the trailing
        // edge.
        nextRow->addStretch(1);
        if (canAgain) {
            QPushButton* again = button(l10n.uiDoAnother(), "text", QStringLiteral("done-another"), KitIcon::refresh, colors.accent);
            connect(again, &QPushButton::clicked, this, &DoneSheet::another);
            nextRow->addWidget(again);
        }
    }
    if (!steps.isEmpty()) {
        auto* chips = new WrapRow(8, 12, content);
        chips->setObjectName(QStringLiteral("done-nexts"));
        for (const Next& step : steps) {
            auto* chip = new NextChip(step);
            // step is captured by value because steps ends with this function, while _files is
            // read at the click and so holds the paths after a move. A step without a tool opens
            // the first file; the others hand that file and the full list to openTool.
            connect(chip, &QAbstractButton::clicked, this, [this, step] {
                if (!step.tool) {
                    openFirst();
                    return;
                }
                unawaited(openTool(this, *step.tool, _files.first(), _files), QStringLiteral("next tool"));
            });
            chips->addWidget(chip);
        }
        column->addWidget(chips);
    }

    // Where a single file went.
    if (single()) {
        AppServices* services = servicesOf(this);
        const QString folder = services ? services->storage()->folderOf(_files.first()) : QString();
        // The general text stands unless the storage service reports a user folder. The folder is
        // then named by the folderLabel hook if one is set, else by Folders::userName.
        QString where = l10n.uiSavedInFiles();
        if (Folders::isUser(folder)) {
            const auto& label = FileActionHooks::of(this).folderLabel;
            where = l10n.uiSavedInFolder(label ? label(folder) : Folders::userName(folder));
        }
        auto* location = new KitLabel(where, kit::smallStyle);
        location->setObjectName(QStringLiteral("done-location"));
        column->addWidget(location);
    }
    column->addStretch(1);

    if (_options.compact) {
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(content);
        scroll->viewport()->setAutoFillBackground(false);
        // Limits the compact form to half the window, but not below 160: a window of 900 gives
        // 450, one of 250 gives 160. The minimum is the content's own height up to that limit.
        // With a limit of 450, content of 300 asks for 300 and needs no scrolling, while content
        // of 700 gets 450 and scrolls.
        const int half = window() ? window()->height() / 2 : 400;
        scroll->setMaximumHeight(std::max(160, half));
        scroll->setMinimumHeight(std::min(content->sizeHint().height(), std::max(160, half)));
        _body = scroll;
    } else {
        _body = content;
    }
    _layout->addWidget(_body);
    update();
}

void DoneSheet::paintEvent(QPaintEvent*)
{
    // The compact form has no card of its own; the border and fill below belong to the sheet
    // inside scrolling content.
    if (_options.compact) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const OrvelColors& colors = kit::colorsFor(this);
    // The half-pixel inset centres the 1 px border on the outermost pixels, which keeps it sharp
    // and inside the widget.
    kit::paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kit::radius(this, 20), colors.surface,
                  colors.success, 1);
}

// Serves both the main button of a single result and the view step. The test is needed because
// first() must not be called on an empty list.
void DoneSheet::openFirst()
{
    if (!_files.isEmpty()) {
        runFileAction(FileActionHooks::of(this).openFile, this, _files.first());
    }
}

// Pushes a list of the files as they are at this moment. The paths are copied into the handlers,
// so a later move in the sheet does not alter a list that is already open. Without a navigator
// nothing happens.
void DoneSheet::showFiles()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        return;
    }
    // Made without a parent, so it has no window to take a theme from yet; the colours and the
    // catalogue below are therefore read from the sheet.
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("done-files"));
    list->setAutoFillBackground(true);
    QPalette pal = list->palette();
    pal.setColor(QPalette::Window, kit::colorsFor(this).surface);
    list->setPalette(pal);
    auto* v = kit::column(list, {16, 8, 16, 16}, 8);
    auto* handle = new QWidget;
    handle->setFixedSize(40, 4);
    handle->setAutoFillBackground(true);
    QPalette hp = handle->palette();
    hp.setColor(QPalette::Window, kit::colorsFor(this).hairline);
    handle->setPalette(hp);
    v->addWidget(handle, 0, Qt::AlignHCenter);
    const auto catalogue = catalogueOf(this);
    for (const QString& file : _files) {
        // The actions run in the context of the list, which is what the user sees then, and not of
        // the sheet beneath it. The pointer turns null once the list is deleted.
        QPointer<QWidget> context = list;
        auto* more = new QToolButton;
        more->setText(QStringLiteral("…"));
        kit::setToolTipText(more, catalogue->appMore());
        connect(more, &QToolButton::clicked, list,
                [context, file] { runFileAction(FileActionHooks::of(context).showFileActions, context, file); });
        v->addWidget(new FileTile(file, [context, file] { runFileAction(FileActionHooks::of(context).openFile, context, file); },
                                  more));
    }
    v->addStretch(1);
    navigator->push(new Route(QStringLiteral("/done/files"), list, RouteKind::sheet));
}

// Hands the whole list to the hook in one call, for one file as for several. Without a hook the
// click has no effect.
void DoneSheet::share()
{
    if (auto& hook = FileActionHooks::of(this).shareFile) {
        unawaited(hook(this, _files), QStringLiteral("share"));
    }
}

void DoneSheet::save()
{
    if (single()) {
        runFileAction(FileActionHooks::of(this).saveToDevice, this, _files.first());
    } else {
        saveZip();
    }
}

// Does nothing in a sheet without application services, as the zipper comes from them. The
// coroutine gets its own copy of the paths, so a later change to _files does not reach a ZIP in
// progress.
void DoneSheet::saveZip()
{
    AppServices* services = servicesOf(this);
    if (!services) {
        return;
    }
    unawaited(zipAndSave(this, services->zipper(), _files, _request.zipName.value_or(QStringLiteral("orvel-files"))),
              QStringLiteral("zip save"));
}

void DoneSheet::move()
{
    // The move may end after the sheet has closed, hence the guarded pointer. _request.outputs is
    // left alone on purpose: key() stays the same, so DoneScope goes on treating the sheet as the
    // same result.
    QPointer<DoneSheet> self(this);
    unawaited(moveFiles(self, _files,
                        [self](QStringList moved) {
                            if (self) {
                                self->_files = std::move(moved);
                                self->rebuild(); // the sizes stay as they were
                            }
                        }),
              QStringLiteral("move"));
}

// The request's callback wins over restarting the tool, so a caller can replace the restart by
// setting onAnother.
void DoneSheet::another()
{
    if (_request.onAnother) {
        _request.onAnother();
    } else if (_options.toolId) {
        restartTool(this, *_options.toolId);
    }
}

} // namespace orvel
