#pragma once
// The whole window over services in a temporary folder, with helpers to put
// real files into the library and to keep screenshots.
#include "app/ui/flow/flow_fixture.h"

#include "core/theme_controller.h"
#include "services/library/library_service.h"
#include "support/numbered_pdf.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

namespace orvel::testing {

class HomeAppTest : public FlowAppTest {
protected:
    // Tools opened by a test close before the services go, so their
    // launches end while the services still exist.
    void TearDown() override
    {
        while (navigator()->depth() > 1) {
            navigator()->pop();
        }
        spin(50);
        FlowAppTest::TearDown();
    }
    // Writes bytes as a new library file through the storage service, with
    // the modification time secondsAgo in the past.
    QString addFile(const QString& name, const QString& folder, const QByteArray& bytes, int secondsAgo = 0)
    {
        const QString target = runTask(services->storage()->newFile(name, folder));
        QFile f(target);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.flush(); // before the time is set, or closing sets it again
        f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
        return target;
    }
    // A user change of the library (a new folder), which the home listens to.
    void touchLibrary()
    {
        static int n = 0;
        runTask(services->library()->createFolder(QStringLiteral("Folder %1").arg(++n)));
    }
    static QByteArray pngBytes(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(0x3B, 0xC9, 0xDB));
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return out;
    }
    void setTheme(bool dark)
    {
        runTask(services->theme()->setMode(dark ? ThemeMode::dark : ThemeMode::light));
        EXPECT_TRUE(waitForTheme(app));
    }
    // Grabs the window (or widget) into ORVEL_SCREENSHOT_DIR as name.png and
    // hands the picture back for the test to look at.
    QImage keep(const QString& name, QWidget* widget = nullptr)
    {
        spin(80);
        const QImage image = (widget ? widget : static_cast<QWidget*>(scope.get()))->grab().toImage();
        EXPECT_FALSE(image.isNull());
        const QString folder = qEnvironmentVariable("ORVEL_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
        return image;
    }
};

} // namespace orvel::testing
