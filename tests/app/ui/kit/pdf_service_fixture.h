#pragma once
// Storage and the real PDF service (with the engine) in a temporary folder,
// for the preview pane and its render memo.
#include "services/image/image_service.h"
#include "services/pdf/pdf_service.h"
#include "support/numbered_pdf.h"
#include "support/storage_fixture.h"

#include <memory>

namespace orvel::testing {

class PdfServiceTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        pdf = std::make_unique<PdfService>(storage.get(), images.get());
    }

    // A PDF of pages numbered pages in the temporary folder.
    QString writePdf(const QString& name, int pages)
    {
        const QString file = path(name);
        touch(file, numberedPdf(pages));
        return file;
    }

    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> pdf;
};

} // namespace orvel::testing
