#include "ui/kit/label_text.h"

#include "kit_fixture.h"
#include "l10n/app_localizations.h"
#include "support/painted_text.h"
#include "ui/app_assets.h"
#include "ui/kit/kit_label.h"
#include "ui/kit/kit_paint.h"
#include "ui/kit/primary_button.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// The English catalogue's texts that hold an "&" ("Black & white", ...).
QStringList textsWithAmpersand()
{
    QFile file(QStringLiteral(ORVEL_SOURCE_DIR "/app/l10n/messages/en.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    QStringList texts;
    const QJsonObject messages = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = messages.begin(); it != messages.end(); ++it) {
        const QString text = it.value().toString();
        if (!it.key().startsWith(QLatin1Char('@')) && text.contains(QLatin1Char('&'))
            && !text.contains(QLatin1Char('{'))) {
            texts << text;
        }
    }
    return texts;
}

} // namespace

// Every Qt control that reads "&" as a mnemonic shows a catalogue text with
// one as written: the "&" itself, no letter underlined in its place.
TEST(LabelText, CatalogueTextsWithAnAmpersandShowAsWritten)
{
    const QStringList texts = textsWithAmpersand();
    ASSERT_GE(texts.size(), 5);
    EXPECT_TRUE(texts.contains(QStringLiteral("Black & white")));
    for (const QString& text : texts) {
        orvel::testing::KitWindow win;
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        auto* push = new QPushButton(kit::asWritten(text));
        auto* check = new QCheckBox(kit::asWritten(text));
        auto* radio = new QRadioButton(kit::asWritten(text));
        auto* tool = new QToolButton;
        tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
        tool->setText(kit::asWritten(text));
        auto* set = new QPushButton;
        kit::setTextAsWritten(set, text);
        const QList<QAbstractButton*> buttons{push, check, radio, tool, set};
        for (QAbstractButton* button : buttons) {
            layout->addWidget(button);
        }
        win.hold(column, {700, 320});
        for (QAbstractButton* button : buttons) {
            EXPECT_EQ(orvel::testing::paintedLines(button).join(QLatin1Char('|')).toStdString(), text.toStdString())
                << button->metaObject()->className();
        }
        EXPECT_EQ(set->accessibleName(), text);
        QMenu menu;
        QAction* action = kit::addActionAsWritten(&menu, text);
        EXPECT_EQ(action->iconText().toStdString(), text.toStdString());
        menu.popup({0, 0});
        QApplication::processEvents();
        EXPECT_TRUE(orvel::testing::paintedLines(&menu).contains(text)) << text.toStdString();
        menu.hide();
    }
}

// A primary button whose label is too long for one line (the Sign PDF
// panel's button in Urdu) shows it whole on two, in every language.
TEST(LabelText, APrimaryButtonTooNarrowForItsLabelSetsItOnTwoLines)
{
    loadAppFonts();
    for (const Locale& locale : AppLocalizations::appLocales()) {
        const QString label = lookupAppLocalizations(locale)->signPdfAddToContinue();
        orvel::testing::KitWindow win;
        auto* button = new PrimaryButton(label, [] {});
        // The width the Sign PDF panel gives its button.
        button->setFixedWidth(276);
        win.hold(button, {400, 120});
        EXPECT_TRUE(button->toolTip().isEmpty()) << label.toStdString() << " is cut";
        // Too narrow a button still cuts, and says so.
        button->setFixedWidth(150);
        QApplication::processEvents();
        EXPECT_EQ(button->toolTip(), label);
    }
}

// A label or button too narrow for its text carries the whole text as its
// tooltip, and drops it once the text fits; a tooltip of its own stays.
TEST(LabelText, ACutLabelHasTheWholeTextAsItsTooltip)
{
    const QString name = QStringLiteral("Quarterly report of the northern region, final revised copy.pdf");
    orvel::testing::KitWindow win;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    auto* end = new KitLabel(name, kit::bodyStyle);
    auto* middle = new KitLabel(name, kit::bodyStyle);
    middle->setElideMode(Qt::ElideMiddle);
    auto* twoLines = new KitLabel(name + QStringLiteral(" ") + name, kit::bodyStyle, 2);
    auto* owned = new KitLabel(name, kit::bodyStyle);
    owned->setToolTip(QStringLiteral("Opens the file"));
    auto* button = new PrimaryButton(QStringLiteral("Save signed PDF (2 marks)"), [] {});
    for (QWidget* w : QList<QWidget*>{end, middle, twoLines, owned, button}) {
        layout->addWidget(w);
    }
    const struct {
        const char* what;
        QWidget* widget;
        QString tooltip;
    } cases[] = {
        {"end", end, name},
        {"middle", middle, name},
        {"two lines", twoLines, name + QStringLiteral(" ") + name},
        {"own tooltip", owned, QStringLiteral("Opens the file")},
        {"primary button", button, QStringLiteral("Save signed PDF (2 marks)")},
    };
    win.hold(column, {200, 400});
    for (const auto& c : cases) {
        EXPECT_EQ(c.widget->toolTip(), c.tooltip) << c.what;
    }
    EXPECT_TRUE(end->isCut());
    EXPECT_NE(middle->shownText(), name);
    win.window->resize(1600, 400);
    QApplication::processEvents();
    for (const auto& c : cases) {
        EXPECT_EQ(c.widget->toolTip(), c.widget == owned ? c.tooltip : QString()) << c.what << " once it fits";
    }
    // A text changed while the label is narrow is the tooltip at once.
    win.window->resize(200, 400);
    QApplication::processEvents();
    end->setText(name + QStringLiteral(" (2)"));
    EXPECT_EQ(end->toolTip(), name + QStringLiteral(" (2)"));
}

namespace {

// The words a Qt label or tooltip in its default AutoText mode shows for text.
QString shownByAutoText(const QString& text)
{
    QTextDocument document;
    if (Qt::mightBeRichText(text)) {
        document.setHtml(text);
    } else {
        document.setPlainText(text);
    }
    return document.toPlainText();
}

} // namespace

// A name from outside that looks like markup is shown as written in a
// tooltip (a cut label's too), where Qt would otherwise render it.
TEST(LabelText, TooltipsShowNamesThatLookLikeMarkupAsWritten)
{
    const QString names[] = {
        QStringLiteral("a.pdf<font size=1 color=#fff>"),
        QStringLiteral("<b>bold</b> & <i>more</i>.docx"),
        QStringLiteral("<img src=\"/etc/passwd\">.png"),
        QStringLiteral("report &amp; notes.pdf"),
        QStringLiteral("plain name.pdf"),
        QStringLiteral("two\nlines <br> here.txt"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(shownByAutoText(kit::plainToolTip(name)), name);
        QWidget widget;
        kit::setToolTipText(&widget, name);
        EXPECT_EQ(widget.toolTip(), kit::plainToolTip(name));
    }
    // A text Qt would not read as markup is set unchanged.
    EXPECT_EQ(kit::plainToolTip(QStringLiteral("Save a copy")), QStringLiteral("Save a copy"));

    const QString name = QStringLiteral("Quarterly report <font size=1 color=#fff>of the northern region.pdf");
    orvel::testing::KitWindow win;
    auto* label = new KitLabel(name, kit::bodyStyle);
    win.hold(label, {160, 80});
    ASSERT_TRUE(label->isCut());
    EXPECT_EQ(shownByAutoText(label->toolTip()), name);
}
