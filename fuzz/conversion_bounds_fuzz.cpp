// libFuzzer target: the preview's measure of what an office package claims
// (relationships followed, sheets, tables), on packages as they stand or
// zipped stored from mutated parts (see fuzz_package.h).
#include "services/office/conversion_bounds.h"
#include "support/fuzz_package.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    file.write(orvel::fuzz::packageFromInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    file.close();
    orvel::overConversionBounds(path);
    return 0;
}
