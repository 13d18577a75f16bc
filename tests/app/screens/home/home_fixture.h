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
        closeRoutes();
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
    QImage keep(const QString& name, QWidget* widget = nullptr)
    {
        return keepScreenshot(widget ? widget : static_cast<QWidget*>(scope.get()), name);
    }
};

} // namespace orvel::testing
