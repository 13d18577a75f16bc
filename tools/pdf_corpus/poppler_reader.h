// A PDF as another reader sees it: poppler-utils' pdftotext and pdftoppm,
// each run as a process of its own under a time and memory limit, so a file
// that hangs or floods poppler costs the corpus check a bounded while.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace pdf_corpus_ops {

class PopplerReader {
public:
    // What one run of a poppler tool gave: failure is empty when it read the
    // file, else says why not (its last message, its exit, or its time-out).
    struct Text {
        QStringList pages; // each page's text, whitespace simplified
        QString failure;
    };
    struct Picture {
        QImage image; // grey
        QString failure;
    };

    // Each run may take seconds; the reader refuses anything past it.
    explicit PopplerReader(int seconds);

    // Every page's text (pdftotext, pages split at its form feeds); password,
    // when given, is passed as the user password or, with asOwner, as the
    // owner password.
    Text text(const QString& file, const QString& password = {}, bool asOwner = false) const;
    // The page (from 0) drawn at dpi dots per inch.
    Picture render(const QString& file, int page, int dpi) const;

private:
    struct Ended {
        QByteArray out;
        QString failure;
    };
    Ended run(const QString& program, const QStringList& arguments) const;

    int _seconds;
};

} // namespace pdf_corpus_ops
