// The editors in the real window: opening a DOCX of 50 and of 5,000
// paragraphs (about 300 pages) for editing to its first paint, the worst
// keystroke in a paragraph in the middle, opening a 100,000-cell
// XLSX in the sheet editor, one cell edit, and the snapshot after a row
// insertion.
#include "bench_main.h"
#include "library_bench_services.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/editors/sheet_editor_screen.h"
#include "screens/editors/text_editor_screen.h"
#include "services/library/storage_service.h"
#include "support/run_task.h"
#include "ui/app_assets.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "zip/zip_writer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// Writes the parts to path in list order, each under its name in the archive.
void writeZipFile(const QString& path, const QList<std::pair<std::string, QByteArray>>& parts)
{
    ZipWriter writer = ZipWriter::toFile(path.toStdString());
    for (const auto& [name, bytes] : parts) {
        writer.addBytes(name, std::span<const char>(bytes.constData(), size_t(bytes.size())));
    }
    // The ZIP directory follows the last part, so the archive is complete only after this call.
    writer.close();
}

// Returns the path of the new file. The paragraph count is part of the name, so the 50 and 5,000
// paragraph documents never share one.
QString longDocx(const QString& folder, int paragraphs)
{
    QByteArray body;
    for (int i = 0; i < paragraphs; ++i) {
        // The number is followed by a space, which the search for the middle paragraph depends on.
        body += "<w:p><w:r><w:t xml:space=\"preserve\">Paragraph " + QByteArray::number(i) +
                " holds a sentence of ordinary words, long enough to wrap once on a page.</w:t></w:r></w:p>";
    }
    const QString path = folder + QStringLiteral("/long-%1.docx").arg(paragraphs);
    writeZipFile(path, {{"[Content_Types].xml", "<Types/>"},
                        {"word/document.xml",
                         "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                         "<w:body>" + body + "</w:body></w:document>"}});
    return path;
}

// 10,000 rows of the ten columns A to J give the 100,000 cells.
QString bigXlsx(const QString& folder)
{
    QByteArray rows;
    for (int r = 1; r <= 10000; ++r) {
        rows += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int c = 0; c < 10; ++c) {
            // The value encodes its place: row 12, column D (c = 3) holds 12 * 10 + 3 = 123, so no
            // two cells are alike. Without a type attribute a cell is a number, and no shared
            // strings part is needed.
            rows += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(r) + "\"><v>" +
                    QByteArray::number(r * 10 + c) + "</v></c>";
        }
        rows += "</row>";
    }
    const QString path = folder + QStringLiteral("/big.xlsx");
    // The sheet is reached by way of rId1: the workbook names it, and the relationships part maps
    // it to worksheets/sheet1.xml. The two ids must match.
    writeZipFile(path, {{"[Content_Types].xml", "<Types/>"},
                        {"xl/workbook.xml",
                         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                         "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                        {"xl/_rels/workbook.xml.rels",
                         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
    return path;
}

// A fresh application in a shown window for one iteration. The events of showing it are handled in
// the constructor, before a caller starts its clock.
struct Window {
    explicit Window(AppServices* services) : app(new OrvelApp), scope(services, app)
    {
        scope.resize(1280, 800);
        scope.show();
        QApplication::processEvents();
    }
    // Declared before scope because members are initialised in this order and scope is built from
    // app.
    OrvelApp* app;
    AppScope scope;
};

void BM_TextEditorOpenAndType(benchmark::State& state)
{
    loadAppFonts();
    orvel::bench::LibraryBenchServices library;
    const int paragraphs = int(state.range(0));
    // The document is made once, before the loop, and each iteration opens the same file.
    const QString file = longDocx(library.services->storage()->libraryRoot(), paragraphs);
    for (auto _ : state) {
        Window window(library.services.get());
        auto* editor = new TextEditorScreen(file);
        QElapsedTimer clock;
        // The clock starts after the window and the editor object exist, so the open figure covers
        // the push, the loading and the first paint.
        clock.start();
        window.app->navigator()->push(new Route(QStringLiteral("/edit"), editor));
        // Waits up to 60,000 for the editing state; a document that does not get there ends the
        // benchmark with an error instead of a figure.
        if (!waitUntil([&] { return editor->viewState() == TextEditorScreen::ViewState::editing; }, 60000)) {
            state.SkipWithError("did not open");
            return;
        }
        // First paint: the top tile is on screen.
        waitUntil([&] { return editor->tile(0) && editor->tile(0)->isVisible(); }, 10000);
        // Handles the events still queued, pending paints among them, before the clock is read.
        QApplication::processEvents();
        const double open = clock.nsecsElapsed() / 1e6;
        // Type in the middle paragraph, found and scrolled to as a user would;
        // every fifth key is Enter, which grows the paragraph and moves the
        // ones below.
        const int middle = paragraphs / 2;
        // The trailing space keeps the match exact: for 50 paragraphs it looks for "Paragraph 25
        // ", and for 5,000 "Paragraph 2500 " cannot stop at a longer number.
        editor->findNext(QStringLiteral("Paragraph %1 ").arg(middle));
        // The tile is tested for null before its visibility, as one may not exist for the
        // paragraph yet.
        waitUntil([&] { return editor->tile(middle) && editor->tile(middle)->isVisible(); }, 10000);
        QApplication::processEvents();
        double worst = 0;
        for (int i = 0; i < 20; ++i) {
            clock.restart();
            // True for i = 4, 9, 14 and 19, so 4 of the 20 keys are Enter.
            const bool enter = i % 5 == 4;
            QKeyEvent press(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_X, Qt::NoModifier,
                            enter ? QStringLiteral("\r") : QStringLiteral("x"));
            // sendEvent delivers the key at once; the layout and painting it leaves queued run in
            // processEvents, so both belong to the keystroke's time.
            QApplication::sendEvent(editor->field(), &press);
            QApplication::processEvents();
            worst = std::max(worst, clock.nsecsElapsed() / 1e6);
        }
        // Manual time is in seconds, and only the open counts towards it; the typing is reported
        // through its counter alone.
        state.SetIterationTime(open / 1000);
        // Counters are overwritten each time round, so the report shows those of the last
        // iteration, while the time column averages all three.
        state.counters["open_ms"] = open;
        state.counters["worst_keystroke_ms"] = worst;
        window.app->navigator()->pop();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_TextEditorOpenAndType)->Arg(50)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Times three things in turn on one open workbook: the open, one cell edit and one row insertion.
void BM_SheetEditorOpenEditAndInsert(benchmark::State& state)
{
    loadAppFonts();
    orvel::bench::LibraryBenchServices library;
    const QString file = bigXlsx(library.services->storage()->libraryRoot());
    for (auto _ : state) {
        Window window(library.services.get());
        auto* editor = new SheetEditorScreen(file);
        QElapsedTimer clock;
        clock.start();
        window.app->navigator()->push(new Route(QStringLiteral("/edit"), editor));
        // Either a session or an error ends the wait, so a failed open is noticed at once rather
        // than at the time limit. The second test then catches both the error and the timeout.
        if (!waitUntil([&] { return editor->session() || editor->error(); }, 60000) || !editor->session()) {
            state.SkipWithError("did not open");
            return;
        }
        QApplication::processEvents();
        const double open = clock.nsecsElapsed() / 1e6;
        clock.restart();
        // The value is committed straight to the sheet, so no typing into a cell editor is part of
        // this figure.
        editor->commit(5, 3, QStringLiteral("12345"));
        QApplication::processEvents();
        const double edit = clock.nsecsElapsed() / 1e6;
        clock.restart();
        // rowAction is a coroutine; runTask drives it to its end, so the clock covers the
        // insertion and whatever the action awaits.
        runTask(editor->rowAction(100, SheetEditorScreen::RowAction::insertBelow));
        const double snapshot = clock.nsecsElapsed() / 1e6;
        state.SetIterationTime(open / 1000);
        state.counters["open_ms"] = open;
        state.counters["cell_edit_ms"] = edit;
        state.counters["row_snapshot_ms"] = snapshot;
        window.app->navigator()->pop();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SheetEditorOpenEditAndInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// These benchmarks show real windows and send key events to widgets, which a core application
// cannot do.
orvel::bench::BenchMain orvel::bench::benchMain()
{
    return BenchMain(BenchApplication::widgets);
}
