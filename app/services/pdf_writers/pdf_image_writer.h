#pragma once
// PdfImageWriter writes a PDF 1.4 file of one raster image per page, each page
// optionally carrying an invisible (render mode 3) text layer, without the PDF
// engine. A run that WinAnsi holds is written in Helvetica; any other run in a
// Type 0 font of empty glyphs whose ToUnicode map gives back the run's text
// exactly, in the order given (right-to-left text stays in logical order). A pure function of its input: build() returns the file in
// memory; writeFile() streams it to disk and asks for each page only when it is
// about to be written, so at most one page is held at a time. Image bytes are
// copied into the file as they are; the caller makes them match the filter.
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orvel {

struct PdfRaster {
    QByteArray bytes; // encoded for filter: a JPEG file, or zlib of raw 8-bit rows
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool gray = false;
    QString filter = QStringLiteral("DCTDecode");
};

// Points, origin at the page's top-left corner, y downwards.
struct PdfTextRun {
    QString text;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct PdfImageBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct PdfImagePage {
    double width = 0; // points
    double height = 0;
    PdfRaster raster;
    std::optional<PdfImageBox> imageBox; // absent: the whole page
    QList<PdfTextRun> textRuns;
};

class PdfImageWriter {
public:
    // Throws InvalidInputError "A PDF needs at least one page." for no pages.
    static QByteArray build(const QList<PdfImagePage>& pages, std::optional<QString> title = std::nullopt);
    // Creates or truncates file; pageAt(i) is awaited for i = 0 .. count - 1 in
    // order. Any failure closes the file and propagates; the partial file stays.
    static QCoro::Task<void> writeFile(QString file, int count, std::function<QCoro::Task<PdfImagePage>(int)> pageAt);

    // Exposed for tests: the number format, the WinAnsi string of a text and
    // the content stream of a page written alone (Unicode font codes counted
    // from 1 in the order the page meets its characters).
    static QByteArray number(double value);
    static QByteArray pdfString(const QString& text);
    // A text string of the document information (the title): a literal when
    // every character is printable ASCII or a Latin-1 letter, else UTF-16BE.
    static QByteArray infoString(const QString& text);
    static QByteArray contentStream(const PdfImagePage& page);
};

} // namespace orvel
