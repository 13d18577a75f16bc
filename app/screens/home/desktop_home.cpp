/*
 * Builds the desktop home: a scrolling column with an open prompt and the recent files as grid or
 * list, beside a panel of quick actions and tasks. start() obtains the services, settles on a
 * lister and hooks up the change signals; load() lists files asynchronously into _recent, and
 * rebuild() makes both columns anew from _recent and _grid. The widgets keep copies of the texts
 * they draw, so new data, another mode or another language shows through a rebuild, not an update
 * in place. The task block also refills itself when the job manager changes. rebuild() does
 * nothing until start() has set _services.
 */
#include "screens/home/desktop_home.h"

#include "core/bind_task.h"
#include "core/document_type.h"
#include "core/formatters.h"
#include "core/locale_controller.h"
#include "l10n/message_rules.h"
#include "models/app_tool.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/home/home_button.h"
#include "screens/home/home_paint.h"
#include "screens/home/page_thumb.h"
#include "screens/home/quick_action_card.h"
#include "services/jobs/job_display_title.h"
#include "services/jobs/job_manager.h"
#include "services/library/library_service.h"
#include "services/platform/picker_service.h"
#include "ui/catalogue_of.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/back_on_top.h"
#include "ui/kit/box_layout.h"
#include "ui/kit/kit_icon.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/label_text.h"
#include "ui/kit/skeleton_tile.h"
#include "ui/kit/spinner.h"
#include "ui/library/file_actions.h"
#include "ui/theme/desktop_palette.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace orvel {

namespace {

constexpr int gridGapX = 18;
constexpr int gridGapY = 22;
constexpr int cellHeight = 222;
// Part of cellHeight, not added to it: the two text lines take the bottom 44 of 222, which leaves
// 178 for the panel above them.
constexpr int cellTextHeight = 44;

// The drop prompt: a dashed card with the open button.
class DropZone : public QWidget {
public:
    DropZone(const AppLocalizations& l10n, std::function<void()> onOpen)
    {
        setObjectName(QStringLiteral("home-drop-zone"));
        setFixedHeight(84);
        auto* row = kit::row(this, {24, 16, 20, 16}, 16);
        // The upload icon is painted over this place, which follows the reading direction.
        _iconPlace = new QWidget;
        _iconPlace->setFixedSize(24, 24);
        row->addWidget(_iconPlace);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            homeLabel(l10n.desktopDropTitle(), [](const DesktopPalette& d) { return homeText(d.text, 14, 700); }));
        texts->addWidget(
            homeLabel(l10n.desktopDropSubtitle(), [](const DesktopPalette& d) { return homeText(d.muted, 12.5); }));
        row->addLayout(texts, 1);
        auto* open = new QPushButton(kit::asWritten(l10n.desktopOpenFileButton()));
        open->setObjectName(QStringLiteral("home-open-file"));
        open->setProperty("orvelButton", QStringLiteral("filled"));
        open->setCursor(Qt::PointingHandCursor);
        QObject::connect(open, &QPushButton::clicked, this, [onOpen] { onOpen(); });
        row->addWidget(open);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DesktopPalette& d = homePalette(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(d.panel);
        // The fill goes first and one pixel in from the edge, so the dashed border is drawn over
        // its rim and no panel colour shows outside the dashes.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        paintDashedBorder(p, rect(), 10, d.border);
        paintKitIcon(p, KitIcon::upload, QRectF(_iconPlace->geometry()), d.muted);
    }

private:
    QWidget* _iconPlace = nullptr;
};

// One file of the grid: its preview on a rounded panel over name and facts.
class FileCard : public HomeButton {
public:
    // name and facts come isolated for a right-to-left window.
    FileCard(const LibraryFile& file, HomePreviewCache* previews, PdfService* pdf, const QString& name,
             const QString& facts, std::function<void()> onTap)
        : HomeButton(name + QStringLiteral(", ") + facts, {}, std::move(onTap))
    {
        setObjectName(QStringLiteral("home-file-card"));
        _thumb = new PageThumb(file, previews, pdf, this);
        // The texts are captured by value, since the card is painted long after the strings of the
        // build that made it are gone. In a cell 222 high the name line starts at 222 - 44 + 6 =
        // 184 and the facts at 203, ending at 219, inside the cell.
        setPaint([name, facts](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            // The half-pixel offset puts the one-pixel outline on whole pixels instead of smearing
            // it over two.
            const QRectF panel(0.5, 0.5, self->width() - 1, self->height() - cellTextHeight - 1);
            p.setPen(QPen(hovered ? d.muted : d.border, 1));
            p.setBrush(d.panel);
            p.drawRoundedRect(panel, 6, 6);
            const double top = self->height() - cellTextHeight + 6;
            paintLine(p, QRectF(2, top, self->width() - 4, 18), name, homeText(d.text, 13, 600));
            paintLine(p, QRectF(2, top + 19, self->width() - 4, 16), facts, homeText(d.muted, 12));
        });
    }
    PageThumb* thumb() const { return _thumb; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // Twelve pixels of panel stay free on each side of the preview: a cell 222 high gives it
        // 222 - 44 - 24 = 154. The preview is a child widget, so it appears above the panel that
        // the card paints.
        _thumb->setGeometry(12, 12, width() - 24, height() - cellTextHeight - 24);
    }

private:
    PageThumb* _thumb;
};

// The last cell of the grid: the way to open another file.
HomeButton* openAnotherCell(const AppLocalizations& l10n, std::function<void()> onTap)
{
    const QString title = l10n.desktopOpenAnother();
    auto* cell = new HomeButton(
        title,
        [title](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            const QRectF panel(0, 0, self->width(), self->height() - cellTextHeight);
            paintDashedBorder(p, panel, 6, hovered ? d.muted : d.border);
            paintKitIcon(p, KitIcon::add, QRectF(panel.center() - QPointF(14, 14), QSizeF(28, 28)), d.muted);
            // The same offsets as in FileCard, so that the title and the shortcut line up with the
            // names and facts of the neighbouring cells.
            const double top = self->height() - cellTextHeight + 6;
            paintLine(p, QRectF(2, top, self->width() - 4, 18), title, homeText(d.text, 13, 600));
            paintLine(p, QRectF(2, top + 19, self->width() - 4, 16), desktopShortcutLabel(), homeText(d.muted, 12));
        },
        std::move(onTap));
    cell->setObjectName(QStringLiteral("home-open-another"));
    return cell;
}

// Cells in equal columns, each at most 340 wide, 222 high.
class RecentGrid : public QWidget {
public:
    explicit RecentGrid(QList<QWidget*> cells)
        : _cells(std::move(cells))
    {
        setObjectName(QStringLiteral("home-recent-grid"));
        for (QWidget* c : _cells) {
            // The grid becomes the owner of its cells here; _cells only keeps their order for the
            // placement and must not outlive them.
            c->setParent(this);
        }
    }

protected:
    // Places the cells row by row, without a layout. At a width of 800 there are 3 columns of (800
    // - 36) / 3 = 254.67, so cell 4 goes to column 1 of row 1, at x 272.67 and y 244. The boxes
    // are computed left to right and then mirrored for a right-to-left window, and rounding to
    // whole pixels happens only at the end, so the fractions do not add up along a row.
    void resizeEvent(QResizeEvent*) override
    {
        const int columns = DesktopHome::gridColumnsFor(width());
        const double cellWidth = (width() - gridGapX * (columns - 1)) / double(columns);
        for (int i = 0; i < _cells.size(); ++i) {
            const int column = i % columns;
            const int row = i / columns;
            QRectF box(column * (cellWidth + gridGapX), row * (cellHeight + gridGapY), cellWidth, cellHeight);
            _cells[i]->setGeometry(homeMirrored(this, box).toRect());
        }
        // Rounds up, so a partly filled last row counts in full: 7 cells in 3 columns give (7 + 2)
        // / 3 = 3 rows.
        const int rows = (int(_cells.size()) + columns - 1) / columns;
        // With no layout to report a size, this minimum is what makes the surrounding column
        // reserve the height and the page scroll. Three rows need 3 * 222 + 2 * 22 = 710; with no
        // cells the max keeps the gap term from going negative.
        setMinimumHeight(rows * cellHeight + std::max(0, rows - 1) * gridGapY);
    }

private:
    QList<QWidget*> _cells;
};

// A row paints its own columns: 34 for the icon, the name, then 90 for the size and 130 for the
// age. The texts are formatted once, when the row is made, so the age stays as it was until the
// next rebuild. Each text is isolated so that its own direction cannot reorder its surroundings.
HomeButton* listRow(const LibraryFile& file, const AppLocalizations& l10n, std::function<void()> onTap)
{
    const QString localeCode = l10n.localeCode();
    const QString name = l10n::isolateIn(localeCode, file.name());
    const QString size = l10n::isolateIn(localeCode, formatBytes(file.size));
    const QString age = l10n::isolateIn(localeCode, shortAgo(l10n, file.modified));
    auto* row = new HomeButton(
        file.name(),
        [name, size, age](HomeButton* self, QPainter& p, bool hovered) {
            const DesktopPalette& d = homePalette(self);
            if (hovered) {
                p.fillRect(self->rect(), d.hover);
            }
            p.fillRect(QRectF(0, self->height() - 1, self->width(), 1), d.border);
            const double mid = (self->height() - 1) / 2.0;
            paintKitIcon(p, KitIcon::document, homeMirrored(self, QRectF(4, mid - 9, 18, 18)), d.muted);
            // The name gets what the fixed columns leave: at a width of 600 that is 346, so the
            // size starts at 380 and the age at 470 and ends at 600. Below 254 the name's width
            // stays at zero rather than turning negative.
            const double nameWidth = std::max(0.0, self->width() - 34.0 - 90 - 130);
            const Qt::Alignment trailing = Qt::AlignTrailing | Qt::AlignVCenter;
            paintLine(p, homeMirrored(self, QRectF(34, 0, nameWidth, self->height() - 1)), name, homeText(d.text, 13));
            paintLine(p, homeMirrored(self, QRectF(34 + nameWidth, 0, 90, self->height() - 1)), size,
                homeText(d.muted, 12), trailing);
            paintLine(p, homeMirrored(self, QRectF(34 + nameWidth + 90, 0, 130, self->height() - 1)), age,
                homeText(d.muted, 12), trailing);
        },
        std::move(onTap));
    row->setObjectName(QStringLiteral("home-file-row"));
    row->setFixedHeight(46);
    return row;
}

// The two-segment grid/list switch.
QWidget* modeSwitch(const AppLocalizations& l10n, bool grid, std::function<void(bool)> choose)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("home-mode-switch"));
    auto* row = kit::row(box, {2, 2, 2, 2}, 0);
    for (const bool forGrid : {true, false}) {
        const bool selected = forGrid == grid;
        // The painter uses the captured selection, not the button's checked state, so a new choice
        // becomes visible when rebuild() makes another switch with the new mode.
        auto* segment = new HomeButton(
            forGrid ? l10n.desktopGridView() : l10n.desktopListView(),
            [forGrid, selected](HomeButton* self, QPainter& p, bool) {
                const DesktopPalette& d = homePalette(self);
                if (selected) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(d.hover);
                    p.drawRoundedRect(QRectF(self->rect()), 5, 5);
                }
                const QColor ink = selected ? d.text : d.muted;
                const QRectF icon(self->width() / 2.0 - 7.5, self->height() / 2.0 - 7.5, 15, 15);
                p.setPen(QPen(ink, 1.4));
                p.setBrush(Qt::NoBrush);
                if (forGrid) {
                    for (int i = 0; i < 4; ++i) {
                        // Four squares of 6.5 at steps of 8.5 leave a gap of 2 and fill the icon's
                        // 15 exactly.
                        p.drawRoundedRect(
                            QRectF(icon.left() + (i % 2) * 8.5, icon.top() + (i / 2) * 8.5, 6.5, 6.5), 1.2, 1.2);
                    }
                } else {
                    for (int i = 0; i < 3; ++i) {
                        const double y = icon.top() + 2.5 + i * 5;
                        p.drawLine(QPointF(icon.left() + 1, y), QPointF(icon.right() - 1, y));
                    }
                }
            },
            [choose, forGrid] { choose(forGrid); });
        segment->setObjectName(forGrid ? QStringLiteral("home-grid-segment") : QStringLiteral("home-list-segment"));
        segment->setCheckable(true);
        segment->setChecked(selected);
        segment->setFixedSize(32, 24);
        row->addWidget(segment);
    }
    return box;
}

class OutlinedBox : public QWidget {
public:
    explicit OutlinedBox(QWidget* child)
    {
        auto* l = kit::row(this, {});
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(homePalette(this).border, 1));
        // Half a pixel inside the widget, the one-pixel pen covers whole pixels and is not cut off
        // at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
};

// The side panel: a column with a one-pixel line on its start side.
class SidePanel : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const DesktopPalette& d = homePalette(this);
        p.fillRect(rect(), d.panel);
        p.fillRect(homeRightToLeft(this) ? QRectF(width() - 1, 0, 1, height()) : QRectF(0, 0, 1, height()), d.border);
    }
};

QWidget* taskRow(const Job& job, const AppLocalizations& l10n, const QColor& accent)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("home-task-row"));
    auto* h = kit::row(row, {}, 10);
    QWidget* mark;
    // An active job gets a spinner. Among the others only the status done has its own mark; each
    // remaining status shares the error icon in the muted colour and the object name
    // home-task-failed.
    if (job.isActive()) {
        auto* spinner = new Spinner(16, 2, accent);
        spinner->setObjectName(QStringLiteral("home-task-running"));
        mark = spinner;
    } else {
        const bool done = job.status == JobStatus::done;
        mark = new HomeButton(QString(),
            [done](HomeButton* self, QPainter& p, bool) {
                const DesktopPalette& d = homePalette(self);
                paintKitIcon(
                    p, done ? KitIcon::checkCircle : KitIcon::error, QRectF(self->rect()), done ? d.success : d.muted);
            },
            {});
        mark->setObjectName(done ? QStringLiteral("home-task-done") : QStringLiteral("home-task-failed"));
        // The mark is a button only for the sake of its painter. Letting the mouse pass through
        // keeps it from reacting to hover or clicks.
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    mark->setFixedSize(16, 16);
    // Aligned to the top, the mark stays beside the start of the title when the texts are taller
    // than its 16 pixels.
    h->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = homeLabel(
        jobDisplayTitle(job, l10n), [](const DesktopPalette& d) { return homeText(d.text, 13, 500); }, 2);
    title->setObjectName(QStringLiteral("home-task-title"));
    texts->addWidget(title);
    // A finished job is dated by its end, as the file it made is on its card.
    auto* age = homeLabel(shortAgo(l10n, job.finishedAt.value_or(job.createdAt)),
                          [](const DesktopPalette& d) { return homeText(d.muted, 11); });
    age->setObjectName(QStringLiteral("home-task-age"));
    texts->addWidget(age);
    h->addLayout(texts, 1);
    return row;
}

// The side panel's job block; rebuilds on every change of the job manager.
class RecentTasks : public QWidget {
public:
    explicit RecentTasks(JobManager* jobs)
        : _jobs(jobs)
    {
        setObjectName(QStringLiteral("home-recent-tasks"));
        _rows = kit::column(this, {}, 12);
        // With this block as the context, the connection ends when the block is deleted.
        // rebuildPanel() makes a new block each time, so without that old ones would still be
        // called.
        connect(jobs, &JobManager::changed, this, [this] { fill(); });
        fill();
    }

private:
    void fill()
    {
        // takeAt() hands over only the layout item, so the row widget has to be deleted
        // separately; otherwise it would stay visible as a child of this block. The loop ends when
        // takeAt() returns null for an empty layout.
        while (QLayoutItem* item = _rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const auto l10n = catalogueOf(this);
        const QList<std::shared_ptr<const Job>> shown = homeTaskJobs(_jobs->jobs());
        if (shown.isEmpty()) {
            _rows->addWidget(homeLabel(
                l10n->desktopNoTasks(), [](const DesktopPalette& d) { return homeText(d.muted, 12.5); }, 2));
        }
        for (const auto& job : shown) {
            _rows->addWidget(taskRow(*job, *l10n, homePalette(this).accent));
        }
    }

    JobManager* _jobs;
    QVBoxLayout* _rows;
};

// Section titles are shown in capitals, while the accessible name keeps the text as given, so
// assistive tools get the normal spelling.
KitLabel* heading(const QWidget* context, const QString& text)
{
    auto* l = homeLabel(kit::upperCased(context, text), [](const DesktopPalette& d) {
        TextStyle s = homeText(d.muted, 11, 700);
        s.letterSpacing = 0.8;
        return s;
    });
    l->setAccessibleName(text);
    return l;
}

// The lister is taken by value: the coroutine keeps its own copy while it is suspended, so the
// call does not depend on the caller's object staying alive. Since exceptions end here, load()
// gets a list in either case and a failed listing replaces the files shown before.
QCoro::Task<QList<LibraryFile>> listOrEmpty(DesktopHome::RecentLister lister)
{
    try {
        auto result = co_await lister();
        co_return result;
    } catch (...) {
        // A failing listing reads as an empty library.
        co_return QList<LibraryFile>{};
    }
}

// Asks for a file and opens it from the given widget. An exception from the picker ends the task
// quietly, and so does a result without a file.
QCoro::Task<void> pickAndOpen(QPointer<QWidget> context)
{
    if (!context) {
        co_return;
    }
    PickerService* picker = AppScope::of(context).picker();
    std::optional<QString> file;
    try {
        file = co_await picker->anyFile();
    } catch (...) {
        co_return;
    }
    // The widget may have been destroyed while the picker was open, so the pointer is tested again
    // after the wait; the test at the top covers only the time before it.
    if (file && context) {
        openFile(context, *file);
    }
}

} // namespace

QString desktopShortcutLabel()
{
    return QStringLiteral("Ctrl O");
}

QList<std::shared_ptr<const Job>> homeTaskJobs(const QList<std::shared_ptr<const Job>>& jobs)
{
    // Takes the first four in the order the job manager lists them; a shorter list comes back
    // whole.
    return jobs.mid(0, 4);
}

int DesktopHome::gridColumnsFor(int width)
{
    // 358 is a cell of 340 plus the gap of 18. A width of 800 gives 2.23, rounded up to 3 columns.
    // At least one column is returned even for width 0, because RecentGrid divides by the result.
    return std::max(1, int(std::ceil(width / 358.0)));
}

// Sets up only the lasting frame: the two scroll areas and the side panel. Their contents come
// later from rebuild(), as the services cannot be looked up before the home is placed in a window.
DesktopHome::DesktopHome(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopHome"));

    auto* row = kit::row(this, {}, 0);
    // The blank widget is a placeholder; rebuild() takes it out and puts the filled column in its
    // place.
    _scroll = homeScrollArea(new QWidget);
    row->addWidget(_scroll, 1);
    auto* panel = new SidePanel;
    panel->setObjectName(QStringLiteral("home-side-panel"));
    panel->setFixedWidth(panelWidth);
    auto* panelLayout = kit::column(panel, {1, 0, 0, 0});
    auto* panelContent = new QWidget;
    _panelColumn = kit::column(panelContent, {18, 22, 18, 22}, 8);
    panelLayout->addWidget(homeScrollArea(panelContent));
    _panel = panel;
    row->addWidget(panel);
    // Back on the home after another page: the library may have changed.
    whenBackOnTop(
        this, [this] { start(); }, [this] { load(); });
}

void DesktopHome::start()
{
    // Services are reached once the home sits in the window's scope.
    _services = &AppScope::of(this);
    _previews = &AppScope::find(this)->previews();
    AppServices& services = *_services;
    LibraryService* library = services.library();
    // Remembered before the default is filled in, because the test further down must still know
    // whether a lister had been supplied.
    const bool ownLister = !_lister;
    if (!_lister) {
        _lister = bindTask(
            [](LibraryService* lib) -> QCoro::Task<QList<LibraryFile>> {
                const auto every = [](const QString&) { return true; };
                auto result = co_await lib->recent(every, recentCount);
                co_return result;
            },
            library);
    }
    connect(library, &LibraryService::changesChanged, this, [this] { load(); });
    JobManager* jobs = services.jobs();
    connect(jobs, &JobManager::changed, this, [this, jobs] {
        // Counts the finished jobs anew on each notification and lists the files again only when
        // the number has grown. Going from 2 to 3 loads; going from 3 to 1 after jobs were removed
        // only stores 1, so the next finished job is noticed again. While _doneJobs is negative
        // there is nothing to compare with, and the count is just recorded.
        int done = 0;
        for (const auto& job : jobs->jobs()) {
            done += job->status == JobStatus::done ? 1 : 0;
        }
        // A finished job wrote its outputs into the library.
        if (done > _doneJobs && _doneJobs >= 0) {
            load();
        }
        _doneJobs = done;
    });
    // The root view switches its catalogue in the same notification; rebuild after it.
    connect(services.locale(), &LocaleController::changed, this,
        [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); });
    // Files listed while the application started are shown at once: no
    // placeholders in the first frame and no second build right after it.
    if (std::optional<QList<LibraryFile>> ahead =
            ownLister ? library->takeRecentListedAhead(recentCount) : std::nullopt) {
        // Raising the generation makes the result of any load still under way count as outdated,
        // so it cannot overwrite the list taken here.
        ++_generation;
        _recent = std::move(*ahead);
        rebuild();
        return;
    }
    // The first call shows the page at once, with placeholders while _recent is unset; the load
    // then rebuilds it with the files.
    rebuild();
    load();
}

void DesktopHome::setGridMode(bool grid)
{
    if (grid != _grid) {
        _grid = grid;
        rebuild();
    }
}

// Loads may overlap, and the last one started wins. If load 6 begins while load 5 is waiting, the
// result of 5 finds _generation at 6 and is dropped, whichever finishes first. The files shown so
// far stay in place until the new list arrives.
void DesktopHome::load()
{
    if (!_lister) {
        return;
    }
    const int generation = ++_generation;
    QCoro::connect(listOrEmpty(_lister), this, [this, generation](QList<LibraryFile> files) {
        if (generation != _generation) {
            return; // a newer load has started
        }
        _recent = std::move(files);
        rebuild();
    });
}

void DesktopHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_panel) {
        // Only the visibility changes. rebuildPanel() fills the panel at any width, so it is up to
        // date when the window grows again.
        _panel->setVisible(width() >= panelShownFrom);
    }
}

void DesktopHome::openFromDevice()
{
    QCoro::connect(pickAndOpen(QPointer<QWidget>(this)), this, [] {});
}

void DesktopHome::launch(const QuickAction& action)
{
    QCoro::connect(openTool(QPointer<QWidget>(this), action.tool, action.file), this, [] {});
}

void DesktopHome::rebuild()
{
    if (!_services) {
        return;
    }
    // A fresh column each time; the old one goes after the click that asked
    // for the rebuild has returned, and the scroll offset stays.
    const int scrolled = _scroll->verticalScrollBar()->value();
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("home-left-column"));
    _column = kit::column(content, {28, 24, 28, 0}, 18);
    const auto l10n = catalogueOf(this);
    _column->addWidget(new DropZone(*l10n, [this] { openFromDevice(); }));

    _header = new QWidget;
    auto* header = kit::row(_header, {0, 6, 0, 0});
    KitLabel* title
        = homeLabel(l10n->desktopRecentFiles(), [](const DesktopPalette& d) { return homeText(d.text, 15, 700); });
    title->setObjectName(QStringLiteral("home-recent-title"));
    header->addWidget(title, 1);
    header->addWidget(new OutlinedBox(modeSwitch(*l10n, _grid, [this](bool grid) { setGridMode(grid); })));
    _column->addWidget(_header);

    // An unset list means that no listing has finished yet and shows placeholders. An empty list
    // is a result: the grid then holds just the cell for opening another file, the list has no
    // rows, and the note below is added in both modes.
    if (!_recent) {
        _body = new SkeletonList(4, true);
        _body->setObjectName(QStringLiteral("home-skeleton"));
    } else if (_grid) {
        QList<QWidget*> cells;
        for (const LibraryFile& file : *_recent) {
            const QString facts = l10n::isolateIn(l10n->localeCode(), formatBytes(file.size)) + QStringLiteral(" · ")
                + l10n::isolateIn(l10n->localeCode(), shortAgo(*l10n, file.modified));
            const QString name = l10n::isolateIn(l10n->localeCode(), file.name());
            // The click handler gets its own copy of the path, since the next load replaces
            // _recent while this card still exists.
            const QString path = file.file;
            cells.append(new FileCard(file, _previews, _services->pdf(), name, facts,
                                      [this, path] { openFile(this, path); }));
        }
        cells.append(openAnotherCell(*l10n, [this] { openFromDevice(); }));
        _body = new RecentGrid(cells);
    } else {
        _body = new QWidget;
        _body->setObjectName(QStringLiteral("home-recent-list"));
        auto* rows = kit::column(_body, {}, 0);
        for (const LibraryFile& file : *_recent) {
            const QString path = file.file;
            rows->addWidget(listRow(file, *l10n, [this, path] { openFile(this, path); }));
        }
    }
    _column->addWidget(_body);
    if (_recent && _recent->isEmpty()) {
        KitLabel* note = homeLabel(
            l10n->desktopNoRecent(), [](const DesktopPalette& d) { return homeText(d.muted, 13); }, 2);
        note->setObjectName(QStringLiteral("home-empty-note"));
        _column->addWidget(note);
    }
    _column->addSpacing(32);
    // The stretch takes up spare height, so a short page keeps its rows at the top instead of
    // spreading them.
    _column->addStretch(1);
    _scroll->setWidget(content);
    // Has to follow setWidget(), which turns the automatic background on for the widget it
    // receives.
    content->setAutoFillBackground(false);
    // Deferred to the event loop, because the scroll bar limits a value to its current range, and
    // the range of the new column is known only after it has been laid out.
    QTimer::singleShot(0, this, [this, scrolled] { _scroll->verticalScrollBar()->setValue(scrolled); });
    rebuildPanel();
    emit rebuilt();
}

void DesktopHome::rebuildPanel()
{
    // Empties the column completely, spacings and stretch included. Those items have no widget,
    // and deleting the null pointer they return does nothing.
    while (QLayoutItem* item = _panelColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto l10n = catalogueOf(this);
    // The actions are derived from the files just shown; before the first listing they are
    // computed from an empty list.
    _actions = quickActionsFor(_recent.value_or(QList<LibraryFile>{}), *l10n);
    _panelColumn->addWidget(heading(this, l10n->desktopQuickActions()));
    _panelColumn->addWidget(homeLabel(
        l10n->desktopQuickActionsHint(), [](const DesktopPalette& d) { return homeText(d.muted, 12); }, 3));
    for (const QuickAction& action : _actions) {
        // The card keeps a copy of its action, because _actions is replaced at the next rebuild
        // and a reference into it would dangle.
        _panelColumn->addWidget(new QuickActionCard(action, [this, action] { launch(action); }));
    }
    _panelColumn->addSpacing(18);
    _panelColumn->addWidget(heading(this, catalogueOf(this)->tasksTitle()));
    _panelColumn->addWidget(new RecentTasks(_services->jobs()));
    _panelColumn->addStretch(1);
}

} // namespace orvel
