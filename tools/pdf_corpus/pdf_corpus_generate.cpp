// Writes the damaged PDFs the engine tests use into a folder, for
// tools/pdf-corpus.
#include "damaged_pdfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

// Exits with 2 on a wrong argument count and 1 at the first folder or file that fails; files
// written before that stay.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pdf_corpus_generate FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Also succeeds when the folder already exists.
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    for (const engine_test::DamagedPdf& pdf : engine_test::damagedPdfs()) {
        QFile file(dir.filePath(pdf.name));
        // QFile buffers writes, so a full disk may show only at the flush, after write has
        // accepted every byte.
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf.bytes) != pdf.bytes.size() || !file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
