#include "ui/scaffold/file_slot.h"

#include "services/library_service.h"
#include "ui/scaffold/recent_files_card.h"

#include "../kit/kit_fixture.h"
#include "support/storage_fixture.h"

#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {
class FileSlotTest : public orvel::testing::StorageTest {};
} // namespace

TEST_F(FileSlotTest, ReordersByTheIndexTheRowTakesAndRemovesByIndex)
{
    QStringList files{lib("PDFs/a.pdf"), lib("PDFs/b.pdf"), lib("PDFs/c.pdf")};
    QList<QPair<int, int>> moves;
    QList<int> removed;
    FileSlotOptions o;
    o.files = files;
    o.onReorder = [&moves](int from, int to) { moves.append({from, to}); };
    o.onRemove = [&removed](int i) { removed.append(i); };
    orvel::testing::KitWindow win;
    auto* slot = win.hold(new FileSlot(o, nullptr), {420, 300});
    EXPECT_TRUE(slot->showsHandles());
    slot->dropRow(0, 3); // to the end: index 2 once taken out
    slot->dropRow(2, 0);
    slot->dropRow(1, 2); // dropped where it stood: no move
    EXPECT_EQ(moves, (QList<QPair<int, int>>{{0, 2}, {2, 0}}));
    const auto removes = slot->findChildren<QToolButton*>(QStringLiteral("fileSlotRemove"));
    ASSERT_EQ(removes.size(), 3);
    removes[1]->click();
    EXPECT_EQ(removed, QList<int>{1});

    // Disabled: no remove buttons; without a reorder callback no handles.
    o.enabled = false;
    o.onReorder = {};
    auto* off = win.hold(new FileSlot(o, nullptr), {420, 300});
    EXPECT_TRUE(off->findChildren<QToolButton*>(QStringLiteral("fileSlotRemove")).isEmpty());
    EXPECT_FALSE(off->showsHandles());
}

TEST_F(FileSlotTest, RecentOfferListsOnlyFilesTheToolAccepts)
{
    LibraryService library(storage.get(), prefs.get());
    for (const char* name : {"PDFs/one.pdf", "Images/photo.png", "Exports/notes.docx", "PDFs/two.pdf"}) {
        touch(lib(name));
    }
    const QStringList pdfs = runTask(loadRecent(&library, Accepts::pdf()));
    ASSERT_EQ(pdfs.size(), 2);
    for (const QString& f : pdfs) {
        EXPECT_TRUE(f.endsWith(QLatin1String(".pdf"))) << f.toStdString();
    }
    EXPECT_EQ(runTask(loadRecent(&library, Accepts::image())).size(), 1);
    EXPECT_EQ(runTask(loadRecent(&library, Accepts::pdfOrImage())).size(), 3);
    EXPECT_EQ(runTask(loadRecent(&library, Accepts::office(QStringLiteral(".docx")))).size(), 1);

    // An empty slot offers them once loaded.
    FileSlotOptions o;
    o.accepts = Accepts::image();
    o.label = QStringLiteral("Choose a photo");
    orvel::testing::KitWindow win;
    auto* slot = win.hold(new FileSlot(o, &library), {420, 400});
    ASSERT_TRUE(waitUntil([&] { return slot->recentLoaded(); }, 5000));
    ASSERT_EQ(slot->recentOnOffer().size(), 1);
    EXPECT_TRUE(slot->recentOnOffer().first().endsWith(QLatin1String("photo.png")));
}
