// The link and table size sheets as the user answers them: the link sheet's
// start values, its messages for refused values, the page field's digits and
// the colour kept under the style none; the table sheet's limits and a
// dismissal that places nothing.
#include "annotate_screen_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace orvel;
using namespace orvel::testing;

namespace markup_sheets_test {
namespace {

class MarkupSheetsTest : public AnnotateScreenTest {
protected:
    template <typename T>
    T* waitFor(const QString& name)
    {
        waitUntil([&] { return inWindow<T>(name) != nullptr; }, 5000);
        return inWindow<T>(name);
    }

    QString error() const
    {
        auto* label = inWindow<QLabel>(QStringLiteral("linkError"));
        return label && label->isVisible() ? label->text() : QString();
    }
};

TEST_F(MarkupSheetsTest, LinkSheetStartsBlueUnderlinedWebAndRefusesBadValues)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("links.pdf"), 12));
    ASSERT_TRUE(screen);
    std::optional<LinkChoice> answer;
    bool done = false;
    auto asking = [](QPointer<QWidget> context, std::optional<LinkChoice>* out, bool* finished) -> QCoro::Task<void> {
        auto inner = askLink(context, 12);
        *out = co_await std::move(inner);
        *finished = true;
    }(QPointer<QWidget>(screen), &answer, &done);
    QLineEdit* field = waitFor<QLineEdit>(QStringLiteral("linkValue"));
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(inWindow<QPushButton>(QStringLiteral("linkKindWeb"))->isChecked());
    EXPECT_TRUE(inWindow<QPushButton>(QStringLiteral("linkStyleUnderline"))->isChecked());
    EXPECT_TRUE(dialog()->findChild<QWidget*>(QStringLiteral("swatch_ff1d4ed8")));
    EXPECT_TRUE(error().isEmpty());

    // An empty field shows the message on submit; typing "a" shows it at once.
    inWindow<QPushButton>(QStringLiteral("linkSubmit"))->click();
    EXPECT_EQ(error(), currentL10n()->pdfMarkupLinkInvalidWeb());
    EXPECT_FALSE(done);
    typeInto(field, QStringLiteral("a"));
    EXPECT_EQ(error(), currentL10n()->pdfMarkupLinkInvalidWeb());
    const struct {
        const char* kind;
        QString typed;
        QString shown;
        QString message;
    } refused[] = {
        {"linkKindWeb", QStringLiteral("javascript:alert(1)"), QStringLiteral("javascript:alert(1)"),
         currentL10n()->pdfMarkupLinkInvalidWeb()},
        {"linkKindEmail", QStringLiteral("not an address"), QStringLiteral("not an address"),
         currentL10n()->pdfMarkupLinkInvalidEmail()},
        {"linkKindPhone", QStringLiteral("12"), QStringLiteral("12"), currentL10n()->pdfMarkupLinkInvalidPhone()},
        // The page field drops letters as they are typed.
        {"linkKindPage", QStringLiteral("1x3"), QStringLiteral("13"), currentL10n()->pdfMarkupLinkInvalidPage(12)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.kind);
        inWindow<QPushButton>(QString::fromLatin1(c.kind))->click();
        // A new kind hides the message until the user types or submits.
        EXPECT_TRUE(error().isEmpty());
        typeInto(field, c.typed);
        EXPECT_EQ(field->text(), c.shown);
        EXPECT_EQ(error(), c.message);
        inWindow<QPushButton>(QStringLiteral("linkSubmit"))->click();
        EXPECT_FALSE(done);
    }
    typeInto(field, QStringLiteral("12"));
    EXPECT_TRUE(error().isEmpty());
    // Style none hides the colours; the answer keeps the colour.
    inWindow<QPushButton>(QStringLiteral("linkStyleNone"))->click();
    settleWindow();
    EXPECT_FALSE(dialog()->findChild<QWidget*>(QStringLiteral("swatch_ff1d4ed8")));
    inWindow<QPushButton>(QStringLiteral("linkSubmit"))->click();
    ASSERT_TRUE(waitUntil([&] { return done; }, 3000));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, LinkKind::page);
    EXPECT_EQ(answer->value, QStringLiteral("12"));
    EXPECT_EQ(answer->style, LinkStyle::none);
    EXPECT_EQ(answer->color, 0xFF1D4ED8u);
}

TEST_F(MarkupSheetsTest, TableSheetKeepsItsLimitsAndADismissalPlacesNothing)
{
    AnnotatePdfScreen* screen = openEditor(makePdf(QStringLiteral("tables.pdf"), 1));
    ASSERT_TRUE(screen);
    pressTool(screen, MarkupTool::table);
    tap(screen, {0.5, 0.5});
    ASSERT_TRUE(waitFor<QPushButton>(QStringLiteral("tableInsert")));
    QPushButton* rowsMinus = inWindow<QPushButton>(QStringLiteral("tableRowsMinus"));
    QPushButton* rowsPlus = inWindow<QPushButton>(QStringLiteral("tableRowsPlus"));
    QPushButton* columnsPlus = inWindow<QPushButton>(QStringLiteral("tableColumnsPlus"));
    for (int i = 0; i < 3; ++i) {
        rowsMinus->click();
    }
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("tableRowsValue"))->text(), QStringLiteral("1"));
    EXPECT_FALSE(rowsMinus->isEnabled());
    for (int i = 0; i < 30; ++i) {
        if (rowsPlus->isEnabled()) {
            rowsPlus->click();
        }
        if (columnsPlus->isEnabled()) {
            columnsPlus->click();
        }
    }
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("tableRowsValue"))->text(), QStringLiteral("20"));
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("tableColumnsValue"))->text(), QStringLiteral("10"));
    EXPECT_FALSE(rowsPlus->isEnabled());
    EXPECT_FALSE(columnsPlus->isEnabled());
    dialog()->reject();
    drainEvents(); // what is queued has run: no wrong table
    EXPECT_TRUE(screen->session()->objects().isEmpty());
    EXPECT_EQ(screen->tool(), MarkupTool::table);

    // A table placed near the bottom ends flush with the page's bottom edge.
    tap(screen, {0.5, 0.97});
    ASSERT_TRUE(waitFor<QPushButton>(QStringLiteral("tableInsert")));
    inWindow<QPushButton>(QStringLiteral("tableInsert"))->click();
    ASSERT_TRUE(waitUntil([&] { return screen->session()->objects().size() == 1; }, 3000));
    const auto* table = screen->session()->objects().first()->as<TableMarkup>();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->rows(), 4);
    EXPECT_EQ(table->columns(), 3);
    EXPECT_NEAR(table->rect.bottom, 1.0, 1e-6);
    EXPECT_TRUE(screen->tableEditing());
    EXPECT_EQ(screen->tableCell(), std::optional<TableCellRef>(TableCellRef{0, 0}));
}

} // namespace
} // namespace markup_sheets_test
