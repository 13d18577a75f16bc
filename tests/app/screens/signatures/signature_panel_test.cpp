#include "signature_screens_fixture.h"

#include "screens/signatures/placed_signature_box.h"
#include "screens/signatures/signature_panel.h"
#include "screens/signatures/signature_rendering.h"
#include "core/async_tasks.h"
#include "core/formatters.h"

#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <memory>

using namespace orvel;
using orvel::testing::drainEvents;
using orvel::testing::runTask;
using orvel::testing::waitUntil;

namespace {

// A page that takes drops as a signing screen does: a saved item lands
// 0.3 of the page wide, a stamp as its rendered text; every placement shows
// in a box, the last one selected.
class TestSigningPage : public QWidget {
public:
    TestSigningPage(StorageService* storage, QWidget* parent) : QWidget(parent), _storage(storage)
    {
        setObjectName(QStringLiteral("testSigningPage"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        panel = new SignaturePanel(this);
        panel->setFixedWidth(280);
        row->addWidget(panel);
        page = new SignDropArea(this);
        page->setObjectName(QStringLiteral("testPage"));
        // The size is fixed because place() divides by 400 and 520 and pageAspect() repeats the
        // same numbers; change them together.
        page->setFixedSize(400, 520);
        page->setAutoFillBackground(true);
        QPalette white = page->palette();
        white.setColor(QPalette::Window, Qt::white);
        page->setPalette(white);
        row->addWidget(page, 0, Qt::AlignTop);
        row->addStretch(1);
        // A signal handler cannot await, so the coroutine is started here and left to finish by
        // itself.
        connect(page, &SignDropArea::dropped, this, [this](const SignDragItem& item, QPointF at) {
            unawaited(place(this, item, at), QStringLiteral("test page"));
        });
    }

    double pageAspect() const { return 400.0 / 520.0; }

    // Parameters are taken by value so that they live in the coroutine frame after the signal
    // handler has returned. The page may be deleted while a question is open, which is why it is
    // held by a QPointer and not by this.
    static QCoro::Task<void> place(QPointer<TestSigningPage> self, SignDragItem item, QPointF at)
    {
        SignaturePlacement placement;
        placement.x = at.x() / 400.0;
        placement.y = at.y() / 520.0;
        // This branch never suspends, so a saved item is in placements by the time the dropped
        // signal returns. The stamp branch awaits a text, a file name and the rendering.
        if (item.asset) {
            // QImageReader can usually give the size from the header without decoding the picture.
            // The cast below keeps the division from being done in integers: 300 by 100 gives 3.0.
            const QSize size = QImageReader(item.asset->filePath).size();
            placement.file = item.asset->filePath;
            placement.aspect = double(size.width()) / size.height();
            placement.w = 0.3;
        } else {
            QCoro::Task<std::optional<QString>> asking =
                stampTextFor(self.data(), *item.kind, self->name, [self](QString entered) {
                    // Keeping the entered name on the page lets a later name or initials stamp be
                    // made without asking again.
                    if (self) {
                        self->name = entered;
                    }
                });
            const std::optional<QString> text = co_await std::move(asking);
            // No text means that the question was cancelled: nothing is placed and name keeps its
            // earlier value.
            if (!self || !text) {
                co_return;
            }
            JobTask<QString> naming = self->_storage->newTempFile(QStringLiteral("stamp.png"));
            const QString file = co_await std::move(naming);
            QCoro::Task<std::pair<QString, double>> rendering = renderTextStamp(*text, file);
            const auto [written, aspect] = co_await std::move(rendering);
            placement.file = written;
            placement.aspect = aspect;
            placement.w = 0.22;
            self->stampTexts << *text;
        }
        if (!self) {
            co_return;
        }
        // Each placement has its own heap object, so its address survives growth and reordering of
        // the vector. The boxes and the tests hold on to these addresses.
        self->placements.push_back(std::make_unique<SignaturePlacement>(placement));
        self->showBoxes();
    }

    void showBoxes()
    {
        // The old boxes are deleted at once, so box pointers taken before this call are dangling
        // afterwards. Fetch them from boxes again.
        qDeleteAll(boxes);
        boxes.clear();
        for (std::size_t i = 0; i < placements.size(); ++i) {
            PlacedSignatureBox::Options options;
            options.placement = placements[i].get();
            options.pageSize = QSizeF(page->size());
            options.pageAspect = pageAspect();
            options.selected = i + 1 == placements.size();
            options.onChanged = [this] { ++changes; };
            options.onTap = [this] { ++taps; };
            // Only the index is recorded; the placement and its box stay, so the box is not
            // destroyed inside its own callback.
            options.onRemove = [this, i] { removed << int(i); };
            auto* box = new PlacedSignatureBox(options, page);
            box->show();
            boxes << box;
        }
    }

    SignaturePanel* panel = nullptr;
    SignDropArea* page = nullptr;
    std::vector<std::unique_ptr<SignaturePlacement>> placements;
    QList<PlacedSignatureBox*> boxes;
    std::optional<QString> name;
    // Texts of placed stamps in order of completion; saved items add nothing here.
    QStringList stampTexts;
    int changes = 0;
    int taps = 0;
    QList<int> removed;

private:
    StorageService* _storage;
};

class SignaturePanelTest : public orvel::testing::SignatureWindowTest {
protected:
    TestSigningPage* openPage()
    {
        auto* page = new TestSigningPage(services->storage(), nullptr);
        navigator()->push(new Route(QStringLiteral("/test/sign"), page));
        // The panel fills its items asynchronously. The result of the wait is ignored, so a test
        // that needs the items has to check them itself.
        waitUntil([&] { return page->panel->items().has_value(); }, 3000);
        return page;
    }
    // Drags source to the point at of target with the mouse.
    void dragTo(QWidget* source, QWidget* target, QPoint at)
    {
        QTest::mousePress(source, Qt::LeftButton, {}, QPoint(10, 10));
        const QPoint start = source->mapToGlobal(QPoint(10, 10));
        const QPoint end = target->mapToGlobal(at);
        for (int i = 1; i <= 10; ++i) {
            // Multiplying before dividing makes the tenth step land exactly on end, although
            // dividing a QPoint rounds.
            const QPoint global = start + (end - start) * i / 10;
            // A move carries no button of its own but reports the left one as held. It is sent to
            // the source even when the point lies outside it, as happens while a widget has the
            // mouse grabbed.
            QMouseEvent move(QEvent::MouseMove, QPointF(source->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(source, &move);
        }
        QTest::mouseRelease(source, Qt::LeftButton, {}, source->mapFromGlobal(end));
        QApplication::processEvents();
    }
    // Drags inside a box from one of its points by delta.
    void dragBox(PlacedSignatureBox* box, QPointF from, QPoint delta)
    {
        const QPoint start = from.toPoint();
        QTest::mousePress(box, Qt::LeftButton, {}, start);
        for (int i = 1; i <= 4; ++i) {
            const QPoint local = start + delta * i / 4;
            // The global point is worked out from the box's current position, so it includes any
            // distance the box was moved by earlier steps.
            QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(box->mapToGlobal(start) + delta * i / 4), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(box, &move);
        }
        QTest::mouseRelease(box, Qt::LeftButton, {}, start + delta);
        QApplication::processEvents();
    }
    QString inkImage(const QString& name)
    {
        // The 3 to 1 size is what the aspect checks count on, and the format has an alpha channel
        // so that the background can be transparent.
        QImage image(300, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setPen(QPen(QColor(0x11, 0x11, 0x11), 6));
        painter.drawLine(20, 70, 280, 30);
        painter.end();
        const QString file = path(name);
        image.save(file);
        return file;
    }
};

TEST_F(SignaturePanelTest, ASavedSignatureAndADateChipDraggedOntoAPageBecomeBoxesThatMoveAndResize)
{
    // Added before the page is opened, so that the panel finds it when it loads its items.
    const SignatureAsset asset = runTask(vault()->add(inkImage(QStringLiteral("sig.png")), QStringLiteral("Ada"),
                                                      SignatureAssetType::signature));
    showApp();
    TestSigningPage* host = openPage();
    ASSERT_EQ(host->panel->items()->size(), 1);
    QWidget* tile = named(QStringLiteral("sign-asset-") + asset.id);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->size(), QSize(112, 52));
    EXPECT_EQ(tile->cursor().shape(), Qt::OpenHandCursor);
    for (const char* chip : {"sign-chip-date", "sign-chip-initials", "sign-chip-name"}) {
        EXPECT_NE(named(QString::fromLatin1(chip)), nullptr) << chip;
    }

    // While the drag hovers over the page, the hint covers it and the copy follows.
    auto* source = static_cast<SignDragSource*>(tile);
    // The drag is spelled out here instead of using dragTo(), because the state has to be examined
    // between the move and the release.
    QTest::mousePress(source, Qt::LeftButton, {}, QPoint(10, 10));
    const QPoint over = host->page->mapToGlobal(QPoint(100, 200));
    QMouseEvent move(QEvent::MouseMove, QPointF(source->mapFromGlobal(over)), QPointF(over), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(source, &move);
    EXPECT_TRUE(source->dragging());
    EXPECT_TRUE(host->page->hovered());
    EXPECT_TRUE(named(QStringLiteral("drop-to-sign"))->testAttribute(Qt::WA_TransparentForMouseEvents));
    QWidget* copy = named(QStringLiteral("sign-drag-copy"));
    ASSERT_NE(copy, nullptr);
    // The top left corner of the copy sits exactly at the pointer.
    EXPECT_EQ(copy->mapToGlobal(QPoint(0, 0)), over);
    keep(QStringLiteral("signature-panel-drag-light"));
    QTest::mouseRelease(source, Qt::LeftButton, {}, source->mapFromGlobal(over));
    QApplication::processEvents();
    EXPECT_FALSE(host->page->hovered());
    // No waiting is needed, since placing a saved item never suspends.
    ASSERT_EQ(host->placements.size(), 1u);
    SignaturePlacement& signature = *host->placements[0];
    // The drop point becomes the top left corner of the placement: 100 of 400 pixels is 0.25.
    EXPECT_DOUBLE_EQ(signature.x, 100.0 / 400);
    EXPECT_DOUBLE_EQ(signature.y, 200.0 / 520);
    EXPECT_DOUBLE_EQ(signature.aspect, 3.0);

    // The date chip gives a stamp of today's date in JetBrains Mono.
    dragTo(named(QStringLiteral("sign-chip-date")), host->page, QPoint(60, 60));
    // Making the stamp involves awaited steps, so the second placement can arrive after the drop
    // has been handled.
    ASSERT_TRUE(waitUntil([&] { return host->placements.size() == 2; }, 3000));
    EXPECT_EQ(host->stampTexts, QStringList{formatDay(QDateTime::currentDateTime())});
    const SignaturePlacement& date = *host->placements[1];
    const QImage stamp(date.file);
    ASSERT_FALSE(stamp.isNull());
    // A transparent corner shows that the stamp is drawn without a background.
    EXPECT_EQ(qAlpha(stamp.pixel(0, 0)), 0);
    EXPECT_DOUBLE_EQ(date.aspect, double(stamp.width()) / stamp.height());
    EXPECT_GT(stamp.height(), 64 + 19);
    EXPECT_LT(stamp.height(), 64 * 2);

    // Select the signature's box and move it past the right and bottom edges: it stops there.
    host->placements.front().swap(host->placements.back());
    // Only the last placement is selected, hence the swap above. It exchanges the pointers and not
    // the objects, so signature still refers to the same placement.
    host->showBoxes();
    PlacedSignatureBox* box = host->boxes.last();
    ASSERT_TRUE(box->selected());
    SignaturePlacement& moved = signature;
    ASSERT_EQ(host->placements.back().get(), &signature);
    // imageRect() is in page coordinates while mouse events need box coordinates, so the box's
    // origin is subtracted. The handle rectangles used further down are already relative to the
    // box.
    const QPointF centre = box->imageRect().center() - QPointF(box->geometry().topLeft());
    dragBox(box, centre, QPoint(600, 900));
    EXPECT_GE(host->taps, 1);
    EXPECT_GT(host->changes, 0);
    // The height is a fraction of the page height: 0.3 of 400 is 120 pixels wide, 40 high at
    // aspect 3, and 40 / 520 is about 0.077. The box therefore stops at x = 0.7 and y of about
    // 0.923.
    const double height = moved.heightOn(host->pageAspect());
    EXPECT_DOUBLE_EQ(moved.x, 1 - moved.w);
    EXPECT_DOUBLE_EQ(moved.y, 1 - height);
    // And back past the top left corner: it stops at 0.
    dragBox(box, box->imageRect().center() - QPointF(box->geometry().topLeft()), QPoint(-900, -900));
    EXPECT_DOUBLE_EQ(moved.x, 0);
    EXPECT_DOUBLE_EQ(moved.y, 0);
    // Resize by the handle: the aspect stays, the top left corner too.
    const double before = moved.w;
    dragBox(box, box->resizeHandle().center(), QPoint(80, 0));
    // 80 pixels of a 400 pixel page add 0.2, taking the width from 0.3 to 0.5.
    EXPECT_NEAR(moved.w, before + 80.0 / 400, 1e-9);
    EXPECT_DOUBLE_EQ(moved.x, 0);
    EXPECT_DOUBLE_EQ(moved.y, 0);
    EXPECT_NEAR(box->imageRect().width() / box->imageRect().height(), 3.0, 0.05);
    // Never narrower than 6 % of the page.
    dragBox(box, box->resizeHandle().center(), QPoint(-2000, 0));
    EXPECT_DOUBLE_EQ(moved.w, 0.06);
    keep(QStringLiteral("signature-panel-boxes-light"));
    // The remove handle.
    QTest::mouseClick(box, Qt::LeftButton, {}, box->removeHandle().center().toPoint());
    // The signature was the second of two boxes, so its index is 1.
    EXPECT_EQ(host->removed, (QList<int>{1}));
}

TEST_F(SignaturePanelTest, BoxesStayInsideThePage)
{
    // Each row gives a start position and width, a move in pixels on a 400 by 400 page, and the
    // expected position. In the last row 40 / 400 adds 0.1 to x and 80 / 400 adds 0.2 to y. In the
    // first, x is limited to 1 - 0.3 = 0.7.
    const struct {
        double x, y, w;
        QPointF delta;
        double x2, y2;
    } moves[] = {
        // A box that sticks out past the right edge is pulled back by the first step.
        {0.9, 0.1, 0.3, {1, 0}, 0.7, 0.1},
        // One wider than the page goes to x = 0.
        {0.5, 0.1, 1.4, {1, 0}, 0.0, 0.1},
        {0.2, 0.2, 0.3, {-400, -400}, 0.0, 0.0},
        {0.2, 0.2, 0.3, {40, 80}, 0.3, 0.4},
    };
    showApp();
    QWidget page;
    page.resize(400, 400);
    for (const auto& m : moves) {
        SignaturePlacement placement;
        placement.aspect = 2;
        placement.x = m.x;
        placement.y = m.y;
        placement.w = m.w;
        // The box keeps a pointer to placement, which is declared first and so outlives it. The
        // three callbacks are left empty.
        PlacedSignatureBox box({&placement, QSizeF(400, 400), 1.0, true, {}, {}, {}}, &page);
        box.moveBy(m.delta);
        EXPECT_NEAR(placement.x, m.x2, 1e-9);
        EXPECT_NEAR(placement.y, m.y2, 1e-9);
    }
    // Resizing never makes a box taller than the space below it.
    SignaturePlacement low;
    low.aspect = 2;
    low.x = 0.1;
    low.y = 0.9;
    low.w = 0.1;
    PlacedSignatureBox box({&low, QSizeF(400, 400), 1.0, true, {}, {}, {}}, &page);
    box.resizeBy(300);
    // Unlimited, 300 pixels would widen the box from 0.1 to 0.85. Only 0.1 of the page is left
    // below y = 0.9, and at aspect 2 on a square page that height allows a width of 0.2.
    EXPECT_NEAR(low.w, (1 - 0.9) * 2 / 1.0, 1e-9);
    EXPECT_LE(low.y + low.heightOn(1.0), 1 + 1e-9);
    // The image is decoded in steps of 64 pixels, from 64 to 4096.
    low.w = 0.05;
    // At 0.05 the box is just 20 pixels wide on the page, less than one step, so this exercises
    // the lower limit.
    EXPECT_EQ(box.decodeWidth() % 64, 0);
    EXPECT_GE(box.decodeWidth(), 64);
}

TEST_F(SignaturePanelTest, NameAndInitialsAskOnceAndAreReused)
{
    showApp();
    TestSigningPage* host = openPage();
    // Nothing was added to the vault in this test, so the panel shows its empty state.
    EXPECT_NE(named(QStringLiteral("signPanelEmpty")), nullptr);
    // The first name stamp asks; a cancelled question places nothing.
    dragTo(named(QStringLiteral("sign-chip-name")), host->page, QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return dialogOf("prompt") != nullptr; }, 3000));
    dialogOf("prompt")->reject();
    drainEvents(); // what is queued has run: no wrong placement
    EXPECT_TRUE(host->placements.empty());
    dragTo(named(QStringLiteral("sign-chip-name")), host->page, QPoint(40, 40));
    // The surrounding spaces and small letters are deliberate: the stamps below must read "ada
    // lovelace" and "AL", so the name is trimmed and the initials are capitalised.
    ASSERT_TRUE(answerPrompt(QStringLiteral("  ada lovelace ")));
    ASSERT_TRUE(waitUntil([&] { return host->placements.size() == 1; }, 3000));
    // Initials come from the remembered name, without a question.
    dragTo(named(QStringLiteral("sign-chip-initials")), host->page, QPoint(40, 140));
    // Nobody answers a prompt here, so the placement can only arrive if the remembered name was
    // used.
    ASSERT_TRUE(waitUntil([&] { return host->placements.size() == 2; }, 3000));
    EXPECT_EQ(dialogOf("prompt"), nullptr);
    EXPECT_EQ(host->stampTexts, (QStringList{"ada lovelace", "AL"}));
}

// Makes no expectations of its own; it brings the panel and a placed box into each look and hands
// the window to keep().
TEST_F(SignaturePanelTest, RendersThePanelAndPage)
{
    runTask(vault()->add(inkImage(QStringLiteral("a.png")), QStringLiteral("Ada"), SignatureAssetType::signature));
    runTask(vault()->add(inkImage(QStringLiteral("b.png")), QStringLiteral("AL"), SignatureAssetType::initials));
    showApp();
    const struct {
        const char* name;
        ThemeMode mode;
        const char* language;
    } looks[] = {{"light", ThemeMode::light, "en"}, {"dark", ThemeMode::dark, "en"}, {"arabic", ThemeMode::light, "ar"}};
    for (const auto& look : looks) {
        lookLike(look.mode, look.language);
        // A new page is opened after the look is set and popped at the end of the round, so every
        // look starts with a freshly built panel and no earlier placements.
        TestSigningPage* host = openPage();
        SignaturePlacement placement;
        placement.file = path(QStringLiteral("a.png"));
        placement.aspect = 3;
        placement.x = 0.2;
        placement.y = 0.6;
        placement.w = 0.5;
        // The placement is added directly, without a drag, so its position is the same in each
        // look.
        host->placements.push_back(std::make_unique<SignaturePlacement>(placement));
        host->showBoxes();
        settleWindow();
        keep(QStringLiteral("signature-panel-") + QString::fromLatin1(look.name));
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
