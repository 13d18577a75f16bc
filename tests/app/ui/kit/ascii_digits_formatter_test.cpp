/*
 * Checks the conversion of Arabic digits to ASCII at three levels: the bare text conversion, a
 * whole edit with its selection, and key presses in a real line edit. The conversion leaves other
 * characters alone; the edit step drops them and moves the selection to match.
 */
#include "ui/kit/ascii_digits_formatter.h"

#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace orvel;

TEST(AsciiDigitsFormatter, NormalizeTurnsBothArabicDigitSetsIntoAscii)
{
    EXPECT_EQ(AsciiDigitsFormatter::normalize(QStringLiteral(u"\u0661\u0662\u0663\u06F4\u06F5\u06F67a")),
              QStringLiteral("1234567a"));
    EXPECT_EQ(AsciiDigitsFormatter::normalize(QStringLiteral("a-b 9")), QStringLiteral("a-b 9"));
}

TEST(AsciiDigitsFormatter, EditsKeepDigitsAndMoveTheSelection)
{
    // Selection ends count the digits kept before them: in "12-34" position 3 follows "12-", so it
    // becomes 2. An unset selection of -1 stays -1, and 9 is clamped to the length, 2.
    struct Case {
        QString text;
        int base, extent;
        QString want;
        int wantBase, wantExtent;
    } cases[] = {
        {QStringLiteral("12-34"), 3, 3, QStringLiteral("1234"), 2, 2},
        {QStringLiteral(u"\u06F1\u06F2\u06F3"), 3, 3, QStringLiteral("123"), 3, 3},
        {QStringLiteral("a1b2"), 0, 4, QStringLiteral("12"), 0, 2},
        {QStringLiteral("12"), -1, -1, QStringLiteral("12"), -1, -1},
        {QStringLiteral("12"), 9, 9, QStringLiteral("12"), 2, 2},
    };
    for (const Case& c : cases) {
        const EditValue out = AsciiDigitsFormatter::formatEditUpdate({QStringLiteral("old"), 1, 1}, {c.text, c.base, c.extent});
        EXPECT_EQ(out.text, c.want) << c.text.toStdString();
        EXPECT_EQ(out.selectionBase, c.wantBase) << c.text.toStdString();
        EXPECT_EQ(out.selectionExtent, c.wantExtent) << c.text.toStdString();
    }
}

TEST(AsciiDigitsFormatter, InstalledOnAFieldTypingArabicIndicGivesAscii)
{
    QLineEdit field;
    AsciiDigitsFormatter::install(&field);
    for (QChar c : QStringLiteral(u"\u0664\u0662x")) {
        // The character travels as the event's text, since the key code is unknown.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&field, &press);
    }
    EXPECT_EQ(field.text(), QStringLiteral("42"));
    EXPECT_EQ(field.cursorPosition(), 2);
}
