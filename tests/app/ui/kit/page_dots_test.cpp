/*
 * Lays out a row of three dots in English and in Arabic, checks their sizes and order, then clicks
 * two of them and moves the current one.
 */
#include "ui/kit/page_dots.h"

#include "kit_fixture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace orvel;

TEST(PageDots, TheCurrentDotIsWideAndATapNamesItsDot)
{
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
        orvel::testing::KitWindow win(OrvelApp::desktopLight(), language);
        QList<int> tapped;
        auto* holder = new QWidget;
        auto* dots = new PageDots(3, 1, [&tapped](int i) { tapped << i; }, holder);
        // The holder has no layout to size the row, so it takes its hint here, before any dot is
        // measured or clicked.
        dots->resize(dots->sizeHint());
        win.hold(holder, {200, 60});
        EXPECT_EQ(dots->dotRect(0).width(), PageDots::dot);
        EXPECT_EQ(dots->dotRect(1).width(), PageDots::wideDot);
        EXPECT_EQ(dots->dotRect(2).width(), PageDots::dot);
        EXPECT_EQ(dots->dotRect(0).height(), PageDots::dot);
        // Dots read in the layout's direction.
        const bool rtl = language == QLatin1String("ar");
        EXPECT_EQ(dots->dotRect(0).left() > dots->dotRect(2).left(), rtl);

        // The tap area reaches 12 above the dot and 3 beside it.
        const QRectF first = dots->dotRect(0);
        // A click 11 above the dot's top lands outside the drawn dot but within the reach of 12.
        QTest::mouseClick(dots, Qt::LeftButton, {}, QPoint(int(first.center().x()), int(first.top() - 11)));
        QTest::mouseClick(dots, Qt::LeftButton, {}, dots->dotRect(2).center().toPoint());
        // The indices are the same in both languages, although dot 0 sits on the right in Arabic.
        EXPECT_EQ(tapped, (QList<int>{0, 2})) << language.toStdString();

        dots->setCurrent(2);
        EXPECT_EQ(dots->dotRect(2).width(), PageDots::wideDot);
        EXPECT_EQ(dots->dotRect(1).width(), PageDots::dot);
    }
}
