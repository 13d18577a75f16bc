// Shared main of every test binary. The platform plugin must be chosen before
// the application object exists, and test discovery runs these binaries at
// build time outside ctest's environment, so it is set here. For the same
// reason the built PDF engine (one folder away from the test binaries) is
// named when nothing else names it.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OrvelTests"));
    if (qEnvironmentVariableIsEmpty("ORVEL_PDF_ENGINE")) {
        const QString engine = QDir::cleanPath(
            QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../data/liborvel_pdf_engine.so")));
        if (QFileInfo::exists(engine)) {
            qputenv("ORVEL_PDF_ENGINE", QFile::encodeName(engine));
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
