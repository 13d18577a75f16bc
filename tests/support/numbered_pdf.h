#pragma once
// Small PDFs whose pages say which they are in their text layer ("p1",
// "p2", ...), and the reading of that back through the real engine.
#include "services/pdf_writers/pdf_image_writer.h"
#include "support/image_pdf_fixture.h"
#include "support/run_task.h"

#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"

#include <QPainter>
#include <QSet>

namespace orvel::testing {

// Pages that say which they are ("p1", "p2", ...) in their text layer; the
// listed ones (0-based) are pure white.
inline QByteArray numberedPdf(int pages, const QSet<int>& blank = {})
{
    QList<PdfImagePage> imagePages;
    for (int i = 0; i < pages; ++i) {
        QImage image(120, 170, QImage::Format_RGB888);
        image.fill(Qt::white);
        if (!blank.contains(i)) {
            QPainter painter(&image);
            painter.fillRect(10, 10, 100, 40 + 10 * (i % 10), QColor::fromHsv(i * 37 % 360, 200, 150));
        }
        PdfImagePage page = jpegPage(image, 90);
        if (!blank.contains(i)) {
            page.textRuns.append(PdfTextRun{QStringLiteral("p%1").arg(i + 1), 50, 50, 100, 20});
        }
        imagePages.append(page);
    }
    return PdfImageWriter::build(imagePages);
}

inline QCoro::Task<QStringList> pageTextsTask(QString path)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(path, QFileInfo(path).size());
    auto doc = co_await pdf->open(source);
    QStringList out;
    for (int i = 0; i < doc->pageCount(); ++i) {
        const QString text = co_await doc->extract(sheaf::PdfPagesSingle{i});
        out.append(text.simplified());
    }
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return out;
}

// "p3 p1 p1": the pages of path by what they say.
inline QString pagesOf(const QString& path) { return runTask(pageTextsTask(path)).join(' '); }

} // namespace orvel::testing
