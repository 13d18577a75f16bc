// libFuzzer target: the cleaning of office packages before a conversion
// (links out of the package, and the local references taken out where the
// converters run without their sandbox), on packages as they stand or
// zipped stored from mutated parts (see fuzz_package.h).
#include "convert/external_links.h"
#include "convert/external_tool.h"
#include "support/fuzz_package.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QByteArray bytes =
        orvel::fuzz::packageFromInput(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const std::string path = folder.filePath(QStringLiteral("package.zip")).toStdString();
    for (const auto clean : {orvel::engine::removeExternalLinks, orvel::engine::removeLocalReferences}) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(bytes);
        file.close();
        try {
            clean(path);
        } catch (const orvel::engine::ToolError&) {
        }
    }
    return 0;
}
