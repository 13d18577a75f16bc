/*
 * Picks the folder of the language model and tests the model file itself, not just its folder.
 */
#include "core/text_recognition_data.h"

#include <QDir>
#include <QFileInfo>

namespace orvel {

QString defaultTextRecognitionDataFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

bool hasTextRecognitionData(const QString& folder)
{
    // QDir takes an empty path as the current directory, so a model lying there would otherwise be
    // accepted.
    if (folder.isEmpty()) {
        return false;
    }
    const QFileInfo model(QDir(folder).filePath(QLatin1String(textRecognitionLanguage) + QLatin1String(".traineddata")));
    return model.isFile() && model.isReadable() && model.size() > 0;
}

} // namespace orvel
