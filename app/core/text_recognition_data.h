#pragma once
// Where the text recogniser's language data lies and whether it is there. The
// recognition tools are offered only when it is (isToolAvailable), and the
// recognition service fails with its "not available" error without it.
#include <QString>

namespace orvel {

// The language model the recogniser loads: its file is
// <folder>/<textRecognitionLanguage>.traineddata. The Latin-script model
// (tesseract-ocr-script-latn) reads the accented letters of French, German,
// Spanish and the other Latin-script languages, which English alone does not.
inline constexpr const char* textRecognitionLanguage = "Latin";

// TESSDATA_PREFIX when it is set, else the folder Debian installs the data in.
QString defaultTextRecognitionDataFolder();

// Whether folder holds a non-empty model for textRecognitionLanguage.
bool hasTextRecognitionData(const QString& folder);

} // namespace orvel
