#pragma once
// The services the photo tools' runners stand on, in a temporary library:
// storage, images, the person detector and a detector whose models are
// missing; with photos saved into the folder as JPEG.
#include "services/image/image_service.h"
#include "services/library/storage_service.h"
#include "services/portrait/portrait_service.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace orvel::testing {

class PhotoServicesTest : public TempDirTest {
protected:
    void SetUp() override
    {
        storage = std::make_unique<StorageService>(StorageFolders::under(tempDir.path()), nullptr);
        runTask(storage->initialize());
        images = std::make_unique<ImageService>(storage.get());
        portrait = std::make_unique<PortraitService>(images.get());
        noDetector = std::make_unique<PortraitService>(images.get(), path(QStringLiteral("no-cascades")));
    }

    QString saved(const QString& name, const QImage& image)
    {
        const QString file = path(name);
        EXPECT_TRUE(image.save(file, "JPEG", 92));
        return file;
    }

    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ImageService> images;
    std::unique_ptr<PortraitService> portrait;
    std::unique_ptr<PortraitService> noDetector;
};

} // namespace orvel::testing
