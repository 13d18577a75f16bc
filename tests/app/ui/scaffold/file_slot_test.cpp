#include "ui/scaffold/file_slot.h"

#include "services/library/library_service.h"
#include "ui/scaffold/recent_files_card.h"

#include "../kit/kit_fixture.h"
#include "support/storage_fixture.h"

#include <QTest>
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

TEST_F(FileSlotTest, DraggingAHandleMovesTheRowLiveAndDropsItWhereItStands)
{
    QStringList files{lib("PDFs/a.pdf"), lib("PDFs/b.pdf"), lib("PDFs/c.pdf")};
    QList<QPair<int, int>> moves;
    FileSlotOptions o;
    o.files = files;
    o.onReorder = [&moves](int from, int to) { moves.append({from, to}); };
    orvel::testing::KitWindow win;
    auto* slot = win.hold(new FileSlot(o, nullptr), {420, 300});
    const auto handles = slot->findChildren<QWidget*>(QStringLiteral("fileSlotHandle"));
    const auto rows = slot->rows();
    ASSERT_EQ(handles.size(), 3);
    ASSERT_EQ(rows.size(), 3);
    const int top0 = rows[0]->y(), top1 = rows[1]->y(), top2 = rows[2]->y();
    const int pitch = top1 - top0;
    const int tops[] = {top0, top1, top2};
    // The pointer dy below where it took row i, in the handle's frame (the
    // handle travels with its row).
    auto at = [&](int i, int dy) { return QPoint(24, 24 + dy - (rows[i]->y() - tops[i])); };
    auto move = [&](int i, int dy) { QTest::mouseMove(handles[i], at(i, dy)); };
    auto release = [&](int i, int dy) { QTest::mouseRelease(handles[i], Qt::LeftButton, {}, at(i, dy)); };

    // The first row taken down past the second's middle: the row follows
    // the pointer, the second makes room, the third stays.
    QTest::mousePress(handles[0], Qt::LeftButton, {}, QPoint(24, 24));
    for (int dy = 10; dy <= pitch; dy += 10) {
        move(0, dy);
    }
    EXPECT_GT(rows[0]->y(), top1 - 10);
    EXPECT_EQ(rows[1]->y(), top0);
    EXPECT_EQ(rows[2]->y(), top2);
    EXPECT_TRUE(moves.isEmpty());
    release(0, pitch);
    EXPECT_EQ(moves, (QList<QPair<int, int>>{{0, 1}}));
    EXPECT_EQ(rows[0]->y(), top0);
    EXPECT_EQ(rows[1]->y(), top1);

    // Far up from the last row: to the front, never past the first place;
    // a short wiggle moves nothing.
    QTest::mousePress(handles[2], Qt::LeftButton, {}, QPoint(24, 24));
    move(2, -400);
    EXPECT_EQ(rows[2]->y(), top0);
    EXPECT_EQ(rows[0]->y(), top1);
    EXPECT_EQ(rows[1]->y(), top2);
    release(2, -400);
    QTest::mousePress(handles[1], Qt::LeftButton, {}, QPoint(24, 24));
    move(1, pitch / 4);
    release(1, pitch / 4);
    EXPECT_EQ(moves, (QList<QPair<int, int>>{{0, 1}, {2, 0}}));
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
