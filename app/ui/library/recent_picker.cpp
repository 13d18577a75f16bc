#include "ui/library/recent_picker.h"

#include "app_scope.h"
#include "app_services.h"
#include "ui/library/sheet.h"
#include "ui/scaffold/recent_files_card.h"

#include <QLayout>

#include <memory>

namespace orvel {

namespace {
constexpr int picked = 1;
constexpr int browse = 2;
} // namespace

QCoro::Task<void> showRecentPicker(QPointer<QWidget> context, Accepts accepts, bool multiple,
                                   std::function<void()> onBrowse, std::function<void(QStringList)> onPicked)
{
    if (!context) {
        co_return;
    }
    const QStringList files = co_await loadRecent(AppScope::of(context).library(), accepts);
    if (!context) {
        co_return;
    }
    if (files.isEmpty()) {
        if (onBrowse) {
            onBrowse();
        }
        co_return;
    }
    QDialog* sheet = makeSheet(context);
    sheet->setProperty("orvelSheetKind", QStringLiteral("recentPicker"));
    auto chosen = std::make_shared<QStringList>();
    sheet->layout()->addWidget(new RecentFilesCard(
        files, multiple,
        [sheet, chosen](QStringList taken) {
            *chosen = taken;
            sheet->done(picked);
        },
        [sheet] { sheet->done(browse); }, QString(), true, sheet));
    const int result = co_await runSheet(context, sheet);
    // The sheet is closed before the callbacks run.
    if (result == picked && onPicked) {
        onPicked(*chosen);
    } else if (result == browse && onBrowse) {
        onBrowse();
    }
}

} // namespace orvel
