// Walks every screen the window can show (each tool with a registered
// screen, the rail's destinations and the document viewers), each opened
// with a small real input as a user would:
// - a switch of theme and language repaints the screen as a freshly built
//   one in the new theme and language looks (dark and German, then Arabic,
//   right to left); a region that differs fails, a caret does not;
// - every visible, enabled control does something when clicked: a button
//   with no receiver, no menu and no check state is dead, and so is a menu
//   item with no receiver. Every control is clicked too; what a click opens
//   (a dialog, a menu, a page) is put away again, and nothing is written
//   outside the test's folder (the file dialogs and launchers are absent).
#include "app/screens/shell/shell_fixture.h"

#include "app/services/office/office_fixture.h"

#include "app_start.h"
#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "l10n/locale.h"
#include "models/app_tool.h"
#include "screens/shell/shell_workspace.h"
#include "services/jobs/job_manager.h"
#include "services/pdf/pdf_reader.h"
#include "ui/dialogs/notice_host.h"
#include "ui/flow/tool_launcher.h"
#include "ui/workspace/open_file.h"
#include "ui/workspace/workspace_controller.h"

#include "support/encoded_image.h"
#include "support/numbered_pdf.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <set>

using namespace orvel;
using namespace orvel::testing;

namespace screen_walk_test {
namespace {

// One screen of the walk: a tool, a destination of the rail or a document.
struct Walked {
    enum class Kind { tool, destination, document } kind;
    std::string name;
    std::optional<ToolId> tool;
    QString route;
    // The document's name and bytes.
    QString fileName;
    QByteArray bytes;
};

QByteArray odpOf(const QByteArray& pages)
{
    return makeZip(
        {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.presentation"},
         {QStringLiteral("content.xml"), odfContent("<office:presentation>" + pages + "</office:presentation>")}});
}

std::vector<Walked> walkedScreens()
{
    registerAppScreens();
    std::vector<Walked> screens;
    for (const AppTool& tool : AppTool::all()) {
        if (tool.id == ToolId::scan || tool.id == ToolId::importScans || !hasToolScreen(tool.id)
            || !isToolAvailable(tool.id)) {
            continue;
        }
        screens.push_back({Walked::Kind::tool, toString(tool.id).toStdString(), tool.id, {}, {}, {}});
    }
    for (const auto& [name, route] :
         std::initializer_list<std::pair<const char*, QString>>{{"home", shellRoutes::home},
                                                                {"tools", shellRoutes::tools},
                                                                {"files", shellRoutes::files},
                                                                {"tasks", shellRoutes::tasks},
                                                                {"signatures", shellRoutes::signatures},
                                                                {"settings", shellRoutes::settings}}) {
        screens.push_back({Walked::Kind::destination, name, std::nullopt, route, {}, {}});
    }
    const QByteArray paragraphs = "<text:h text:outline-level=\"1\">Quarterly report</text:h>"
                                  "<text:p>The figures rose in every region this quarter.</text:p>"
                                  "<text:p>The second paragraph says why, at some length.</text:p>";
    const QByteArray slides =
        "<draw:page><draw:frame><draw:text-box><text:p>First slide</text:p></draw:text-box></draw:frame></draw:page>"
        "<draw:page><draw:frame><draw:text-box><text:p>Second slide</text:p></draw:text-box></draw:frame></draw:page>";
    screens.push_back({Walked::Kind::document,
                       "textDocument",
                       std::nullopt,
                       {},
                       QStringLiteral("notes.txt"),
                       "Shopping list\nApples\nBread\nA longer line of plain text to read.\n"});
    screens.push_back({Walked::Kind::document,
                       "csvDocument",
                       std::nullopt,
                       {},
                       QStringLiteral("table.csv"),
                       "name,amount\nApples,3\nBread,1\n"});
    screens.push_back(
        {Walked::Kind::document, "flowDocument", std::nullopt, {}, QStringLiteral("report.odt"), odt(paragraphs)});
    screens.push_back(
        {Walked::Kind::document, "slideDeck", std::nullopt, {}, QStringLiteral("talk.odp"), odpOf(slides)});
    screens.push_back(
        {Walked::Kind::document, "pdfDocument", std::nullopt, {}, QStringLiteral("pages.pdf"), numberedPdf(2)});
    screens.push_back({Walked::Kind::document,
                       "imageDocument",
                       std::nullopt,
                       {},
                       QStringLiteral("photo.png"),
                       plainImage({320, 200}, QColor(40, 120, 90))});
    return screens;
}

const std::vector<Walked>& walked()
{
    static const std::vector<Walked> screens = walkedScreens();
    return screens;
}

// The cells of a grid over two pictures of one size in which many pixels
// differ clearly: a caret or a blinking dot stays under the share, a region
// painted in another colour or laid out otherwise does not.
QRect differingRegion(const QImage& a, const QImage& b, QImage* marked = nullptr)
{
    constexpr int cell = 24;
    constexpr double share = 0.12;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    QRect region;
    QImage overlay = x;
    for (int top = 0; top < x.height(); top += cell) {
        for (int left = 0; left < x.width(); left += cell) {
            const QRect box = QRect(left, top, cell, cell).intersected(x.rect());
            int differing = 0;
            for (int j = box.top(); j <= box.bottom(); ++j) {
                const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(j));
                const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(j));
                for (int i = box.left(); i <= box.right(); ++i) {
                    const int d = std::max({std::abs(qRed(p[i]) - qRed(q[i])), std::abs(qGreen(p[i]) - qGreen(q[i])),
                                            std::abs(qBlue(p[i]) - qBlue(q[i]))});
                    differing += d > 48 ? 1 : 0;
                }
            }
            if (differing > share * box.width() * box.height()) {
                region |= box;
                QPainter(&overlay).fillRect(box, QColor(255, 0, 0, 110));
            }
        }
    }
    if (marked) {
        *marked = overlay;
    }
    return region;
}

QString describe(const QObject* control)
{
    QStringList parts{QString::fromLatin1(control->metaObject()->className())};
    if (!control->objectName().isEmpty()) {
        parts << control->objectName();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        if (!button->text().isEmpty()) {
            parts << QLatin1Char('"') + button->text() + QLatin1Char('"');
        }
        if (!button->toolTip().isEmpty()) {
            parts << QStringLiteral("tip \"%1\"").arg(button->toolTip());
        }
    }
    if (const auto* action = qobject_cast<const QAction*>(control)) {
        parts << QLatin1Char('"') + action->text() + QLatin1Char('"');
    }
    return parts.join(QLatin1Char(' '));
}

// QObject::isSignalConnected is for the sender itself; reached through a
// derived class's name, as the language allows.
struct SignalPeek : QObject {
    static bool connected(const QObject* sender, const QMetaMethod& signal)
    {
        constexpr bool (QObject::*peek)(const QMetaMethod&) const = &SignalPeek::isSignalConnected;
        return (sender->*peek)(signal);
    }
    static int receiversOf(const QObject* sender, const char* signal)
    {
        constexpr int (QObject::*peek)(const char*) const = &SignalPeek::receivers;
        return (sender->*peek)(signal);
    }
};

// A button that no click can reach: nothing listens to it, it opens no
// menu, carries no action and does not even change its own check state.
bool deadButton(QAbstractButton* button)
{
    static const QMetaMethod watched[] = {
        QMetaMethod::fromSignal(&QAbstractButton::clicked), QMetaMethod::fromSignal(&QAbstractButton::pressed),
        QMetaMethod::fromSignal(&QAbstractButton::released), QMetaMethod::fromSignal(&QAbstractButton::toggled)};
    for (const QMetaMethod& signal : watched) {
        if (SignalPeek::connected(button, signal)) {
            return false;
        }
    }
    if (button->isCheckable()) {
        return false;
    }
    if (auto* push = qobject_cast<QPushButton*>(button); push && push->menu()) {
        return false;
    }
    if (auto* tool = qobject_cast<QToolButton*>(button); tool && (tool->menu() || tool->defaultAction())) {
        return false;
    }
    return true;
}

// An item of menu that nothing listens to but the menu itself, in a menu
// whose own triggered() nobody hears either.
bool deadAction(QMenu* menu, QAction* action)
{
    return !action->isSeparator() && action->isEnabled() && action->isVisible() && !action->menu()
        && !action->isCheckable() && SignalPeek::receiversOf(action, SIGNAL(triggered(bool))) <= 1
        && !SignalPeek::connected(menu, QMetaMethod::fromSignal(&QMenu::triggered));
}

class ScreenWalkTest : public ShellAppTest, public ::testing::WithParamInterface<Walked> {
protected:
    void SetUp() override
    {
        registerAppScreens();
        ShellAppTest::SetUp();
        showApp();
        _pdf = writeFile(QStringLiteral("input/pages.pdf"), numberedPdf(2));
        QImage photo(320, 240, QImage::Format_RGB32);
        photo.fill(QColor(70, 130, 180));
        QPainter(&photo).fillRect(QRect(60, 40, 120, 90), QColor(240, 200, 60));
        _image = path(QStringLiteral("input/photo.png"));
        photo.save(_image);
        // What a click opens as a window of its own is closed on the next turns.
        _closer.setInterval(40);
        QObject::connect(&_closer, &QTimer::timeout, [this] {
            // A menu run by exec() is closed here too, once its items are looked at.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                lookAtMenu(menu);
                menu->close();
            }
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                    dialog->reject();
                } else {
                    modal->close();
                }
            }
        });
        _closer.start();
    }

    void TearDown() override
    {
        _closer.stop();
        putAway();
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        // A click may have started a job: the services it runs on end with the test.
        for (const auto& job : services->jobs()->jobs()) {
            services->jobs()->cancel(job->id);
        }
        EXPECT_TRUE(waitUntil(
            [&] { return services->jobs()->activeCount() == 0 && services->jobs()->windingDownCount() == 0; }, 60000));
        settleWindow();
        ShellAppTest::TearDown();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return file;
    }

    QStringList inputsOf(ToolId id) const
    {
        const AppTool& tool = AppTool::byId(id);
        if (tool.category == ToolCategory::images || id == ToolId::imagesToPdf) {
            return {_image};
        }
        return {_pdf};
    }

    // Opens the walked screen afresh and gives its page, once it has settled
    // unless told otherwise.
    QWidget* openWalked(bool settled = true)
    {
        const Walked& w = GetParam();
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        settleWindow();
        Route* before = navigator()->top();
        switch (w.kind) {
        case Walked::Kind::tool: {
            const QStringList files = inputsOf(*w.tool);
            _opening = openTool(QPointer<QWidget>(navigator()), *w.tool, files.first(), files);
            waitUntil([&] { return topName() == toolRouteName(*w.tool); }, 5000);
            break;
        }
        case Walked::Kind::destination:
            // Home is the window's first page.
            if (w.route != shellRoutes::home) {
                _opening = openWorkspaceDestination(QPointer<WorkspaceController>(shell()->workspace()), w.route);
                waitUntil([&] { return topName() == w.route && navigator()->top() != before; }, 3000);
            }
            break;
        case Walked::Kind::document: {
            const QString file = writeFile(QStringLiteral("docs/") + w.fileName, w.bytes);
            _opening = openFile(QPointer<QWidget>(navigator()), file);
            waitUntil([&] { return navigator()->depth() > 1 && navigator()->top() != before; }, 5000);
            break;
        }
        }
        Route* top = navigator()->top();
        EXPECT_NE(top, nullptr);
        if (!top || !top->content()) {
            return nullptr;
        }
        QWidget* page = top->content();
        if (settled) {
            settle(page);
        }
        return page;
    }

    // Until the pictures of page stay alike for a while (loads, thumbnails
    // and the theme's animation done).
    QImage settle(QWidget* page)
    {
        waitForTheme(app);
        NoticeHost::of(app)->hideCurrent();
        QImage last = page->grab().toImage();
        QElapsedTimer unchanged;
        unchanged.start();
        waitUntil(
            [&] {
                settleWindow();
                const QImage now = page->grab().toImage();
                if (now.size() != last.size() || !differingRegion(now, last).isEmpty()) {
                    unchanged.restart();
                }
                last = now;
                // Quiet alone is not enough on a loaded machine: a page picture
                // can take longer than that to come while nothing else moves.
                return unchanged.elapsed() >= 400 && PdfReader::requestsInFlight() == 0;
            },
            8000);
        return last;
    }

    void look(ThemeMode mode, const QString& language)
    {
        runTask(services->theme()->setMode(mode));
        runTask(services->locale()->setLocale(Locale(language)));
        waitForTheme(app);
    }

    // A text with its date and minute stamp blanked out; empty for a text
    // that carries none.
    static QString stampedText(QString text)
    {
        static const QRegularExpression stamp(QStringLiteral("\\d{4}-\\d{2}-\\d{2} \\d{2}\\.\\d{2}"));
        return text.contains(stamp) ? text.replace(stamp, QStringLiteral("#")) : QString();
    }

    // The texts of page's named fields that carry a time stamp.
    static QHash<QString, QString> stampedFields(QWidget* page)
    {
        QHash<QString, QString> fields;
        for (const QLineEdit* field : page->findChildren<QLineEdit*>()) {
            if (!field->objectName().isEmpty() && !stampedText(field->text()).isEmpty()) {
                fields.insert(field->objectName(), field->text());
            }
        }
        return fields;
    }

    // The page after a switch to mode and language against a fresh one,
    // opened in the same window after the switch; gives that fresh page.
    QWidget* expectSwitchLooksFresh(QWidget* page, ThemeMode mode, const QString& language)
    {
        QPointer<QWidget> kept(page);
        look(mode, language);
        EXPECT_TRUE(kept) << "the switch closed the screen";
        if (!kept) {
            return nullptr;
        }
        const QImage switched = settle(page);
        const QHash<QString, QString> stamped = stampedFields(page);
        putAway();
        const Walked& w = GetParam();
        if (w.kind == Walked::Kind::destination && w.route == shellRoutes::home) {
            // Home is the window's first page: only a new window builds it anew.
            while (navigator()->depth() > 1) {
                navigator()->pop();
            }
            settleWindow();
            scope.reset();
            showApp();
        }
        QWidget* fresh = openWalked(false);
        EXPECT_NE(fresh, nullptr);
        if (!fresh) {
            return nullptr;
        }
        // A default name carries the minute its page was first built in; on a
        // loaded machine the fresh page may be built in the next minute. It is
        // pictured with the switched page's stamp and then given its own back,
        // as the page goes on to the next switch.
        const auto grabRestamped = [&] {
            QList<std::pair<QPointer<QLineEdit>, QString>> own;
            for (QLineEdit* field : fresh->findChildren<QLineEdit*>()) {
                const auto it = stamped.find(field->objectName());
                if (it != stamped.end() && field->text() != *it && stampedText(field->text()) == stampedText(*it)) {
                    own.append({field, field->text()});
                    field->setText(*it);
                }
            }
            const QImage picture = fresh->grab().toImage();
            for (const auto& [field, text] : own) {
                if (field) {
                    field->setText(text);
                }
            }
            return picture;
        };
        // The fresh page is done loading once it looks as the settled switched
        // one does; one that never does is settled and compared as it is. Its
        // page pictures render in the engine's lanes, which a loaded machine
        // slows well past a few seconds.
        QImage built;
        const bool alike = waitUntil(
            [&] {
                settleWindow();
                built = grabRestamped();
                return built.size() == switched.size() && differingRegion(switched, built).isEmpty();
            },
            30000);
        if (!alike) {
            settle(fresh);
            built = grabRestamped();
        }
        EXPECT_EQ(switched.size(), built.size());
        if (switched.size() != built.size()) {
            return fresh;
        }
        QImage marked;
        const QRect region = differingRegion(switched, built, &marked);
        const QString name =
            QStringLiteral("walk_%1_%2_%3")
                .arg(QString::fromStdString(w.name),
                     mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"), language);
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty() || !region.isEmpty()) {
            const QString where = folder.isEmpty() ? path(QStringLiteral("shots")) : folder;
            QDir().mkpath(where);
            switched.save(QDir(where).filePath(name + QStringLiteral("_switched.png")));
            built.save(QDir(where).filePath(name + QStringLiteral("_fresh.png")));
            if (!region.isEmpty()) {
                marked.save(QDir(where).filePath(name + QStringLiteral("_differs.png")));
            }
        }
        EXPECT_TRUE(region.isEmpty()) << "after the switch to " << language.toStdString() << ", the region "
                                      << region.x() << "," << region.y() << " " << region.width() << "x"
                                      << region.height() << " differs from a fresh screen (" << name.toStdString()
                                      << "_differs.png)";
        return fresh;
    }

    // Closes what a click opened: menus, dialogs on the overlay, windows.
    void putAway()
    {
        for (int round = 0; round < 5; ++round) {
            bool closed = false;
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
                closed = true;
            }
            if (overlay() && overlay()->dialog()) {
                QTest::keyClick(overlay()->dialog(), Qt::Key_Escape);
                closed = true;
            }
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
                closed = true;
            }
            settleWindow();
            if (!closed) {
                return;
            }
        }
    }

    // Notes the labels of the window that would read a text as markup: a
    // name or title from outside could hide what follows it. Only the kit's
    // markupLabel, whose markup the program builds, may.
    void lookAtLabels()
    {
        for (QLabel* label : app->window()->findChildren<QLabel*>()) {
            if (label->textFormat() != Qt::PlainText && !label->property("orvelMarkup").toBool()) {
                _markup.insert(label->metaObject()->className() + QStringLiteral(" ") + label->objectName()
                               + QStringLiteral(" \"") + label->text().left(40) + QStringLiteral("\""));
            }
        }
    }

    // Notes the items of menu that do nothing, once per menu.
    void lookAtMenu(QMenu* menu)
    {
        if (_lookedAt.contains(menu)) {
            return;
        }
        _lookedAt << menu;
        for (QAction* action : menu->actions()) {
            if (deadAction(menu, action)) {
                _dead << describe(action) + QStringLiteral(" in the menu of ") + _clicking;
            }
        }
    }

    static QList<QPointer<QAbstractButton>> controlsOf(QWidget* page)
    {
        QList<QPointer<QAbstractButton>> controls;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            // A painted label built as a button lets clicks through: no control.
            if (button->isVisible() && button->isEnabled()
                && !button->testAttribute(Qt::WA_TransparentForMouseEvents)) {
                controls << button;
            }
        }
        return controls;
    }

    static QString keyOf(const QAbstractButton* button)
    {
        return describe(button) + QLatin1Char('@') + QString::number(button->mapTo(button->window(), QPoint()).x())
            + QLatin1Char(',') + QString::number(button->mapTo(button->window(), QPoint()).y());
    }

    QString _pdf;
    QString _image;
    QTimer _closer;
    QList<QPointer<QMenu>> _lookedAt;
    QString _clicking;
    QStringList _dead;
    std::set<QString> _markup;
    QCoro::Task<void> _opening;
};

TEST_P(ScreenWalkTest, ThemeAndLanguageSwitchRepaintsAsAFreshScreen)
{
    // Once before, settled, so that the pages compared below come after the
    // first-use hints, which show only once.
    ASSERT_NE(openWalked(), nullptr);
    QWidget* page = openWalked();
    ASSERT_NE(page, nullptr);
    page = expectSwitchLooksFresh(page, ThemeMode::dark, QStringLiteral("de"));
    ASSERT_NE(page, nullptr);
    expectSwitchLooksFresh(page, ThemeMode::dark, QStringLiteral("ar"));
}

TEST_P(ScreenWalkTest, EveryEnabledControlDoesSomething)
{
    QWidget* page = openWalked();
    ASSERT_NE(page, nullptr);
    const Walked& w = GetParam();
    if (w.kind == Walked::Kind::document || w.tool == ToolId::pdfViewer) {
        // A viewer with its file open offers its further actions.
        int menus = 0;
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->objectName().endsWith(QStringLiteral("More"))) {
                ++menus;
                EXPECT_TRUE(button->isEnabled()) << describe(button).toStdString() << " is disabled";
            }
        }
        EXPECT_EQ(menus, 1);
    }
    Route* route = navigator()->top();
    std::set<QString> clicked;
    // Clicked one at a time: a click may rebuild the page, open something
    // or leave, after which the rest are looked up again.
    for (int guard = 0; guard < 200; ++guard) {
        if (navigator()->top() != route) {
            while (navigator()->depth() > 1 && navigator()->top() != route && navigator()->routes().contains(route)) {
                navigator()->pop();
                settleWindow();
            }
            if (navigator()->top() != route) {
                page = openWalked();
                ASSERT_NE(page, nullptr);
                route = navigator()->top();
            }
        }
        QAbstractButton* next = nullptr;
        for (const QPointer<QAbstractButton>& control : controlsOf(page)) {
            if (control && !clicked.count(keyOf(control))) {
                next = control;
                break;
            }
        }
        if (!next) {
            break;
        }
        clicked.insert(keyOf(next));
        if (deadButton(next)) {
            _dead << describe(next);
            continue;
        }
        _clicking = describe(next);
        next->click();
        settleWindow();
        lookAtLabels();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            lookAtMenu(menu);
        }
        putAway();
    }
    EXPECT_TRUE(_dead.isEmpty()) << "controls that do nothing: " << _dead.join(QStringLiteral("; ")).toStdString();
    // The page and everything its controls opened (sheets, dialogs) show
    // their texts as written.
    lookAtLabels();
    EXPECT_TRUE(_markup.empty())
        << "labels that read their text as markup: "
        << QStringList(_markup.begin(), _markup.end()).join(QStringLiteral("; ")).toStdString();
}

void PrintTo(const Walked& walked, std::ostream* out)
{
    *out << walked.name;
}

std::string walkedName(const ::testing::TestParamInfo<Walked>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenWalkTest, ::testing::ValuesIn(walked()), walkedName);

} // namespace
} // namespace screen_walk_test
