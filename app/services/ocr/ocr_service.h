#pragma once
// OcrService: printed text read from photos and PDF pages with the on-device
// recogniser (Tesseract, Latin-script model), and searchable PDFs made by laying
// the recognised lines as invisible text over the page pictures.
//
// Every operation first checks that the recogniser's language data is there
// and fails with TextRecognitionUnavailable when it is not. The recognisers
// run on worker threads, one per thread (RecognizerPool); everything else runs
// on the main thread inside the caller's job. readPhotoLines and
// makeSearchable share one pool, alive while one of them recognises (the
// user count; makeSearchable gives it up before it writes its output, so the
// models are unloaded by then unless another operation holds them);
// recognize makes a pool of its own for each call. makeSearchable starts
// loading its recognisers, one model at a time (a model's load briefly takes
// three times the model's size), and reads its first pages on those loaded
// while the rest load. Pages of a PDF or a set of photos are read several
// at a time, as many as there are cores up to
// RecognizerPool::maxRecognizers, with one page more rendered ahead; each
// page goes to whichever recogniser is free, results are taken as they
// finish and kept at their pages. A PDF's page is rendered at 300 dpi for
// its size (within a pixel budget) and the recogniser is told that
// resolution, so text is as high in pixels as on a scan, on a banner as on
// A4. A PDF's pages come as bare RGB rows (no
// picture is compressed on the engine's lane, which renders them one after
// another) and are rendered once each, so the engine keeps none of their
// decoded pictures (PdfReader::renderRowsOnce).
#include "core/text_recognition_data.h"
#include "services/jobs/job_context.h"
#include "services/ocr/ocr_line.h"
#include "services/ocr/text_recognizer.h"
#include "services/pdf/pdf_output_frame.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvel {

class ImageService;
class PdfService;
class RecognizerPool;
class StorageService;
struct HiddenTextRun;

// The text of each page read, in page order, and the page count of the input
// (for a PDF its whole count, which may be more than the pages read).
struct OcrResult {
    QStringList pages;
    int pageCount = 0;
    // Some page read by the recogniser looks like text in a script it does
    // not read (ScriptEvidence): what came back for it is Latin nonsense.
    bool otherScript = false;

    // One page: its text trimmed. Several: "--- Page N ---", a line break and
    // the page's trimmed text, pages joined by a blank line.
    QString text() const;
    // Every page's trimmed text empty, or no pages.
    bool isEmpty() const;
};

// The new searchable PDF, the pages processed, the lines recognised and the
// sum of their trimmed lengths (0: no text was found; the file is written).
struct SearchableResult {
    QString file;
    int pages = 0;
    int lines = 0;
    int characters = 0;
};

class OcrService {
public:
    static constexpr int maxSearchablePages = 40;
    static constexpr int maxRecognizedPages = 20;
    // PDF pages are rendered as a 300-dpi scan shows them, the text height
    // the recogniser is made for, whatever the page's size; a page larger
    // than the pixel budget (above A3) is rendered within it.
    static constexpr double recognitionDpi = 300;
    static constexpr qint64 maxRenderPixels = 18'000'000;
    // The width to render a page of width x height points (as displayed) at
    // within the reader's box of width x 1.5 width, and the resolution in
    // dots per inch that gives it.
    static int renderWidthFor(double width, double height);
    static int renderDpiFor(int renderWidth, double width);
    static constexpr int photoLongSide = 2400;

    OcrService(PdfService* pdf, StorageService* storage, ImageService* images,
               QString dataFolder = defaultTextRecognitionDataFolder());
    ~OcrService();

    PdfService* pdf() const { return _pdf; }
    StorageService* storage() const { return _storage; }
    ImageService* images() const { return _images; }
    QString dataFolder() const { return _dataFolder; }

    // Whether the recogniser's language data is there.
    bool isAvailable() const;

    // The lines of the picture at imagePath with the shared recogniser, in
    // the recogniser's reading order; blank lines are left out. Neither
    // counts a use nor closes the shared recogniser. Every operation stops
    // when job, the job it works for, is cancelled; the new PDF of
    // makeSearchable is one of the job's outputs. detection says whether
    // each reading also asks the script detection (ScriptDetection): only a
    // caller that tells the user about another script needs its answer.
    JobTask<QList<OcrLine>> readLines(QString imagePath, TextLayout layout = TextLayout::blocks,
                                      ScriptDetection detection = ScriptDetection::ask, JobContext job = {});
    // readLines of a photo for the card and receipt screens, row by row
    // (TextLayout::rows): another kind of file is refused; a failure other
    // than an AppException reads as scanReadFailed.
    JobTask<QList<OcrLine>> readPhotoLines(QString file, ScriptDetection detection, JobContext job);
    // The text of an image, or of the first 20 pages of a PDF: a page that
    // carries text gives that text as the file has it, any other page is
    // rendered at renderWidthFor its size and recognised. Progress as (pages done,
    // pages to do); cancellable between pages. A PDF opens with the job's
    // password for it.
    JobTask<OcrResult> recognize(QString file, ScriptDetection detection, ProgressCallback onProgress, JobContext job);
    // One PDF, or one or more photos (not both, at most 40 pages), as a new
    // PDF with the recognised lines as invisible text over each page picture.
    JobTask<SearchableResult> makeSearchable(QStringList files, ScriptDetection detection, ProgressCallback onProgress,
                                             JobContext job);

    // The operations holding the shared recogniser now, and whether it is
    // loaded (for tests).
    int userCount() const { return _users; }
    bool hasSharedRecognizer() const { return bool(_shared); }

    // Runs of lines read from a picture of width x height pixels, mapped onto
    // a page of pageWidth x pageHeight points (both from the top-left corner).
    static QList<HiddenTextRun> pageRuns(const QList<OcrLine>& lines, double width, double height, double pageWidth,
                                         double pageHeight);

private:
    struct PageWork;

    void requireRecognizer() const;
    std::shared_ptr<RecognizerPool> sharedPool();
    void addUse();
    void releaseUse();
    JobTask<SearchableResult> searchablePdf(QString pdf, ScriptDetection detection, ProgressCallback onProgress,
                                            JobContext job);
    JobTask<SearchableResult> searchablePhotos(QStringList photos, ScriptDetection detection,
                                               ProgressCallback onProgress, JobContext job);

    PdfService* _pdf;
    StorageService* _storage;
    ImageService* _images;
    QString _dataFolder;
    std::shared_ptr<RecognizerPool> _shared;
    int _users = 0;
};

} // namespace orvel
