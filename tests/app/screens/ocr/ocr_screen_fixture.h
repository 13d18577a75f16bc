#pragma once
// The whole window with the recognition screens registered, a file dialog
// that answers with files set beforehand, and a URL launcher that records
// the drafts it is given: open a tool through openTool with pictures of known
// text, press its action and wait for the real recogniser, and render the
// screen in light, dark and Arabic.
#include "app/screens/pdf/pdf_tool_fixture.h"

#include "core/locale_controller.h"
#include "core/plugin_registry.h"
#include "screens/ocr/ocr_tool_screens.h"
#include "screens/ocr/scan_tool_screen.h"
#include "services/library/storage_service.h"
#include "services/plugins/file_selector_plugin.h"
#include "services/plugins/url_launcher_plugin.h"

#include "support/image_pdf_fixture.h"
#include "support/text_scan_fixture.h"

#include <QDirIterator>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

namespace orvel::testing {

// Plays the user at the file dialog: answers with the files set beforehand.
class AnsweringSelector : public QObject, public FileSelectorPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::FileSelectorPlugin)
public:
    QStringList answer;
    int asked = 0;

    void openFiles(QStringList, bool, std::function<void(QStringList)> done) override
    {
        ++asked;
        QTimer::singleShot(0, this, [this, done] { done(answer); });
    }
    void saveFile(QString, QString, std::function<void(std::optional<QString>)> done) override { done(std::nullopt); }
};

// The desktop's URL launcher: keeps the addresses, takes them when told to.
class RecordingLauncher : public QObject, public UrlLauncherPlugin {
    Q_OBJECT
    Q_INTERFACES(orvel::UrlLauncherPlugin)
public:
    QList<QUrl> opened;
    bool takes = true;

    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return takes;
    }
};

class OcrScreenTest : public PdfToolTest {
protected:
    void SetUp() override
    {
        registry.registerPlugin(FileSelectorPlugin::channel, &selector);
        registry.registerPlugin(UrlLauncherPlugin::channel, &launcher);
        plugins = &registry;
        PdfToolTest::SetUp();
        registerOcrToolScreens();
    }

    void TearDown() override
    {
        runTask(services->locale()->setLocale(std::nullopt));
        PdfToolTest::TearDown();
    }

    // Opens tool with files handed over as the launcher does; the screen once built.
    template <typename Screen>
    Screen* openOcr(ToolId tool, QStringList files = {})
    {
        opened.push_back(openTool(navigator(), tool, std::nullopt, files));
        Screen* screen = nullptr;
        waitUntil([&] {
            screen = navigator()->top() ? dynamic_cast<Screen*>(navigator()->top()->content()) : nullptr;
            return screen && screen->scaffold();
        }, 3000);
        settleWindow();
        return screen;
    }

    // A picture saved outside the library, as a user would choose it.
    QString picture(const QString& name, const QImage& image)
    {
        QDir().mkpath(path(QStringLiteral("outside")));
        const QString file = path(QStringLiteral("outside/") + name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    // A scanned PDF outside the library: each picture as a JPEG over a page of its size at dpi.
    QString scannedPdf(const QString& name, const QList<QImage>& pictures, double dpi = 150)
    {
        QList<PdfImagePage> pages;
        for (const QImage& image : pictures) {
            pages.append(jpegPage(image, 90, image.width() * 72.0 / dpi, image.height() * 72.0 / dpi));
        }
        QDir().mkpath(path(QStringLiteral("outside")));
        const QString file = path(QStringLiteral("outside/") + name);
        writeFileBytes(file, PdfImageWriter::build(pages));
        return file;
    }

    // A page of text lines as a scanner at 150 dpi gives it.
    static QImage textPage(const QStringList& lines, int width = 1240, int height = 520)
    {
        return drawTextScan(lines, width, height, QStringLiteral("DejaVu Sans"), 44, 90).image;
    }

    // A photo of lines of text, each in its own pixel size, 1.5 x its size
    // apart, on white.
    static QImage sizedLines(const QList<std::pair<QString, int>>& rows, int width = 1400, int height = 900)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(Qt::black);
        double y = 80;
        for (const auto& [text, size] : rows) {
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(size);
            painter.setFont(font);
            painter.drawText(QPointF(80, y + QFontMetricsF(font).ascent()), text);
            y += size * 1.5;
        }
        return image;
    }

    // Types text into a field as a user does: everything selected, then typed over.
    static void typeOver(QWidget* editor, const QString& text)
    {
        editor->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->selectAll();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
            plain->selectAll();
        }
        QTest::keyClick(editor, Qt::Key_Delete);
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                QTest::keyClick(editor, Qt::Key_Return);
            } else {
                QTest::keyClicks(editor, QString(c));
            }
        }
        QApplication::processEvents();
    }

    // Presses the screen's action and waits until its run has ended or its
    // error dialog is up. (A quick job without outputs leaves no entry in
    // the job list, so the end is heard from the screen.)
    bool pressAndWait(ScanToolScreen* screen, int ms = 90000)
    {
        if (!screen->primaryButton() || !screen->primaryButton()->isEnabled()) {
            return false;
        }
        return runAndWait(screen, [screen] { screen->primaryButton()->click(); }, ms);
    }

    // Runs act and waits until the screen's run it starts has ended or its error dialog is up.
    bool runAndWait(ScanToolScreen* screen, const std::function<void()>& act, int ms = 90000)
    {
        int ended = 0;
        const QMetaObject::Connection heard =
            QObject::connect(&screen->busyState(), &BusyState::busyChanged, [&ended](bool busy) { ended += busy ? 0 : 1; });
        act();
        const bool done = waitUntil([&] { return ended > 0 || dialog(); }, ms);
        QObject::disconnect(heard);
        settleWindow();
        return done;
    }

    // Clicks the button named name in screen (after the frame's rebuilds).
    bool clickNamed(QWidget* screen, const QString& name)
    {
        auto* button = screen->findChild<QAbstractButton*>(name);
        if (!button || !button->isEnabled()) {
            return false;
        }
        button->click();
        settleWindow();
        return true;
    }

    // The files now in a folder of the library (empty when it does not exist).
    QStringList libraryFiles(const QString& folder) const
    {
        QStringList files;
        QDirIterator it(QDir(services->storage()->libraryRoot()).filePath(folder), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        return files;
    }

    QStringList tempFiles() const
    {
        QStringList files;
        QDirIterator it(services->storage()->tempFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        return files;
    }

    // Light and dark in English, then light in Arabic, as name_light, name_dark and name_ar.
    void renderThree(const QString& name)
    {
        renderShots(name);
        setLanguage(QStringLiteral("ar"));
        keepScreenshot(scope.get(), name + QStringLiteral("_ar"));
        runTask(services->locale()->setLocale(std::nullopt));
        settleWindow();
    }

    PluginRegistry registry;
    AnsweringSelector selector;
    RecordingLauncher launcher;
    std::vector<QCoro::Task<void>> opened;
};

} // namespace orvel::testing
