// The template flow screen in the whole window on real services, with an
// invoice of three lines filled in:
//  - a keystroke in the items editor (a price typed digit by digit): the
//    longest the event loop was held up from the key to the new totals
//    shown, with the debounced preview laid out meanwhile (mean over the
//    keys, and the slowest);
//  - the save step's page previews, from the step's opening to the pages
//    drawn;
//  - "Save as PDF" of the invoice, from the press to the result on the screen.
#include "bench_main.h"
#include "loop_gap_meter.h"
#include "tool_window_env.h"

#include "screens/templates/template_field.h"
#include "screens/templates/template_flow_screen.h"
#include "screens/templates/template_items_editor.h"
#include "screens/templates/template_preview_pages.h"
#include "screens/templates/template_screens.h"
#include "support/run_task.h"
#include "ui/kit/primary_button.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/flow/tool_launcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Made on first use and ended before the application object goes.
std::unique_ptr<orvel::bench::ToolWindowEnv>& envHolder()
{
    static std::unique_ptr<orvel::bench::ToolWindowEnv> instance;
    return instance;
}

orvel::bench::ToolWindowEnv& env()
{
    if (!envHolder()) {
        envHolder() = std::make_unique<orvel::bench::ToolWindowEnv>();
        registerTemplateScreens();
        QApplication::processEvents();
    }
    return *envHolder();
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// A key typed as a user does: press and release, with its text.
void typeKey(QWidget* into, QChar c)
{
    const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : int(c.toUpper().unicode());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(into, &press);
    QApplication::sendEvent(into, &release);
}

void setText(QLineEdit* line, const QString& text)
{
    line->setFocus();
    line->selectAll();
    line->del();
    for (const QChar c : text) {
        typeKey(line, c);
    }
    QApplication::processEvents();
}

// An invoice flow on top of the window with its number, parties and three lines.
TemplateFlowScreen* filledInvoice()
{
    Navigator* navigator = env().app->navigator();
    auto* flow = new TemplateFlowScreen(TemplateKind::invoice);
    navigator->push(new Route(toolRouteName(ToolId::templates), flow));
    if (!waitUntil([&] { return flow->isVisible() && flow->itemsEditor(); }, 10000)) {
        return nullptr;
    }
    settle(300);
    setText(flow->field(QStringLiteral("number"))->lineEdit(), QStringLiteral("INV-0042"));
    setText(flow->field(QStringLiteral("fromName"))->lineEdit(), QStringLiteral("Harbour Studio"));
    setText(flow->field(QStringLiteral("toName"))->lineEdit(), QStringLiteral("Kestrel Books"));
    while (flow->rows().size() < 3) {
        flow->addRow();
        QApplication::processEvents();
    }
    const QStringList lines{QStringLiteral("Proofreading"), QStringLiteral("Layout"), QStringLiteral("Cover art")};
    for (int i = 0; i < 3; ++i) {
        setText(flow->rows()[i]->description(), lines[i]);
        setText(flow->rows()[i]->qty(), QString::number(i + 1));
        setText(flow->rows()[i]->price(), QString::number(120 * (i + 1)));
    }
    settle(300);
    return flow;
}

void closeTop()
{
    env().app->navigator()->pop();
    settle(50);
}

void BM_ItemsEditorKeystroke(benchmark::State& state)
{
    TemplateFlowScreen* flow = filledInvoice();
    if (!flow) {
        state.SkipWithError("the invoice flow did not open");
        return;
    }
    QLineEdit* price = flow->rows()[1]->price();
    price->setFocus();
    orvel::bench::LoopGapMeter meter;
    double total = 0;
    double slowest = 0;
    int keys = 0;
    for (auto _ : state) {
        // Digit by digit, as typed; the row's text grows and starts again.
        if (price->text().size() >= 6) {
            price->selectAll();
            price->del();
        }
        orvel::bench::LoopGapMeter held;
        held.start();
        QElapsedTimer clock;
        clock.start();
        typeKey(price, QChar(u'1' + keys % 9));
        const double handled = clock.nsecsElapsed() / 1e6;
        // The turns after it: the totals shown and the debounced preview started.
        settle(60);
        held.stop();
        const double ms = std::max(handled, held.longestMs());
        state.SetIterationTime(ms / 1000);
        total += ms;
        slowest = std::max(slowest, ms);
        ++keys;
    }
    state.counters["mean_ms"] = keys ? total / keys : 0;
    state.counters["slowest_ms"] = slowest;
    closeTop();
}
BENCHMARK(BM_ItemsEditorKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SaveStepPreviews(benchmark::State& state)
{
    TemplateFlowScreen* flow = filledInvoice();
    if (!flow) {
        state.SkipWithError("the invoice flow did not open");
        return;
    }
    for (auto _ : state) {
        flow->goTo(TemplateStep::look);
        settle(100);
        // A new accent each time: no earlier preview helps.
        flow->setAccent(qRgb(40 + int(state.iterations()) * 20 % 200, 80, 160));
        settle(100);
        QElapsedTimer clock;
        clock.start();
        flow->goTo(TemplateStep::save);
        if (!waitUntil([&] {
                return flow->previewPages() && flow->previewPages()->state() == PendingPages::State::done &&
                       !flow->previewPages()->pageViews().isEmpty();
            }, 20000)) {
            state.SkipWithError("no previews within 20 s");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    closeTop();
}
BENCHMARK(BM_SaveStepPreviews)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_InvoicePdf(benchmark::State& state)
{
    for (auto _ : state) {
        TemplateFlowScreen* flow = filledInvoice();
        if (!flow) {
            state.SkipWithError("the invoice flow did not open");
            return;
        }
        flow->goTo(TemplateStep::look);
        flow->goTo(TemplateStep::save);
        waitUntil([&] { return flow->preview() && flow->preview()->state() != PendingPages::State::pending; }, 20000);
        settle(50);
        QElapsedTimer clock;
        clock.start();
        flow->primaryButton()->click();
        if (!waitUntil([&] { return !flow->busy() && flow->result(); }, 60000)) {
            state.SkipWithError("no PDF within a minute");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        state.counters["pages"] = flow->result()->pages;
        QFile::remove(flow->result()->file);
        closeTop();
    }
}
BENCHMARK(BM_InvoicePdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    BenchMain setup(BenchApplication::widgets);
    setup.afterRun = [] {
        envHolder().reset();
    };
    return setup;
}
