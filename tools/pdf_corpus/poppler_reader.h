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
    // spent: it did not finish because the reader's budget ran out, which
    // says nothing about the file. capped: poppler stopped reading a page's
    // annotations at its limit (tens of thousands), so what it read is not
    // the whole page.
    struct Text {
        QStringList pages; // each page's text, whitespace simplified
        QString failure;
        bool spent = false;
        bool capped = false;
    };
    struct Picture {
        QImage image; // grey
        QString failure;
        bool spent = false;
        bool capped = false;
    };

    // All runs together may take budgetSeconds; one run gets what it asks
    // for or what is left of the budget, whichever is less.
    explicit PopplerReader(int budgetSeconds);

    // Every page's text (pdftotext, pages split at its form feeds) within
    // seconds; password, when given, is passed as the user password or, with
    // asOwner, as the owner password.
    Text text(const QString& file, int seconds, const QString& password = {}, bool asOwner = false);
    // The page (from 0) drawn at dpi dots per inch within seconds, with its
    // annotations unless told otherwise; password as for text.
    Picture render(const QString& file, int page, int dpi, int seconds, const QString& password = {},
                   bool annotations = true);

private:
    struct Ended {
        QByteArray out;
        QString failure;
        bool spent = false;
        bool capped = false;
    };
    Ended run(const QString& program, const QStringList& arguments, int seconds);

    qint64 _leftMs;
};

} // namespace pdf_corpus_ops
