// The account kit on its own: the step meter, the code boxes and the page
// frame. This binary also runs the account pages against a private keyring,
// set up here for all of its tests.
#include "screens/account/account_layout.h"
#include "screens/account/account_notice.h"
#include "screens/account/code_boxes.h"
#include "screens/account/privacy_policy_button.h"
#include "screens/account/step_indicator.h"
#include "support/account/private_keyring.h"
#include "ui/kit/kit_label.h"
#include "ui/theme/theme_scope.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const auto* const accountScreensKeyring = ::testing::AddGlobalTestEnvironment(new orvel::testing::PrivateKeyring);

TEST(StepIndicator, BarsInTheAccentUpToTheStep)
{
    orvel::StepIndicator first(1, 2);
    EXPECT_EQ(first.accentBars(), 1);
    EXPECT_EQ(first.caption(), QStringLiteral("1 / 2"));
    EXPECT_EQ(first.accessibleName(), QStringLiteral("Step 1 of 2"));
    orvel::StepIndicator second(2, 2);
    EXPECT_EQ(second.accentBars(), 2);
}

TEST(CodeBoxes, KeepsAtMostSixAsciiDigits)
{
    struct Case {
        const char* name;
        QString before;
        QString typed;
        QString after;
    };
    const Case cases[] = {
        {"a letter changes nothing", QString(), QStringLiteral("a"), QString()},
        {"separators go", QString(), QStringLiteral("12 34-56"), QStringLiteral("123456")},
        {"Arabic-Indic digits", QString(), QStringLiteral("\u0661\u0662\u0663\u06F4\u06F5\u06F6"),
         QStringLiteral("123456")},
        {"eight digits keep their first six", QString(), QStringLiteral("12345678"), QStringLiteral("123456")},
        {"a seventh digit is refused", QStringLiteral("123456"), QStringLiteral("7"), QStringLiteral("123456")},
    };
    for (const Case& c : cases) {
        orvel::CodeBoxes boxes(QStringLiteral("code"));
        boxes.resize(360, 64);
        boxes.show();
        QLineEdit* field = boxes.field();
        for (const QChar ch : c.before) {
            QTest::keyClicks(field, QString(ch));
        }
        field->setFocus();
        field->end(false);
        // Paste-like: one edit with the whole text.
        field->insert(c.typed);
        emit field->textEdited(field->text());
        EXPECT_EQ(boxes.text(), c.after) << c.name;
    }
}

TEST(CodeBoxes, TheNextBoxToFillIsActive)
{
    orvel::CodeBoxes boxes(QStringLiteral("code"));
    boxes.resize(360, 64);
    boxes.show();
    QApplication::setActiveWindow(&boxes);
    boxes.field()->setFocus();
    EXPECT_EQ(boxes.activeBox(), 0);
    QTest::keyClicks(boxes.field(), QStringLiteral("123"));
    EXPECT_EQ(boxes.activeBox(), 3);
    QTest::keyClicks(boxes.field(), QStringLiteral("456"));
    EXPECT_EQ(boxes.activeBox(), 5);
    EXPECT_EQ(boxes.layoutDirection(), Qt::LeftToRight);
}

TEST(CodeBoxes, TheHiddenFieldsCaretNeverShowsInAnEmptyFocusedBox)
{
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0); // a caret that does not blink is always drawn
    QWidget window;
    new orvel::ThemeScope(&window);
    auto* boxes = new orvel::CodeBoxes(QStringLiteral("code"), {}, {}, &window);
    window.resize(360, 64);
    boxes->setGeometry(0, 0, 360, 64);
    window.show();
    QApplication::setActiveWindow(&window);
    boxes->field()->setFocus();
    ASSERT_TRUE(boxes->field()->hasFocus());
    QApplication::processEvents();
    const QImage shot = boxes->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QApplication::setCursorFlashTime(flash);
    // The inside of the first box, away from its border and round corners,
    // is the box's fill and nothing else.
    const int boxWidth = (360 - 8 * 5) / 6;
    const QRgb fill = shot.pixel(boxWidth / 2, 32);
    int others = 0;
    for (int y = 16; y < 48; ++y) {
        for (int x = 2; x < boxWidth - 3; ++x) {
            others += shot.pixel(x, y) != fill ? 1 : 0;
        }
    }
    EXPECT_EQ(others, 0);
}

// The icon stands at the start and the text begins after it, right to left
// too, where a layout's own margins stay where they were set.
TEST(AccountNotice, TheTextStartsAfterTheIconInBothDirections)
{
    struct Case {
        orvel::AccountNotice::Kind kind;
        int iconRoom; // inset, icon and gap
    };
    for (const Case c : {Case{orvel::AccountNotice::Kind::reason, 14 + 18 + 10},
                         Case{orvel::AccountNotice::Kind::info, 16 + 20 + 10}}) {
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QWidget host;
            new orvel::ThemeScope(&host);
            host.setLayoutDirection(direction);
            auto* notice = new orvel::AccountNotice(c.kind, QStringLiteral("Sign in to keep your files"), &host);
            host.resize(400, 80);
            notice->setGeometry(0, 0, 400, 80);
            host.show();
            QApplication::processEvents();
            const auto* text = notice->findChild<orvel::KitLabel*>();
            ASSERT_NE(text, nullptr);
            const QRect at = text->geometry();
            if (direction == Qt::RightToLeft) {
                EXPECT_LE(at.right(), notice->width() - c.iconRoom) << int(c.kind);
            } else {
                EXPECT_GE(at.left(), c.iconRoom) << int(c.kind);
            }
        }
    }
}

TEST(AccountLayout, NoBackButtonWithoutAPageToGoBackTo)
{
    orvel::AccountLayout page({QStringLiteral("Orvel account"), std::nullopt, std::nullopt, 2});
    page.resize(600, 500);
    page.show();
    QApplication::processEvents();
    EXPECT_EQ(page.backButton(), nullptr);
}

// The button leads out of Orvel: it shows the open-in-new sign at 16, not
// the forward arrow of a step within the application.
TEST(PrivacyPolicyButton, ShowsTheOpenInNewIconAtSixteen)
{
    orvel::PrivacyPolicyButton button;
    EXPECT_EQ(button.icon(), orvel::KitIcon::openInNew);
    EXPECT_EQ(button.iconBox(), 16);
    orvel::KitButton plain(orvel::KitButton::Kind::text, orvel::KitIcon::none, button.text());
    EXPECT_EQ(button.sizeHint().width() - plain.sizeHint().width(), 16 + 8);
}

} // namespace
