#pragma once
// The whole window on services in a temporary folder with the image tool
// screens registered: photos made by the test, a tool opened through openTool
// with them, its action pressed, its job awaited, the questions it asks
// answered, the files it left in the library, and the screen rendered.
#include "app/services/image/image_test_support.h"
#include "app/ui/flow/dialog_fixture.h"

#include "core/locale_controller.h"
#include "core/theme_controller.h"
#include "screens/image/image_tool_screens.h"
#include "screens/image/image_tool_state.h"
#include "ui/flow/done_sheet.h"
#include "ui/flow/tool_launcher.h"
#include "ui/kit/primary_button.h"
#include "ui/scaffold/tool_scaffold.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <random>

namespace orvel::testing {

class ImageScreenTest : public DialogAppTest {
protected:
    void SetUp() override
    {
        DialogAppTest::SetUp();
        registerImageToolScreens();
    }

    void TearDown() override
    {
        closeRoutes();
        runTask(services->locale()->setLocale(std::nullopt));
        DialogAppTest::TearDown();
    }

    // A picture in four quadrants: red, green / blue, grey 100.
    static QImage fourColours(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(0, 0, width / 2, height / 2, QColor(255, 0, 0));
        p.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(0, 255, 0));
        p.fillRect(0, height / 2, width / 2, height - height / 2, QColor(0, 0, 255));
        p.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(100, 100, 100));
        return image;
    }

    // A photo-like picture: smooth shades under fine noise, so JPEG cannot make it tiny.
    static QImage noisyPhoto(int width, int height, unsigned seed = 7)
    {
        QImage image(width, height, QImage::Format_RGB32);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> noise(-40, 40);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int base = 60 + (x * 120) / width + (y * 60) / height;
                line[x] = qRgb(std::clamp(base + noise(random), 0, 255), std::clamp(base / 2 + noise(random), 0, 255),
                               std::clamp(200 - base / 2 + noise(random), 0, 255));
            }
        }
        return image;
    }

    // Bytes written as a file under "photos/", outside the library.
    QString photoFile(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(path(QStringLiteral("photos")));
        const QString file = path(QStringLiteral("photos/") + name);
        writeBytes(file, bytes);
        return file;
    }

    QString savedImage(const QString& name, const QImage& image, const char* format, int quality = 95)
    {
        QDir().mkpath(path(QStringLiteral("photos")));
        const QString file = path(QStringLiteral("photos/") + name);
        EXPECT_TRUE(image.save(file, format, quality));
        return file;
    }

    // A JPEG carrying EXIF with the orientation and a GPS directory.
    QString cameraPhoto(const QString& name, const QImage& image, int orientation = 1)
    {
        return photoFile(name, jpegWithExif(image, exifPayload(orientation, true)));
    }

    template <typename Screen>
    Screen* openWith(ToolId tool, const QStringList& files = {})
    {
        opening = files.isEmpty() ? openTool(navigator(), tool) : openTool(navigator(), tool, std::nullopt, files);
        QApplication::processEvents();
        auto* screen = navigator()->top() ? dynamic_cast<Screen*>(navigator()->top()->content()) : nullptr;
        settleWindow();
        return screen;
    }

    int jobCount() const { return int(services->jobs()->jobs().size()); }

    // Presses the action and waits until the run it started has ended.
    bool runAndWait(ImageToolState* screen, int ms = 60000)
    {
        if (!screen->primaryButton() || !screen->primaryButton()->isEnabled()) {
            return false;
        }
        const int before = jobCount();
        screen->primaryButton()->click();
        QApplication::processEvents();
        return waitUntil([&] { return jobCount() > before && !screen->busy(); }, ms);
    }

    // The newest job's error, empty when it succeeded.
    QString newestJobError() const
    {
        const auto jobs = services->jobs()->jobs();
        return !jobs.isEmpty() && jobs.first()->error ? *jobs.first()->error : QString();
    }

    DoneSheet* doneSheet(ImageToolState* screen, int ms = 3000)
    {
        waitUntil([&] { return screen->scaffold() && screen->scaffold()->doneSheet(); }, ms);
        return screen->scaffold() ? screen->scaffold()->doneSheet() : nullptr;
    }

    // Closes the open dialog as a click outside it does.
    void dismissDialog()
    {
        if (QDialog* d = dialog()) {
            d->reject();
            EXPECT_TRUE(waitUntil([&] { return dialog() == nullptr; }, 10000)) << "a dismissed dialog stayed open";
        }
    }

    // Every file now in the library.
    QStringList libraryFiles() const
    {
        QStringList files;
        QDirIterator it(services->storage()->libraryRoot(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            files << it.next();
        }
        files.sort();
        return files;
    }

    static void typeInto(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QApplication::processEvents();
    }

    // ImageMagick's full description of a file, empty when it is not installed.
    static QString identifyVerbose(const QString& file)
    {
        const QString identify = QStandardPaths::findExecutable(QStringLiteral("identify"));
        if (identify.isEmpty()) {
            return {};
        }
        QProcess process;
        process.start(identify, {QStringLiteral("-verbose"), file});
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The content area holds one colour only.
    static bool isBare(const QImage& image)
    {
        const QRect area = QRect(300, 150, 700, 550).intersected(image.rect());
        if (area.isEmpty()) {
            return false;
        }
        const QRgb first = image.pixel(area.topLeft());
        for (int y = area.top(); y <= area.bottom(); y += 4) {
            for (int x = area.left(); x <= area.right(); x += 4) {
                if (image.pixel(x, y) != first) {
                    return false;
                }
            }
        }
        return true;
    }

    // Renders the window into ORVEL_SCREENSHOT_DIR as name_light.png, name_dark.png and name_ar.png.
    void renderShots(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        NoticeHost::of(app)->hideCurrent();
        auto save = [&](const QString& suffix) {
            QImage image;
            // A grab taken while the frame is being laid out anew after a theme
            // change can come out as bare background; take it again then.
            waitUntil(
                [&] {
                    image = scope->grab().toImage();
                    return !isBare(image);
                },
                1500);
            EXPECT_FALSE(isBare(image)) << name.toStdString() << " " << suffix.toStdString();
            EXPECT_FALSE(image.isNull());
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                image.save(QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(name, suffix)));
            }
            return image;
        };
        setTheme(ThemeMode::light);
        const QImage light = save(QStringLiteral("light"));
        setTheme(ThemeMode::dark);
        EXPECT_LT(meanLightness(save(QStringLiteral("dark"))), meanLightness(light)) << name.toStdString();
        runTask(services->theme()->setMode(ThemeMode::light));
        runTask(services->locale()->setLocale(Locale(QStringLiteral("ar"))));
        EXPECT_TRUE(waitForTheme(app));
        save(QStringLiteral("ar"));
        runTask(services->locale()->setLocale(std::nullopt));
        settleWindow();
    }

    QCoro::Task<void> opening;
};

} // namespace orvel::testing
