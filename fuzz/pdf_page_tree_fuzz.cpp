// Feeds arbitrary bytes to the page-tree repair: it reads the file with its
// own small reader and writes a repaired copy when it can. Every refusal is
// an answer; only crashes, hangs and leaks are findings.
#include "services/pdf_writers/pdf_page_tree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath(QStringLiteral("in.pdf"));
    const QString target = QDir(dir.path()).filePath(QStringLiteral("out.pdf"));
    {
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    orvel::PdfPageTree::inlineKids(source, target);
    QFile::remove(target);
    return 0;
}
