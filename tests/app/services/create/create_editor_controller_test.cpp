// The editor controller over a real draft store: edits, selection, frames,
// pages, stamps, photos decoded once, drafts saved and discarded, and a
// photo chosen while a slow save runs.
#include "services/create/create_editor_controller.h"

#include "services/create/create_draft_store.h"
#include "support/storage_fixture.h"
#include "../templates/template_fonts.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

using namespace orvel;
using orvel::testing::runTask;

namespace {

// Drives CreateEditorController as an editor screen would, over a CreateDraftStore on disk. Each
// test opens a controller on a document, makes edits, and reads back the document, selection,
// layout and dirty flag that result. Photo choices take their answer from a variable in the
// fixture, which tests set before the call. Files are checked in the draft's folder, because
// photos and image stamps are copied there before the document is saved. Blocks are followed by
// id, since edits shift their positions.
class CreateEditorControllerTest : public orvel::testing::StorageTest {
protected:
    void SetUp() override
    {
        orvel::testing::StorageTest::SetUp();
        // The fonts have to be there before a controller is opened, because laying out the text
        // depends on them.
        orvel::testing::loadTemplateFonts();
        store = std::make_unique<CreateDraftStore>(storage.get());
    }

    // Without an id the controller starts as a draft that has not been saved; with one it counts
    // as persisted.
    std::unique_ptr<CreateEditorController> open(CreateDocument document = {}, std::optional<QString> id = std::nullopt)
    {
        // The closure keeps a pointer to the answer and reads it when the picker is called, so a
        // test can change it after opening the controller. The inner coroutine takes the file by
        // value, so its frame owns the string.
        auto picker = [](QString* next) {
            return [next]() -> QCoro::Task<std::optional<QString>> {
                return [](QString file) -> QCoro::Task<std::optional<QString>> {
                    if (file.isEmpty()) {
                        co_return std::nullopt;
                    }
                    co_return file;
                }(*next);
            };
        };
        return std::make_unique<CreateEditorController>(std::move(document), std::move(id), picker(&picked), store.get());
    }

    QString picture(const QString& name, int width = 40, int height = 30)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, name.endsWith(".jpg") ? "JPEG" : "PNG"));
        return file;
    }

    QString draftFolder(const QString& id) const { return QDir(storage->privateRoot()).filePath("create_drafts/" + id); }

    static CreateBlock text(const QString& value)
    {
        TextBlock block;
        block.text = value;
        return CreateBlock::make(block);
    }

    // A snapshot taken before the edits, so a test can still name a block after it has moved.
    static QStringList ids(const CreateEditorController& c)
    {
        QStringList list;
        for (const CreateBlock& b : c.document().blocks) {
            list.append(b.id);
        }
        return list;
    }

    std::unique_ptr<CreateDraftStore> store;
    QString picked; // what the picker answers; empty: cancelled
};

} // namespace

TEST_F(CreateEditorControllerTest, InsertAndDeleteMoveTheSelection)
{
    auto c = open(CreateDocument{}.withBlocks({text("a"), text("b"), CreateBlock::make(HeadingBlock{"h"}), text("d")}));
    ASSERT_TRUE(c->layout().has_value());
    EXPECT_FALSE(c->dirty());
    const QStringList before = ids(*c);
    c->select(before[2]);
    // A new block goes right after the selected one and becomes the selection: with index 2
    // selected, it lands at index 3.
    c->insert(CreateBlockKind::table);
    EXPECT_EQ(c->document().blocks.size(), 5);
    EXPECT_EQ(c->document().blocks[3].id, *c->selectedId());
    EXPECT_EQ(c->document().blocks[3].as<TableBlock>()->cells, TableBlock::empty(3, 3));
    EXPECT_TRUE(c->dirty());
    // With nothing selected, a new block goes to the end. The extra text names the series in the
    // chart's sample data.
    c->select(std::nullopt);
    c->insert(CreateBlockKind::chart, "Sales");
    EXPECT_EQ(c->document().blocks.last().as<ChartBlock>()->cells, ChartBlock::sampleCells("Sales"));

    // Deleting the selected last block selects the new last one.
    auto three = open(CreateDocument{}.withBlocks({text("a"), text("b"), text("c")}));
    const QStringList abc = ids(*three);
    three->select(abc[2]);
    three->remove(abc[2]);
    EXPECT_EQ(three->selectedId(), abc[1]);
    three->remove(abc[0]); // not selected: the selection stays
    EXPECT_EQ(three->selectedId(), abc[1]);
    // This was the last block left, so there is no neighbour to select.
    three->remove(abc[1]);
    EXPECT_FALSE(three->selectedId().has_value());

    QList<CreateBlock> full;
    for (int i = 0; i < 300; ++i) {
        full.append(CreateBlock::make(DividerBlock{}));
    }
    auto crowded = open(CreateDocument{}.withBlocks(full));
    // The document is already at its limit of 300 blocks. The refused insert must not mark the
    // editor as changed.
    crowded->insert(CreateBlockKind::text, "x");
    EXPECT_EQ(crowded->document().blocks.size(), 300);
    EXPECT_FALSE(crowded->dirty());

    // A target past the end is clamped to the last place, after which the block can move up but
    // not down.
    c->reorder(0, 99);
    EXPECT_EQ(c->document().blocks.last().id, before[0]);
    EXPECT_FALSE(c->canMove(before[0], 1));
    EXPECT_TRUE(c->canMove(before[0], -1));
}

TEST_F(CreateEditorControllerTest, PlacingAndMovingBlocksClampTheirFrames)
{
    // The tests below refer to these by index: 0 photo, 1 chart, 2 heading, 3 text, 4 page break.
    auto c = open(CreateDocument{}.withBlocks({CreateBlock::make(PhotoBlock{}), CreateBlock::make(ChartBlock{}),
                                               CreateBlock::make(HeadingBlock{"h"}), text("flowing"),
                                               CreateBlock::make(PageBreakBlock{})}));
    const QStringList id = ids(*c);
    // A photo's frame keeps no height, even when one is given.
    c->placeBlock(id[0], 0, 300.0, 0.1, 0.1, 0.5);
    EXPECT_FALSE(c->document().blocks[0].frame->height.has_value());
    // A chart needs a height, so a missing one is filled in with 240.
    c->placeBlock(id[1], 0, std::nullopt, 0.1, 0.1, 0.5);
    EXPECT_EQ(c->document().blocks[1].frame->height, 240.0);
    // Every value but the width is out of range. Height 5 rises to 8, x is limited to 1 - 0.5 =
    // 0.5, y to 1, and page 60 to 49, the last of 50 counted from zero.
    c->placeBlock(id[2], 60, 5.0, 0.9, 2, 0.5);
    const CreateFrame heading = *c->document().blocks[2].frame;
    EXPECT_EQ(heading.height, 8.0);
    EXPECT_EQ(heading.x, 0.5);
    EXPECT_EQ(heading.y, 1);
    EXPECT_EQ(heading.page, 49);
    // A page break cannot be placed at all, and a position that is not a number is refused for a
    // text as well, leaving both in the flow.
    c->placeBlock(id[4], 0, std::nullopt, 0.1, 0.1, 0.5);
    c->placeBlock(id[3], 0, std::nullopt, std::nan(""), 0.1, 0.5);
    EXPECT_FALSE(c->document().blocks[3].frame.has_value());
    EXPECT_FALSE(c->document().blocks[4].frame.has_value());

    // A flowing text dropped elsewhere keeps the width it had in the flow.
    const double W = templatePaperWidth(TemplatePaper::a4);
    // The box is measured before the move, because the layout changes with it. Frames hold widths
    // as a fraction of the page, so the box's width is divided by the paper's.
    const QRectF box = c->layout()->boxesOf(id[3]).first().rect;
    c->moveBlock(id[3], 1, 0.05, 0.4);
    const CreateFrame moved = *c->document().blocks[3].frame;
    EXPECT_NEAR(moved.width, box.width() / W, 1e-12);
    EXPECT_EQ(moved.page, 1);
    EXPECT_EQ(moved.x, 0.05);
    EXPECT_EQ(moved.y, 0.4);
    // At x = 0.5 the text would stick out on the right, so its left edge is pulled back to one
    // minus its width.
    c->moveBlock(id[3], 1, 0.5, 0.4);
    EXPECT_NEAR(c->document().blocks[3].frame->x, 1 - moved.width, 1e-12);
    c->clearFrame(id[3]);
    EXPECT_FALSE(c->document().blocks[3].frame.has_value());

    // selectAt takes the last box under the point.
    c->selectAt(0, c->layout()->boxesOf(id[1]).first().rect.center());
    EXPECT_EQ(c->selectedId(), id[1]);
    // A point outside the page clears the selection.
    c->selectAt(0, QPointF(-50, -50));
    EXPECT_FALSE(c->selectedId().has_value());
}

TEST_F(CreateEditorControllerTest, PagesAndTheLastGoodLayout)
{
    auto c = open(CreateDocument{}.withBlocks({text("a")}));
    EXPECT_FALSE(c->canRemoveTrailingPage());
    EXPECT_TRUE(c->addPage());
    EXPECT_EQ(c->document().minPages, 2);
    EXPECT_EQ(c->layout()->pages.size(), 2);
    EXPECT_TRUE(c->canRemoveTrailingPage());
    // The page counts from zero, so the stamp is on the added second page. A page with a stamp is
    // not empty and cannot be removed until the stamp is deleted.
    c->dropTextStamp(QPointF(0.5, 0.5), 1, "Paid", 0.2);
    EXPECT_FALSE(c->canRemoveTrailingPage());
    c->deleteStamp(*c->selectedStampId());
    EXPECT_TRUE(c->removeEmptyTrailingPage());
    EXPECT_EQ(c->layout()->pages.size(), 1);

    // More than 50 pages: the edit stays, the layout does not change.
    CreateDocument fifty = CreateDocument{}.withMinPages(50);
    auto full = open(fifty);
    EXPECT_FALSE(full->addPage());
    full->insert(CreateBlockKind::text, "x");
    const QString textId = *full->selectedId();
    // Placed near the foot of the last allowed page, so that a text which grows would need a page
    // 51.
    full->placeBlock(textId, 49, std::nullopt, 0.1, 0.9, 0.5);
    TextBlock longText;
    longText.text = QString("line\n").repeated(100);
    // 100 lines cannot fit in the last tenth of page 50, so the layout fails while the document
    // still takes the edit.
    full->replace(full->document().blocks.last().withContent(longText));
    EXPECT_TRUE(full->layoutError().has_value());
    // These pages come from the last layout that worked, so the view still has something to show
    // next to the error.
    EXPECT_EQ(full->layout()->pages.size(), 50);
    EXPECT_TRUE(full->document().blocks.last().as<TextBlock>()->text.startsWith("line"));
    // Back in the flow, the same long text has the earlier pages to run over, so the layout
    // succeeds and the error goes away.
    full->clearFrame(textId);
    EXPECT_FALSE(full->layoutError().has_value());
}

TEST_F(CreateEditorControllerTest, Stamps)
{
    auto c = open();
    // A stamp of blanks alone is ignored, matching the reader, which drops such stamps too.
    c->dropTextStamp(QPointF(0.5, 0.5), 0, "   ", 0.2);
    EXPECT_TRUE(c->document().stamps.isEmpty());
    c->dropTextStamp(QPointF(0, 0), 0, QString(100, QLatin1Char('x')), 0.3);
    ASSERT_EQ(c->document().stamps.size(), 1);
    const CreateStamp corner = c->document().stamps[0];
    EXPECT_EQ(corner.text.size(), 80);
    EXPECT_EQ(corner.x, 0); // pulled inside
    EXPECT_EQ(corner.y, 0);
    EXPECT_EQ(c->selectedStampId(), corner.id);

    // A tall image stamp is made narrower: its height is half the page.
    c->dropTextStamp(QPointF(0.5, 0.5), 0, "tall", 0.2);
    const QString tallFile = picture("tall.png", 10, 100);
    // The picture is 10 by 100, so its aspect is 0.1. At the requested width of 0.5 it would be
    // far taller than the page, so the width is reduced until the height is half the page.
    runTask(c->dropImageStamp(QPointF(0.5, 0.5), tallFile, 0, 0.1, 0.5));
    const CreateStamp tall = c->document().stamps.last();
    EXPECT_NEAR(c->stampHeight(tall), 0.5, 1e-12);
    EXPECT_LT(tall.width, 0.5);
    ASSERT_TRUE(tall.image.has_value());

    // Growing near the bottom edge stops at it.
    c->moveStamp(tall.id, 0, 1);
    // The stamp was just moved to the bottom, so growing it must not push its lower edge past 1.
    c->resizeStamp(tall.id, 0.5);
    const CreateStamp grown = c->document().stamps.last();
    EXPECT_NEAR(grown.y + c->stampHeight(grown), 1, 1e-9);

    // The loop ends because every drop adds a stamp. With a limit below 100 it would run forever,
    // so it has to change together with that limit.
    while (c->document().stamps.size() < 100) {
        c->dropTextStamp(QPointF(0.5, 0.5), 0, "s", 0.1);
    }
    // The picture is copied into the draft before the limit refuses the stamp, which is why the
    // folder holds two files: this one and the tall stamp's.
    runTask(c->dropImageStamp(QPointF(0.5, 0.5), picture("refused.png"), 0, 1, 0.1));
    EXPECT_EQ(c->document().stamps.size(), 100);
    // The refused stamp's copy stays in the draft.
    EXPECT_EQ(QDir(draftFolder(c->draftId()) + "/images").entryList(QDir::Files).size(), 2);
}

TEST_F(CreateEditorControllerTest, PhotosAreDecodedOnceAndAtMost1240Wide)
{
    // The photo is stored and the draft saved before opening, so the controller finds the file
    // under this id. The second name was not added to the draft.
    const QString id = store->newId();
    const QString big = runTask(store->addImage(id, picture("big.jpg", 4000, 3000)));
    CreateDocument document = CreateDocument{}.withBlocks(
        {CreateBlock::make(PhotoBlock{big, 1, CreateAlign::center, {}}),
         CreateBlock::make(PhotoBlock{QStringLiteral("p-gone.png"), 1, CreateAlign::center, {}})});
    runTask(store->save(id, document));
    auto c = open(document, id);
    EXPECT_TRUE(c->persisted());
    // Decoding finishes later, so the test keeps the event loop running while it waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->images().contains(big); }, 20000));
    // The width is limited to 1240 and the height follows the proportions: 3000 * 1240 / 4000 =
    // 930.
    EXPECT_EQ(c->images().value(big).width(), 1240);
    EXPECT_EQ(c->images().value(big).height(), 930);
    // The missing image stays among the requested ones, which is what keeps later edits from
    // asking for it again.
    EXPECT_EQ(c->requestedImages(), (QSet<QString>{big, "p-gone.png"}));
    EXPECT_FALSE(c->images().contains("p-gone.png"));
    EXPECT_FALSE(c->dirty()); // decoding is no edit
    // An edit does not try the missing one again.
    c->insert(CreateBlockKind::spacer);
    EXPECT_EQ(c->requestedImages().size(), 2);
}

TEST_F(CreateEditorControllerTest, DraftsAreSavedOrDiscarded)
{
    auto fresh = open(CreateDocument{}.withName("  ").withBlocks({CreateBlock::make(PhotoBlock{})}));
    EXPECT_FALSE(fresh->persisted());
    picked = picture("chosen.png");
    // Choosing a photo creates the draft's folder although nothing has been saved yet.
    runTask(fresh->choosePhoto(fresh->document().blocks[0].id));
    EXPECT_TRUE(fresh->document().blocks[0].as<PhotoBlock>()->image.has_value());
    EXPECT_TRUE(QFileInfo::exists(draftFolder(fresh->draftId())));
    // The controller was not persisted, so the folder made for the photo would otherwise be left
    // behind.
    runTask(fresh->discardUnsaved());
    EXPECT_FALSE(QFileInfo::exists(draftFolder(fresh->draftId())));

    auto named = open(CreateDocument{}.withName("  "));
    // The name passed in is a fallback: it replaces a blank name, while "Report" below is kept.
    runTask(named->saveDraft("Untitled"));
    EXPECT_EQ(named->document().name, "Untitled");
    EXPECT_TRUE(named->persisted());
    EXPECT_FALSE(named->dirty());
    // After a save, discarding must leave the draft alone.
    runTask(named->discardUnsaved());
    EXPECT_TRUE(QFileInfo::exists(draftFolder(named->draftId())));
    EXPECT_EQ(runTask(store->load(named->draftId()))->name, "Untitled");

    auto report = open(CreateDocument{}.withName("Report"));
    runTask(report->saveDraft("Untitled"));
    EXPECT_EQ(runTask(store->load(report->draftId()))->name, "Report");

    picked.clear(); // the user cancels
    auto cancelled = open(CreateDocument{}.withBlocks({CreateBlock::make(PhotoBlock{})}));
    runTask(cancelled->choosePhoto(cancelled->document().blocks[0].id));
    EXPECT_FALSE(cancelled->dirty());
}

TEST_F(CreateEditorControllerTest, APhotoChosenDuringASlowSaveSurvivesAndKeepsTheEditorDirty)
{
    CreateDocument large = CreateDocument{}.withBlocks({CreateBlock::make(PhotoBlock{})});
    // One photo and 299 spacers make 300 blocks, the most a document holds, which gives the save
    // more work.
    for (int i = 0; i < 299; ++i) {
        large.blocks.append(CreateBlock::make(SpacerBlock{4}));
    }
    // The save's four steps in workers (check, encode, write, list) take
    // longer than the photo's one copy; the outcome must not depend on it.
    auto c = open(large);
    const QString photoId = c->document().blocks[0].id;
    picked = picture("during.png");
    bool saved = false;
    // The task starts at this call and runs up to its first wait, so the save is already going
    // when the photo is chosen. The editor and the flag are passed as parameters, since captures
    // would not outlive the temporary lambda.
    auto save = [](CreateEditorController* editor, bool* done) -> QCoro::Task<void> {
        co_await editor->saveDraft("Untitled");
        *done = true;
    }(c.get(), &saved);
    runTask(c->choosePhoto(photoId));
    // Waiting here lets the save reach its end, including its clean-up of images, before the files
    // are checked.
    runTask(std::move(save));
    ASSERT_TRUE(saved);

    const std::optional<QString> image = c->document().blocks[0].as<PhotoBlock>()->image;
    ASSERT_TRUE(image.has_value());
    // The document being saved did not contain this photo, so its file must be spared by the
    // clean-up.
    EXPECT_TRUE(QFileInfo::exists(*store->imageFile(c->draftId(), *image)));
    EXPECT_TRUE(c->persisted());
    EXPECT_TRUE(c->dirty()); // the saved draft does not hold the photo: leaving still asks
    // The save wrote the document as it was when the save began.
    EXPECT_FALSE(runTask(store->load(c->draftId()))->blocks[0].as<PhotoBlock>()->image.has_value());

    // With no edit in between, a second save stores the photo and clears the dirty flag.
    runTask(c->saveDraft("Untitled"));
    EXPECT_FALSE(c->dirty());
    EXPECT_EQ(runTask(store->load(c->draftId()))->blocks[0].as<PhotoBlock>()->image, image);
}

TEST_F(CreateEditorControllerTest, UndoRedoAndCopies)
{
    auto c = open(CreateDocument{}.withName("Plan").withBlocks({text("a"), text("b")}));
    const QStringList ab = ids(*c);
    EXPECT_FALSE(c->canUndo());
    c->undo(); // nothing to undo: nothing happens
    EXPECT_FALSE(c->dirty());

    // Typing into one block is one step; a toggle after it is another.
    const CreateBlock a = c->document().blocks[0];
    for (const QString& typed : {QStringLiteral("a1"), QStringLiteral("a12"), QStringLiteral("a123")}) {
        TextBlock t = *a.as<TextBlock>();
        t.text = typed;
        // The flag marks the change as typing, so the three replacements merge into one step and a
        // single undo goes from "a123" back to "a".
        c->replace(a.withContent(t), true);
    }
    TextBlock bold = *c->document().blocks[0].as<TextBlock>();
    bold.bold = true;
    // Without the flag the change is a step of its own, even though it is the same block.
    c->replace(c->document().blocks[0].withContent(bold));
    c->placeBlock(ab[1], 1, std::nullopt, 0.2, 0.3, 0.5);
    c->rename("Renamed");

    // There are three steps by now: typing, bold and placement. The rename came last but is not
    // one of them, so this takes back the placement.
    c->undo();
    EXPECT_FALSE(c->document().blocks[1].frame.has_value());
    EXPECT_EQ(c->document().name, "Renamed"); // the name is no step
    c->undo();
    EXPECT_FALSE(c->document().blocks[0].as<TextBlock>()->bold);
    EXPECT_EQ(c->document().blocks[0].as<TextBlock>()->text, "a123");
    c->undo();
    EXPECT_EQ(c->document().blocks[0].as<TextBlock>()->text, "a");
    EXPECT_FALSE(c->canUndo());
    // Steps return in the order they were made, first the typing and then the bold.
    c->redo();
    c->redo();
    EXPECT_TRUE(c->document().blocks[0].as<TextBlock>()->bold);
    // Leaves the bold step waiting to be redone, so that the next edit has something to drop.
    c->undo();
    c->insert(CreateBlockKind::spacer); // a new edit drops what could be redone
    EXPECT_FALSE(c->canRedo());

    // A copy gets a new id, lands after the selection and is selected; a
    // framed copy sits a little lower and to the right.
    c->redo();
    c->placeBlock(ab[1], 0, std::nullopt, 0.2, 0.3, 0.5);
    c->select(ab[1]);
    // Taken as a copy, since the insertion changes both the blocks and the selection.
    const CreateBlock original = *c->selected();
    c->insertCopy(original);
    const CreateBlock copy = *c->selected();
    EXPECT_NE(copy.id, original.id);
    EXPECT_EQ(copy.content, original.content);
    EXPECT_EQ(c->document().blocks.indexOf(copy), c->document().blocks.indexOf(original) + 1);
    // The offset is 0.02 each way, so 0.2 becomes 0.22 and 0.3 becomes 0.32.
    EXPECT_NEAR(copy.frame->x, 0.22, 1e-9);
    EXPECT_NEAR(copy.frame->y, 0.32, 1e-9);
    // Undoing past a block drops its selection.
    c->undo();
    // The copy was selected and no longer exists after the undo, so keeping its id would point at
    // nothing.
    EXPECT_FALSE(c->selectedId().has_value());
}
