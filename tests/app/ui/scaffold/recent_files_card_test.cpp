/*
 * Checks the card that offers recently used files: what its rows say, how files are chosen, and
 * how the "Browse device" button is drawn. Two kinds of card are covered: one hands a file over at
 * a tap, the other collects ticks and hands the files over through a "Use" button. Choices come
 * back through callbacks that the tests record. Where wording or properties are not enough, the
 * tests grab the painted widget and look at its text or pixels.
 */
#include "ui/scaffold/recent_files_card.h"

#include "core/current_l10n.h"
#include "core/formatters.h"
#include "ui/kit/kit_paint.h"
#include "ui/navigation/navigator.h"
#include "ui/navigation/route.h"
#include "ui/scaffold/recent_row.h"

#include "../flow/flow_fixture.h"
#include "../kit/kit_fixture.h"
#include "support/drawn_text.h"
#include "support/ink_gap.h"
#include "support/painted_text.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

class RecentFilesCardTest : public orvel::testing::TempDirTest {
protected:
    // A file of size bytes last changed hoursAgo hours ago.
    QString write(const QString& name, int size, int hoursAgo)
    {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        // The bytes must reach the disk before the time is set; written later, on closing, they
        // would make the file look changed just now. The time can only be set while the file is
        // open.
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime);
        return file;
    }
    static void tap(QWidget* row) { QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center()); }
    // Children come back in the order they were added, so row i belongs to file i of the list
    // given to the card.
    static QList<RecentRow*> rows(RecentFilesCard* card) { return card->findChildren<RecentRow*>(); }
    // Gives null on a card without ticks, which has no such button.
    static QPushButton* use(RecentFilesCard* card)
    {
        return card->findChild<QPushButton*>(QStringLiteral("recent-use"));
    }
};

TEST_F(RecentFilesCardTest, RowsNameTheFileAndGiveItsSizeAndAge)
{
    const QString report = write(QStringLiteral("report.final.pdf"), 2048, 3);
    const QString photo = write(QStringLiteral("photo.png"), 512, 30);
    orvel::testing::KitWindow win;
    auto* card = win.hold(new RecentFilesCard(
                              {report, photo}, false, [](QStringList) {}, [] {}, {}, true),
                          {420, 360});
    const QList<RecentRow*> shown = rows(card);
    ASSERT_EQ(shown.size(), 2);
    // Only the last suffix is dropped: report.final.pdf keeps its inner dot.
    EXPECT_EQ(shown[0]->text(), QStringLiteral("report.final"));
    // The age's wording depends on the clock (three hours ago is yesterday just after midnight).
    EXPECT_EQ(shown[0]->facts(), "2.0 KB · " + shortAgo(*currentL10n(), QFileInfo(report).lastModified()));
    EXPECT_EQ(shown[1]->text(), QStringLiteral("photo"));
    EXPECT_EQ(shown[1]->facts(), "512 B · " + shortAgo(*currentL10n(), QFileInfo(photo).lastModified()));
    // The spoken name has the file's name and size but leaves out its age.
    EXPECT_EQ(shown[0]->accessibleName(), QStringLiteral("report.final, 2.0 KB"));
    for (RecentRow* row : shown) {
        EXPECT_GE(row->height(), 52);
    }
    // Reads back what was really painted, so a row whose text is right but cut short or not drawn
    // fails here.
    const QStringList lines = orvel::testing::paintedLines(card);
    EXPECT_TRUE(lines.contains(shown[0]->facts())) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("report.final"))) << lines.join(u'|').toStdString();
}

// Right to left the size stands on the right and reads "2.0 KB", the age beside it.
TEST_F(RecentFilesCardTest, ARowsSizeAndAgeKeepTheirOrderInEveryRightToLeftLanguage)
{
    using orvel::testing::drawnText;
    using orvel::testing::LineDirection;
    const QString report = write(QStringLiteral("report.pdf"), 2048, 3);
    for (const char* code : {"ar", "fa", "fa_AF", "ps", "ur"}) {
        const QString tag = QString::fromLatin1(code);
        // The tag is split by hand for fa_AF, which has a country part. The row takes its wording
        // from the tracked language, so this has to come before the row is built.
        trackAppLocale(lookupAppLocalizations(tag.contains(u'_') ? Locale("fa", "AF") : Locale(tag)));
        const RecentRow row(report, false);
        const QString facts = row.facts();
        // The order must hold both on a line set right to left and on one that takes its direction
        // from the first strong letter.
        for (const LineDirection direction : {LineDirection::rightToLeft, LineDirection::firstStrong}) {
            EXPECT_EQ(drawnText(facts, direction), orvel::testing::partsFromRightToLeft(facts, QStringLiteral(" · ")))
                << code;
        }
        // The drawn text is read from left to right, so its end is the right edge, where the size
        // belongs.
        EXPECT_TRUE(drawnText(facts, LineDirection::rightToLeft).endsWith(QStringLiteral("2.0 KB"))) << code;
    }
    // The tracked language is shared between tests, so it is cleared again.
    trackAppLocale(nullptr);
}

TEST_F(RecentFilesCardTest, TicksShowUseAndItTakesTheFilesInListOrder)
{
    const QStringList files{write("one.pdf", 10, 1), write("two.pdf", 10, 2), write("three.pdf", 10, 3)};
    QList<QStringList> taken;
    orvel::testing::KitWindow win;
    auto* card = win.hold(new RecentFilesCard(
                              files, true, [&](QStringList f) { taken << f; }, [] {}, {}, true),
                          {420, 420});
    QApplication::processEvents();
    const QList<RecentRow*> shown = rows(card);
    ASSERT_EQ(shown.size(), 3);
    ASSERT_TRUE(use(card));
    // The button exists from the start and is only hidden, so its visibility is what has to be
    // checked.
    EXPECT_FALSE(use(card)->isVisibleTo(card)); // nothing ticked: no "Use" at all

    // Ticked in reverse on purpose: the selection below must follow the list, first file before
    // third, and not the order of the taps.
    tap(shown[2]);
    tap(shown[0]);
    EXPECT_TRUE(taken.isEmpty()); // a tick takes nothing yet
    EXPECT_TRUE(use(card)->isVisibleTo(card));
    EXPECT_TRUE(use(card)->isEnabled());
    EXPECT_EQ(use(card)->text(), QStringLiteral("Use 2 files"));
    EXPECT_TRUE(shown[0]->isChecked() && !shown[1]->isChecked() && shown[2]->isChecked());
    EXPECT_EQ(card->selected(), (QStringList{files[0], files[2]}));
    QApplication::processEvents();
    const QImage picture = card->grab().toImage();
    orvel::testing::keepScreenshot(picture, QStringLiteral("recent-files-card-ticked"));
    // A ticked box is drawn in the accent colour, an empty one is not.
    const QColor accent = kit::colorsFor(card).accent;
    const auto boxColour = [&](RecentRow* row) {
        // Inside the box's top left corner, clear of the check mark.
        const QPoint box = row->mapTo(card, QPoint(18, row->height() / 2 - 6));
        return QColor(picture.pixel(box * picture.devicePixelRatio()));
    };
    EXPECT_EQ(boxColour(shown[0]), accent);
    EXPECT_NE(boxColour(shown[1]), accent);

    use(card)->click();
    // One click makes one call with both files, not one call per file.
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(taken[0], (QStringList{files[0], files[2]}));

    // Using the files does not clear the ticks, so this tap removes one of two and leaves one.
    tap(shown[0]);
    EXPECT_EQ(use(card)->text(), QStringLiteral("Use 1 file"));
    tap(shown[2]);
    EXPECT_FALSE(use(card)->isVisibleTo(card)); // the last tick removed
}

TEST_F(RecentFilesCardTest, OneFileIsTakenAtATapAndADisabledCardDoesNothing)
{
    const QStringList files{write("one.pdf", 10, 1), write("two.pdf", 10, 2)};
    QList<QStringList> taken;
    int browsed = 0;
    // A window and card of their own for each state, so nothing carries over from the enabled
    // round to the disabled one.
    for (const bool enabled : {true, false}) {
        taken.clear();
        orvel::testing::KitWindow win;
        auto* card = win.hold(new RecentFilesCard(
                                  files, false, [&](QStringList f) { taken << f; }, [&] { ++browsed; }, {}, enabled),
                              {420, 360});
        EXPECT_EQ(use(card), nullptr);
        const QList<RecentRow*> shown = rows(card);
        ASSERT_EQ(shown.size(), 2);
        EXPECT_FALSE(shown[1]->isCheckable());
        // The second row, so that a card that handed over its first file whatever was tapped would
        // fail.
        tap(shown[1]);
        EXPECT_EQ(taken, enabled ? QList<QStringList>{{files[1]}} : QList<QStringList>{}) << enabled;
        EXPECT_EQ(card->findChild<QPushButton*>(QStringLiteral("recent-browse"))->isEnabled(), enabled);
    }
}

// "Browse device" draws its icon and its label together in the middle of the
// card's width, in the application's window, right to left as left to right.
class RecentFilesCardWindowTest : public orvel::testing::FlowAppTest {};

TEST_F(RecentFilesCardWindowTest, BrowseDeviceKeepsItsLabelBesideItsIconInEitherDirection)
{
    const QString report = path(QStringLiteral("report.pdf"));
    QFile out(report);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(2048, 'x'));
    out.close();
    for (const char* language : {"en", "ar", "ur"}) {
        // Set before the card is built, so that its texts and direction belong to this language
        // from the start.
        setLanguage(QString::fromLatin1(language));
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new RecentFilesCard(
            {report}, false, [](QStringList) {}, [] {}, {}, true));
        // Takes up the spare height, so the card keeps its natural size at the top of the page.
        layout->addStretch(1);
        navigator()->push(new Route(QStringLiteral("/card"), page));
        settleWindow();
        auto* browse = page->findChild<QPushButton*>(QStringLiteral("recent-browse"));
        ASSERT_TRUE(browse);
        // The button gets its width from the layout, which may take a few turns of the event loop;
        // measuring earlier would judge a button that does not span the card yet.
        ASSERT_TRUE(orvel::testing::waitUntil([&] { return browse->isVisible() && browse->width() > 300; }, 4000))
            << "the button spans the card";
        if (QString::fromLatin1(language) == u"ar") {
            keepScreenshot(scope.get(), QStringLiteral("recent-card-ar"));
        }
        const QImage picture = browse->grab().toImage();
        const double ratio = picture.devicePixelRatio();
        // The middle half of the height, 8 logical pixels in from each side, keeps the button's
        // border out of the count. A button of 400 by 48 at ratio 2 gives a band at (16, 24) of
        // 768 by 48 device pixels.
        const QRect band(int(8 * ratio), int(browse->height() * ratio / 4), int((browse->width() - 16) * ratio),
                         int(browse->height() * ratio / 2));
        const orvel::testing::InkSpread ink = orvel::testing::inkSpread(picture, band);
        // A negative first column means that no ink was found, and the checks below would mean
        // nothing.
        ASSERT_GE(ink.first, 0) << language;
        // The widest empty stretch between inked columns covers both the space from icon to label
        // and the spaces between words; an icon left at the edge would make it far wider than 12.
        EXPECT_LE(ink.widestGap, int(12 * ratio))
            << language << ": the label stands " << ink.widestGap << " px from its icon";
        // The middle of the ink, back in logical pixels, against the middle of the button: ink
        // from 300 to 500 at ratio 2 has its middle at 200, which is right for a width of 400.
        EXPECT_NEAR((ink.first + ink.last) / 2.0 / ratio, browse->width() / 2.0, 8) << language;
        // Takes the page away again, so the next language starts from the same stack.
        navigator()->pop();
        settleWindow();
    }
}

} // namespace
