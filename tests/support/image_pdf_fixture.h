#pragma once
// Fixtures for the PDF service tests: image-page PDFs made with the engine-free
// writer from generated pictures, and a look at a file through the real engine.
// jpegPage is the one maker of such pages; pdf_file.h writes PDF syntax by hand.
#include "services/pdf_writers/pdf_image_writer.h"
#include "support/run_task.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

namespace orvel::testing {

// A busy photo-like picture: gradients, shapes and noise, so JPEG has work.
inline QImage photo(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(40));
            row[3 * x] = uchar((x * 255 / width + noise) % 256);
            row[3 * x + 1] = uchar((y * 255 / height + noise) % 256);
            row[3 * x + 2] = uchar(((x + y + int(seed) * 37) % 200) + noise / 2);
        }
    }
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv(int(seed * 47 % 360), 200, 220));
    painter.drawEllipse(width / 4, height / 4, width / 2, height / 3);
    return image;
}

inline QByteArray jpegOf(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

// A page showing image, saved as a JPEG of quality, over the whole page;
// sizes in points (A4 unless given).
inline PdfImagePage jpegPage(const QImage& image, int quality, double width = 595.28, double height = 841.89)
{
    PdfImagePage page;
    page.width = width;
    page.height = height;
    page.raster = PdfRaster{jpegOf(image, quality), image.width(), image.height(), false, QStringLiteral("DCTDecode")};
    return page;
}

inline PdfImagePage photoPage(quint32 seed, int pixelWidth = 1240, int pixelHeight = 1754, int quality = 95)
{
    return jpegPage(photo(pixelWidth, pixelHeight, seed), quality);
}

// pages photo pages of about 150 ppi on A4.
inline QByteArray photoPdf(int pages, quint32 seed = 1, int pixelWidth = 1240, int pixelHeight = 1754)
{
    QList<PdfImagePage> imagePages;
    for (int i = 0; i < pages; ++i) {
        imagePages.append(photoPage(seed + quint32(i), pixelWidth, pixelHeight));
    }
    return PdfImageWriter::build(imagePages);
}

inline void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

struct EngineView {
    int pageCount = 0;
    QString firstPageText;
    int renderedWidth = 0;
};

inline QCoro::Task<EngineView> engineViewTask(QString path)
{
    auto pdf = sheaf::Pdf::create();
    const auto source =
        std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size()); // outside the co_await (GCC 12)
    auto doc = co_await pdf->open(source);
    EngineView view;
    view.pageCount = doc->pageCount();
    view.firstPageText = co_await doc->extract(sheaf::PdfPagesSingle{0});
    auto pages = doc->render(sheaf::PdfPagesSingle{0}, sheaf::PdfRenderSize{100, 150});
    auto it = co_await pages.begin();
    if (it != pages.end()) {
        view.renderedWidth = (*it).width;
    }
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return view;
}

// Opens path with the real engine; throws the engine's error.
inline EngineView engineView(const QString& path) { return runTask(engineViewTask(path)); }

} // namespace orvel::testing
