/*
 * Lets the user choose two PDFs, runs a word comparison on them and draws the outcome as coloured
 * rich text. Choosing a file goes through setFile, which stores it and calls rebuild; run copies
 * both paths into a background job and keeps the returned diff, an optional note and the view
 * choice in members. rebuild is the one place that lays the screen out from those members, so a
 * change to them shows only after it has run. The static functions turn a diff into HTML and
 * counts without touching the screen.
 */
#include "screens/pdf/compare_pdfs_screen.h"

#include "core/async_tasks.h"
#include "l10n/app_localizations.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "scope/tool_input.h"
#include "services/jobs/job_context.h"
#include "services/pdf/compare_pdfs_runners.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/path_base_name.h"
#include "ui/kit/app_card.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/mono_label.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/primary_button.h"
#include "ui/kit/segment_track.h"
#include "ui/scaffold/file_slot.h"
#include "ui/scaffold/refuse_wrong_kind.h"
#include "ui/scaffold/tool_scaffold.h"
#include "ui/theme/theme_scope.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace orvel {

namespace {

// Writes the colour as a style sheet rgba() term, its alpha given in place of the colour's own and
// with two decimals, so 0.5 becomes 0.50.
QString compareRgba(QColor color, double alpha)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha, 0, 'f', 2);
}

// One span as rich text, followed by one space.
QString compareSpanHtml(const DiffSpan& span, QColor removed, QColor added)
{
    // The words come from a document, so they are escaped before they join the markup; a "<" in a
    // PDF would otherwise be read as a tag.
    const QString text = span.text.toHtmlEscaped();
    switch (span.kind) {
    case DiffKind::removed:
        // Both values go into a single arg call, which fills the places in one pass. With chained
        // calls, a "%2" inside the document's text could be taken for a placeholder.
        return QStringLiteral("<span style=\"background-color:%1;text-decoration:line-through;\">%2</span> ")
            .arg(compareRgba(removed, 0.24), text);
    case DiffKind::added:
        return QStringLiteral("<span style=\"background-color:%1;font-weight:600;\">%2</span> ")
            .arg(compareRgba(added, 0.28), text);
    case DiffKind::same:
        break;
    }
    return text + QLatin1Char(' ');
}

// Empty parts are kept, so joining the words with spaces gives back the same text. Two spaces in a
// row therefore yield an empty word, which counts towards contextWords.
QStringList compareWords(const QString& text)
{
    return text.split(QLatin1Char(' '));
}

// The maximal runs of spans that are not the same, as index ranges.
QList<std::pair<int, int>> compareRuns(const TextDiff& diff)
{
    // Neighbouring removed and added spans fall into one run, so a replaced word counts as one
    // change. The kinds same, removed, added, same, added give the runs (1,2) and (4,4), both ends
    // inclusive.
    QList<std::pair<int, int>> runs;
    const QList<DiffSpan>& spans = diff.spans;
    for (int i = 0; i < spans.size();) {
        if (spans[i].kind == DiffKind::same) {
            ++i;
            continue;
        }
        int j = i;
        while (j + 1 < spans.size() && spans[j + 1].kind != DiffKind::same) {
            ++j;
        }
        runs.append({i, j});
        // Span j + 1 is either the end or a same span, so the scan can go on from there and the
        // runs never overlap.
        i = j + 1;
    }
    return runs;
}

} // namespace

// The base is constructed before the members, so a file handed to the screen is ready to be taken
// as the original.
ComparePdfsScreen::ComparePdfsScreen(ToolInput* input, QWidget* parent)
    : PdfPagesToolState(input, parent, Handed::keep), _original(handedFile())
{
}

ComparePdfsScreen::~ComparePdfsScreen() = default;

// Drops only the result; both chosen files stay, and the widgets are left as they are until the
// next rebuild.
void ComparePdfsScreen::clearResult()
{
    _diff.reset();
    _note.reset();
}

QString ComparePdfsScreen::chooseLabel() const
{
    return l10nOf(this).pdfCompareChooseOriginal();
}

QCoro::Task<void> ComparePdfsScreen::open(QString file)
{
    return take(true, std::move(file));
}

// A coroutine only because an Opener must return a task; the work is done without suspending. The
// file comes by value, so the coroutine owns its copy.
QCoro::Task<void> ComparePdfsScreen::take(bool original, QString file)
{
    setFile(original, std::move(file));
    co_return;
}

// Counts all runs, without the maxHunks limit. For 250 changes hunksHtml returns 200 entries while
// this gives 250, and buildResult uses the difference to tell the user that the list is cut.
int ComparePdfsScreen::hunkCount(const TextDiff& diff)
{
    return int(compareRuns(diff).size());
}

QStringList ComparePdfsScreen::hunksHtml(const TextDiff& diff, QColor removed, QColor added)
{
    QStringList hunks;
    const QList<DiffSpan>& spans = diff.spans;
    for (const auto& [i, j] : compareRuns(diff)) {
        if (hunks.size() >= maxHunks) {
            break;
        }
        QString html;
        // A run that starts at span 0 has no text before it. Otherwise span i - 1 is a same span,
        // because runs are maximal, so its words are unchanged context.
        if (i > 0) {
            // The context before a change keeps its last words, those nearest the change: of 12
            // words the first 4 are dropped and "… " marks the cut. With 8 or fewer the text stays
            // whole.
            const QStringList words = compareWords(spans[i - 1].text);
            const QString shown = words.size() <= contextWords
                                      ? words.join(QLatin1Char(' '))
                                      : QStringLiteral("… ") + words.mid(words.size() - contextWords).join(QLatin1Char(' '));
            // Context does not pass through compareSpanHtml, so it has to be escaped here.
            html += shown.toHtmlEscaped() + QLatin1Char(' ');
        }
        for (int k = i; k <= j; ++k) {
            html += compareSpanHtml(spans[k], removed, added);
        }
        if (j + 1 < spans.size()) {
            // After the change the nearest words are the first ones, so the cut and its mark are
            // at the end. The same span between two runs can serve both, as the context after one
            // and before the next.
            const QStringList words = compareWords(spans[j + 1].text);
            const QString shown = words.size() <= contextWords
                                      ? words.join(QLatin1Char(' '))
                                      : words.mid(0, contextWords).join(QLatin1Char(' ')) + QStringLiteral(" …");
            html += shown.toHtmlEscaped();
        }
        hunks << html;
    }
    return hunks;
}

QString ComparePdfsScreen::wholeHtml(const TextDiff& diff, QColor removed, QColor added)
{
    QString html;
    // The budget is checked before a span is added, and a span is never split, so the text can run
    // past it: spans of 39,999 and 500 characters are both shown, 40,499 in all. It counts the
    // document's characters, not the tags or the escaping.
    qsizetype budget = wholeTextBudget;
    for (const DiffSpan& span : diff.spans) {
        if (budget <= 0) {
            break;
        }
        html += compareSpanHtml(span, removed, added);
        budget -= span.text.size();
    }
    return html;
}

void ComparePdfsScreen::setFile(bool original, QString file)
{
    // While a comparison runs the files cannot change, so the slots keep showing the pair that is
    // being compared.
    if (busyState().busy()) {
        return;
    }
    busyState().edited([&] { (original ? _original : _newVersion) = file; });
    rebuild();
}

// Binds one of the two slots to take, so that dropping or picking a file reaches setFile with the
// right side.
PdfPagesToolState::Opener ComparePdfsScreen::openerFor(bool original)
{
    return [this, original](QString file) { return take(original, std::move(file)); };
}

QCoro::Task<void> ComparePdfsScreen::pick(bool original)
{
    const AppLocalizations& l10n = l10nOf(this);
    return pickWith(openerFor(original), original ? l10n.pdfCompareChooseOriginal() : l10n.pdfCompareChooseNew());
}

void ComparePdfsScreen::setShowWhole(bool whole)
{
    // Without a result there is nothing to switch, and choosing the view already shown would only
    // rebuild the screen for nothing.
    if (whole == _showWhole || !_diff) {
        return;
    }
    _showWhole = whole;
    rebuild();
}

QCoro::Task<void> ComparePdfsScreen::run()
{
    // Tested here as well as in the button's setup, since run is public and can be called
    // directly.
    if (!_original || !_newVersion || busyState().busy()) {
        co_return;
    }
    QPointer<ComparePdfsScreen> self(this);
    PdfService* pdf = AppScope::of(this).pdf();
    const QString original = *_original;
    const QString newVersion = *_newVersion;
    // The old result goes before the job starts, so the screen does not show a difference that
    // belongs to an earlier pair.
    busyState().setState([&] {
        _diff.reset();
        _note.reset();
        rebuild();
    });
    ComparePdfsRequest request;
    request.original = original;
    request.newVersion = newVersion;
    // The job gets the service pointer and its own copy of the request, so it reads nothing from
    // the screen while it works.
    std::function<JobTask<ComparePdfsResult>(JobContext)> start = [pdf, request](JobContext job) {
        return runComparePdfs(pdf, request, std::move(job));
    };
    std::function<void(ComparePdfsResult)> keep = [self, original, newVersion](ComparePdfsResult compared) {
        // A note is made only if at least one file gave no text. If both did, it says so; if one
        // did, it names that file by its base name. The diff is kept in either case and shown
        // along with the note.
        std::optional<QString> note;
        if (compared.originalEmpty || compared.newEmpty) {
            const AppLocalizations& l10n = l10nOf(self);
            note = compared.originalEmpty && compared.newEmpty
                ? l10n.pdfCompareNeitherReadable()
                : l10n.pdfCompareOneReadable(pathBaseName(compared.originalEmpty ? original : newVersion));
        }
        self->_diff = std::move(compared.diff);
        self->_note = note;
        // Each new result opens in the changes view, whatever was chosen for the last one.
        self->_showWhole = false;
        self->rebuild();
    };
    QCoro::Task<bool> running = busyState().runKeeping(std::move(start), std::move(keep));
    co_await std::move(running);
}

// Needs a result: _diff is dereferenced unchecked, and rebuild calls this only when it is set. The
// returned block has no parent yet and is handed over through the scaffold's children.
QWidget* ComparePdfsScreen::buildResult()
{
    const AppLocalizations& l10n = l10nOf(this);
    const OrvelColors& colors = OrvelThemeContext::colors(this);
    const TextDiff& diff = *_diff;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("compareResult"));
    auto* column = kit::column(block, {}, 12);

    auto* summary = new QWidget;
    auto* v = kit::column(summary, {}, 8);
    auto* head = new QHBoxLayout;
    auto* mark = new PlainLabel(diff.identical() ? QStringLiteral("✓") : QStringLiteral("≠"));
    mark->setStyleSheet(QStringLiteral("color:%1;font-weight:700;font-size:18px;")
                            .arg((diff.identical() ? colors.success : colors.typeOrange).name()));
    head->addWidget(mark);
    auto* title = new KitLabel(diff.identical() ? l10n.pdfCompareNoDiff() : l10n.pdfCompareChanges(diff.changes()),
                               [](const QWidget* w) { return kit::titleStyle(w); });
    title->setObjectName(QStringLiteral("compareHeadline"));
    head->addWidget(title, 1);
    v->addLayout(head);
    if (!diff.identical()) {
        auto* words = new KitLabel(l10n.pdfCompareWords(diff.addedWords(), diff.removedWords()), kit::bodyStyle);
        words->setObjectName(QStringLiteral("compareWords"));
        v->addWidget(words);
    }
    if (_note) {
        auto* note = new KitLabel(*_note, kit::smallStyle, 4);
        note->setObjectName(QStringLiteral("compareNote"));
        v->addWidget(note);
    }
    auto* legend = new QHBoxLayout;
    // These are the same two colours that the hunks and the whole text are marked with below;
    // change them together, or the legend no longer matches.
    for (const auto& [color, label] : {std::pair{colors.danger, l10n.pdfCompareRemoved()},
                                       std::pair{colors.success, l10n.pdfCompareAdded()}}) {
        auto* swatch = new PlainLabel;
        swatch->setFixedSize(12, 12);
        swatch->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(compareRgba(color, 0.5)));
        legend->addWidget(swatch);
        legend->addWidget(new KitLabel(label, kit::smallStyle));
        legend->addSpacing(12);
    }
    legend->addStretch();
    v->addLayout(legend);
    column->addWidget(new AppCard(summary));

    if (!diff.identical()) {
        QPointer<ComparePdfsScreen> self(this);
        auto* view = new ChoiceSegments(_showWhole, {{false, l10n.pdfCompareChangesOnly()}, {true, l10n.pdfCompareWholeText()}},
                                        [self](QVariant value) {
                                            // setShowWhole rebuilds the screen, replacing this
                                            // very switch, so the change waits for the event loop
                                            // until the switch's own handler has returned. The
                                            // guarded pointer covers a screen that is gone by
                                            // then.
                                            QTimer::singleShot(0, self, [self, whole = value.toBool()] {
                                                if (self) {
                                                    self->setShowWhole(whole);
                                                }
                                            });
                                        });
        view->setObjectName(QStringLiteral("compareView"));
        column->addWidget(view);
    }
    // Two identical texts get neither the switch nor, in the changes view, a text card: the
    // headline says it all.
    if (!diff.identical() || _showWhole) {
        auto* card = new QWidget;
        card->setObjectName(QStringLiteral("compareText"));
        auto* t = kit::column(card, {}, 10);
        const auto richText = [&](const QString& html) {
            // The document's words are escaped in the hunks (compareSpanHtml).
            QLabel* label = kit::markupLabel(html);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            label->setFont(kit::fontOf(kit::bodyStyle(this)));
            return label;
        };
        if (_showWhole) {
            t->addWidget(richText(wholeHtml(diff, colors.danger, colors.success)));
        } else {
            const QStringList hunks = hunksHtml(diff, colors.danger, colors.success);
            // Divider lines go between hunks only, so the first has none above it.
            for (int i = 0; i < hunks.size(); ++i) {
                if (i > 0) {
                    auto* line = new QFrame;
                    line->setFrameShape(QFrame::HLine);
                    line->setStyleSheet(QStringLiteral("color:%1;").arg(colors.divider.name()));
                    t->addWidget(line);
                }
                t->addWidget(richText(hunks[i]));
            }
            const int total = hunkCount(diff);
            if (total > maxHunks) {
                auto* more = new KitLabel(l10n.pdfCompareShowingFirst(total), kit::smallStyle);
                more->setObjectName(QStringLiteral("compareShowingFirst"));
                t->addWidget(more);
            }
        }
        column->addWidget(new AppCard(card));
    }
    return block;
}

void ComparePdfsScreen::rebuild()
{
    if (!frame().buildNow()) {
        return;
    }
    const AppLocalizations& l10n = l10nOf(this);
    const AppTool tool = AppTool::byId(ToolId::comparePdfs);
    // Read once, so that both slots and the button show the same state in this build.
    const bool busy = this->busy();
    QPointer<ComparePdfsScreen> self(this);
    takeDown();

    ToolScaffoldOptions o;
    o.title = tool.title(l10n);
    o.tool = tool;
    // The original comes first, giving the slots indexes 0 and 1; a result added after them
    // becomes child 2, which is what previewIndex then holds.
    for (const bool original : {true, false}) {
        auto* slotBox = new QWidget;
        auto* v = kit::column(slotBox, {}, 6);
        v->addWidget(new MonoLabel(kit::upperCased(this, original ? l10n.pdfCompareOriginal() : l10n.pdfCompareNewVersion())));
        const std::optional<QString>& file = original ? _original : _newVersion;
        FileSlotOptions slot;
        slot.files = file ? QStringList{*file} : QStringList{};
        slot.label = original ? l10n.pdfCompareChooseOriginal() : l10n.pdfCompareChooseNew();
        slot.enabled = !busy;
        FileSlot* fileSlot = makeFileSlot(slot, openerFor(original));
        fileSlot->setObjectName(original ? QStringLiteral("compareOriginal") : QStringLiteral("compareNewVersion"));
        v->addWidget(fileSlot);
        o.children << slotBox;
    }
    if (_diff) {
        // The result is what the user reads: wide, it takes the main area
        // and the two slots go beside it with the action.
        o.previewIndex = int(o.children.size());
        o.children << buildResult();
    }
    // Stays empty until both files are chosen, so the button has nothing to run before that.
    std::function<void()> action;
    if (_original && _newVersion) {
        action = [self] {
            if (self) {
                unawaited(self->run(), QStringLiteral("ComparePdfsScreen.run"));
            }
        };
    }
    mount(std::move(o), new PrimaryButton(l10n.pdfCompareAction(), action, KitIcon::swap, busy), std::nullopt);
}

} // namespace orvel
