#pragma once
// The application's asset folder (fonts, licence texts): ORVEL_ASSETS when
// set, else "assets" beside the application library, else the source tree's.
#include <QString>

namespace orvel {

QString assetDirectory();
// The absolute path of an asset given as "assets/fonts/...", or relative to the folder.
QString assetPath(const QString& relative);

// Loads every font file under assets/fonts into Qt's font database, each
// once per process, and has the script faces stand in for the letters a
// shipped family lacks; returns how many files are loaded. Main thread only.
int loadAppFonts();
// Only the faces the window's first frame draws with (MarkupInter's upright
// weights and JetBrains Mono's regular face); returns how many files are
// loaded. The start loads the rest right after that frame, and the markup
// screen before its first text (loadAppFonts again).
int loadWindowFonts();

} // namespace orvel
