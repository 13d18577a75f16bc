#pragma once
// The whole application window on real services in a temporary folder, past
// the legal card and the onboarding (as the window tests start), with the
// PDF tool screens registered: what the tool screen benchmarks open their
// tools in.
#include "app/window_gates.h"
#include "orvel_app.h"
#include "scope/app_scope.h"
#include "scope/app_services.h"
#include "screens/pdf/pdf_tool_screens.h"
#include "services/library/storage_service.h"
#include "support/numbered_pdf.h"
#include "support/run_task.h"
#include "ui/app_assets.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace orvel::bench {

// Pops every route above the navigator's first and waits until they and
// their screens are deleted and what their going queued has run, so the
// next round starts from the first page alone. False when they outlive
// timeoutMs.
inline bool popToFirst(Navigator* navigator, int timeoutMs = 20000)
{
    QList<QPointer<QObject>> leaving;
    const QList<Route*> routes = navigator->routes();
    for (qsizetype i = 1; i < routes.size(); ++i) {
        leaving << QPointer<QObject>(routes[i]) << QPointer<QObject>(routes[i]->content());
    }
    while (navigator->depth() > 1) {
        navigator->pop();
    }
    const bool gone = orvel::testing::waitUntil(
        [&] {
            return std::all_of(leaving.begin(), leaving.end(), [](const QPointer<QObject>& p) { return p.isNull(); });
        },
        timeoutMs);
    orvel::testing::drainEvents();
    return gone;
}

// The screen of type Screen on top of the navigator the window shows, or
// none. Asked afresh each time: a tool opens in a tab of its own, and from
// then on the window shows that tab's navigator, not the one openTool was
// given.
template <typename Screen>
Screen* shownScreen(const OrvelApp* app)
{
    Route* top = app->navigator()->top();
    return top ? dynamic_cast<Screen*>(top->content()) : nullptr;
}

// Closes the top screen and waits until the task that opened it has ended,
// so the next round does not start beside it. False when it outlives 5 s.
[[nodiscard]] inline bool closeTop(Navigator* navigator, const std::optional<QCoro::Task<void>>& opening)
{
    navigator->pop();
    const bool ended = orvel::testing::waitUntil([&] { return !opening || opening->isReady(); }, 5000);
    QApplication::processEvents();
    return ended;
}

struct ToolWindowEnv {
    QTemporaryDir dir;
    std::unique_ptr<AppServices> services;
    OrvelApp* app = nullptr;
    std::unique_ptr<AppScope> scope;

    ToolWindowEnv()
    {
        loadAppFonts();
        AppServicesOptions o;
        o.preferencesFolder = dir.filePath(QStringLiteral("private"));
        o.folders = StorageFolders::under(dir.path());
        orvel::testing::passTheGates(o);
        services = std::make_unique<AppServices>(o);
        orvel::testing::runTask(services->initialize());
        app = new OrvelApp;
        scope = std::make_unique<AppScope>(services.get(), app);
        scope->resize(1100, 760);
        scope->show();
        registerPdfToolScreens();
    }
};

// The window with a numbered PDF of pages pages, written afresh for each open:
// no run finds the file an earlier one opened.
struct LongPdfWindowEnv : ToolWindowEnv {
    QByteArray pdf;
    int copies = 0;

    explicit LongPdfWindowEnv(int pages)
        : pdf(orvel::testing::numberedPdf(pages))
    {
    }

    QString freshCopy()
    {
        const QString file = dir.filePath(QStringLiteral("long-%1.pdf").arg(++copies));
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(pdf);
        return file;
    }
};

} // namespace orvel::bench
