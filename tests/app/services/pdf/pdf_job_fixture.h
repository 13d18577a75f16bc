#pragma once
// A PDF service over a temporary library, with its operations run as jobs of
// a real job manager, and hand-written one-page PDFs with a rotation and an
// optional crop box.
#include "core/app_exception.h"
#include "services/image/image_service.h"
#include "services/jobs/job_manager.h"
#include "services/pdf/pdf_service.h"
#include "support/image_pdf_fixture.h"
#include "support/owner_only_pdf.h"
#include "support/pdf_file.h"
#include "support/storage_fixture.h"

#include "sheaf/io/file_sink.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSize>

#include <functional>
#include <optional>

namespace orvel::testing {

// target: a copy of source locked with the user password "user-secret" (owner
// "owner-secret").
inline QCoro::Task<void> lockedCopyTask(QString source, QString target)
{
    auto pdf = sheaf::Pdf::create();
    auto sink = co_await sheaf::FileSink::create(target);
    sheaf::PdfEncryptionConfig config;
    config.ownerPassword = QStringLiteral("owner-secret");
    config.userPassword = QStringLiteral("user-secret");
    const auto input = std::make_shared<sheaf::FileSource>(source, QFileInfo(source).size());
    co_await sheaf::PdfSugar::encrypt(pdf, input, sink, config);
    co_await sink->close();
    co_await pdf->dispose();
}

class PdfJobTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        images = std::make_unique<ImageService>(storage.get());
        service = std::make_unique<PdfService>(storage.get(), images.get());
        jobs = std::make_unique<JobManager>(prefs.get());
        jobs->setStorage(storage.get());
    }
    void TearDown() override
    {
        jobs.reset();
        StorageTest::TearDown();
    }

    // Runs work as one job, handed the job's context, and gives its value or
    // rethrows its failure.
    template <typename T>
    T job(std::function<JobTask<T>(JobContext)> work, QString title = QStringLiteral("PDF"))
    {
        return runTask(jobs->submit<T>(title, [work](JobContext context) { return work(std::move(context)); }), 180000);
    }
    // The same for work that takes no context.
    template <typename T>
    T job(std::function<JobTask<T>()> work, QString title = QStringLiteral("PDF"))
    {
        return runTask(jobs->submit<T>(title, [work](JobReport, std::shared_ptr<CancelToken>) { return work(); }),
                       180000);
    }

    // The text of the AppException that call throws, or a note of what else happened.
    template <typename F>
    static QString failureOf(F call)
    {
        try {
            call();
        } catch (const AppException& error) {
            return error.message();
        } catch (const std::exception& error) {
            return QStringLiteral("other: ") + QString::fromUtf8(error.what());
        }
        return QStringLiteral("no error");
    }

    QStringList libraryPdfs() const
    {
        // Anywhere in the library, wherever the save folder points.
        QStringList out;
        QDirIterator it(storage->libraryRoot(), QStringList{QStringLiteral("*.pdf")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out.append(it.next());
        }
        return out;
    }

    // Staging files and temporary files of the operations.
    QStringList leftovers() const
    {
        QStringList out;
        QDirIterator it(tempDir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString name = QFileInfo(file).fileName();
            if ((name.endsWith(QLatin1String(".part")) && !name.startsWith(QLatin1String(".preferences"))) || name.startsWith(QLatin1String("turned-"))
                || name.startsWith(QLatin1String("repair-input")) || name.startsWith(QLatin1String("page-"))
                || name.contains(QLatin1String("-pages-")) || name.contains(QLatin1String("page-tree-fixed"))
                || name.startsWith(QLatin1String("assembled")) || name.startsWith(QLatin1String("scan-capped"))) {
                out.append(file);
            }
        }
        return out;
    }

    QString photoInput(const QString& name, int pages = 2)
    {
        const QString file = path(name);
        writeFileBytes(file, photoPdf(pages, 1, 300, 420));
        return file;
    }

    std::unique_ptr<ImageService> images;
    std::unique_ptr<PdfService> service;
    std::unique_ptr<JobManager> jobs;
};

// One white page of 600 x 800 points, turned by rotation, with a crop box.
inline QByteArray whitePagePdf(int rotation, std::optional<QByteArray> cropBox = std::nullopt, int pages = 1)
{
    QByteArray kids;
    QList<QByteArray> bodies{QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R >>"), QByteArray()};
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
        QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Rotate " +
                          QByteArray::number(rotation) + " /Contents " + QByteArray::number(4 + 2 * i) + " 0 R";
        if (cropBox) {
            page += " /CropBox [" + *cropBox + "]";
        }
        bodies << page + " >>";
        const QByteArray content = "1 1 1 rg 0 0 600 800 re f";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pdfFromObjects(bodies);
}

// Pages of 600 x 800 points that each show one word as real text (Helvetica,
// 36 points, baseline at 100, 600), with a title and a script that runs on open.
inline QByteArray wordsPdf(const QStringList& words)
{
    const int n = int(words.size());
    QList<QByteArray> bodies{QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R /OpenAction 3 0 R >>"), QByteArray(),
                             QByteArrayLiteral("<< /S /JavaScript /JS (var opened = 1;) >>"),
                             QByteArrayLiteral("<< /Title (Quarterly secrets) /Author (Someone) >>"),
                             QByteArrayLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")};
    QByteArray kids;
    for (int i = 0; i < n; ++i) {
        const int page = int(bodies.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Resources << /Font << /F1 5 0 R >> >> "
                  "/Contents " + QByteArray::number(page + 1) + " 0 R >>";
        const QByteArray content = "0 0 1 rg 300 100 200 200 re f BT /F1 36 Tf 100 600 Td (" + words.at(i).toLatin1() + ") Tj ET";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(n) + " >>";
    return pdfFromObjects(bodies, " /Info 4 0 R");
}

// Pages of 600 x 800 points that each show one word as real text (Helvetica,
// 36 points, baseline at 100, 600), a blue square (300..500, 100..300) and one
// photo of pixelWidth x pixelHeight pixels that every page shares, drawn at
// 60..300, 350..530; the pages turned by rotation.
inline QByteArray wordsAndPhotoPdf(const QStringList& words, int pixelWidth, int pixelHeight, int rotation = 0)
{
    const QByteArray jpeg = jpegOf(photo(pixelWidth, pixelHeight, 7), 90);
    QList<QByteArray> bodies{QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R >>"), QByteArray(),
                             QByteArrayLiteral("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
                             "<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(pixelWidth) +
                                 " /Height " + QByteArray::number(pixelHeight) +
                                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                                 QByteArray::number(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"};
    QByteArray kids;
    for (const QString& word : words) {
        const int page = int(bodies.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Rotate " + QByteArray::number(rotation) +
                      " /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
                      QByteArray::number(page + 1) + " 0 R >>";
        const QByteArray content = "0 0 1 rg 300 100 200 200 re f q 240 0 0 180 60 350 cm /Im1 Do Q "
                                   "0 g BT /F1 36 Tf 100 600 Td (" + word.toLatin1() + ") Tj ET";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(words.size()) + " >>";
    return pdfFromObjects(bodies);
}

// One white page of 600 x 800 points with a red square annotation, its
// border 12 points wide, at 100..300, 300..500, and no appearance stream.
inline QByteArray squareAnnotationPdf()
{
    const QByteArray content = "1 1 1 rg 0 0 600 800 re f";
    return pdfFromObjects(
        {QByteArrayLiteral("<< /Type /Catalog /Pages 2 0 R >>"), QByteArrayLiteral("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
         QByteArrayLiteral("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R /Annots [5 0 R] >>"),
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
         QByteArrayLiteral("<< /Type /Annot /Subtype /Square /Rect [100 300 300 500] /C [1 0 0] /BS << /W 12 >> "
                           "/F 4 /P 3 0 R >>")});
}

// The pixel size of every image of file, page by page.
inline QCoro::Task<QList<QSize>> imageSizesTask(QString file)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
    auto doc = co_await pdf->open(source);
    QList<QSize> sizes;
    auto images = doc->extractImages();
    for (auto it = co_await images.begin(); it != images.end(); co_await ++it) {
        sizes.append(QSize((*it).width, (*it).height));
    }
    co_await doc->dispose();
    co_await pdf->dispose();
    co_return sizes;
}

// file saved again by the engine into plain, its objects and streams
// uncompressed and only what is used kept (everything, with
// keepUnreferenced), and plain's bytes: for counting the objects a file holds.
inline QCoro::Task<QByteArray> plainBytesTask(QString file, QString plain, bool keepUnreferenced = false)
{
    auto pdf = sheaf::Pdf::create();
    const auto source = std::make_shared<sheaf::FileSource>(file, QFileInfo(file).size());
    auto editor = co_await pdf->edit(source);
    sheaf::PdfSaveOptions options;
    options.compress = false;
    options.garbageCollect = !keepUnreferenced;
    options.encryption = sheaf::PdfEncryptionRemove{};
    auto sink = co_await sheaf::FileSink::create(plain);
    co_await editor->save(sink, options);
    co_await sink->close();
    co_await editor->dispose();
    co_await pdf->dispose();
    co_return readFileBytes(plain);
}

} // namespace orvel::testing
