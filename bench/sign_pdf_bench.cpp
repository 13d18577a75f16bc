// The sign PDF screen over a 200-page PDF in the whole window on real
// services: the time from a page turn to the new page's preview being there,
// and saving a signed copy with a signature and a date on every page (400
// marks) into the library and the shared documents.
#include "bench_main.h"
#include "tool_window_env.h"

#include "screens/signatures/sign_pdf_screen.h"
#include "screens/signing/signature_screens.h"
#include "services/signatures/signature_vault_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

using namespace orvel;
using orvel::testing::waitUntil;

namespace {

// Both the length of the generated PDF and the bound for page numbers in the benchmarks, so goTo()
// stays within 0 to 199.
constexpr int signPageCount = 200;

struct SignEnv {
    bench::ToolWindowEnv window;
    QString file;
    QString ink;
    QString stamp;

    SignEnv()
    {
        registerSignatureScreens();
        file = window.dir.filePath(QStringLiteral("two-hundred.pdf"));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(orvel::testing::numberedPdf(signPageCount));
        // The bytes must be out of the write buffer before a screen reads the file by its path.
        out.close();
        QImage image(600, 200, QImage::Format_ARGB32);
        image.fill(QColor(0x11, 0x22, 0x88));
        ink = window.dir.filePath(QStringLiteral("ink.png"));
        image.save(ink);
        QImage date(360, 90, QImage::Format_ARGB32);
        date.fill(QColor(0x11, 0x11, 0x11));
        stamp = window.dir.filePath(QStringLiteral("date.png"));
        date.save(stamp);
    }
    Navigator* navigator() const { return window.app->navigator(); }
    // Waits until the PDF is inspected and a page picture is there, so later timings leave out the
    // loading. Without a picture in 60 s it gives null, which both benchmarks turn into a skip.
    // Callers use the pointer only until close().
    SignPdfScreen* open()
    {
        auto* screen = new SignPdfScreen(file);
        navigator()->push(new Route(QStringLiteral("/tool/signPdf"), screen));
        waitUntil([&] { return screen->inspection().has_value() && screen->hasPageImage(); }, 60000);
        return screen->hasPageImage() ? screen : nullptr;
    }
    void close() { bench::popToFirst(navigator()); }
};

SignEnv& signEnv()
{
    return orvel::bench::runObject<SignEnv>();
}

void BM_PagePreviewAfterPaging(benchmark::State& state)
{
    SignPdfScreen* screen = signEnv().open();
    if (!screen) {
        state.SkipWithError("the PDF did not open");
        return;
    }
    int page = screen->page();
    for (auto _ : state) {
        // Walks backwards and wraps: from page 0 the turns go to 199, 198 and so on, reaching 160
        // at the 40th, so no turn lands on a page already visited.
        page = page > 0 ? page - 1 : signPageCount - 1;
        QElapsedTimer clock;
        clock.start();
        screen->goTo(page);
        if (!waitUntil([&] { return screen->hasPageImage(); }, 10000)) {
            state.SkipWithError("no preview within 10 s");
            // Leaves only the loop, so that the screen is still closed below.
            break;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    signEnv().close();
}
BENCHMARK(BM_PagePreviewAfterPaging)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SaveSigned200Pages(benchmark::State& state)
{
    for (auto _ : state) {
        // Opening the PDF and placing the marks stay out of the CPU time too; the reported time is
        // the one set by hand below.
        state.PauseTiming();
        SignPdfScreen* screen = signEnv().open();
        if (!screen) {
            state.SkipWithError("the PDF did not open");
            return;
        }
        for (int page = 0; page < signPageCount; ++page) {
            // place() takes no page, so the page has to be turned first.
            screen->goTo(page);
            // The number matches the picture's width over its height: 600 / 200 = 3.0 here, 360 /
            // 90 = 4.0 for the stamp.
            screen->place(signEnv().ink, 3.0, false);
            screen->place(signEnv().stamp, 4.0, true);
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        QCoro::Task<void> saving = screen->save();
        // The clock stops once result() holds a value, not when the task ends.
        if (!waitUntil([&] { return screen->result().has_value(); }, 120000)) {
            state.SkipWithError("no signed copy within two minutes");
            return;
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        // The next iteration opens a new screen, so its wait doesn't end on this save's result.
        signEnv().close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveSigned200Pages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

orvel::bench::BenchMain orvel::bench::benchMain()
{
    return orvel::bench::BenchMain(orvel::bench::BenchApplication::widgets);
}
