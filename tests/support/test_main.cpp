// Shared main of every test binary. The platform plugin must be chosen before
// the application object exists, and test discovery runs these binaries at
// build time outside ctest's environment, so it is set here. For the same
// reason the built PDF engine (one folder away from the test binaries) is
// named when nothing else names it.
#include "support/run_task.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// What the last test's clean-up left queued (the end of a request whose
// service went, a deferred delete) runs before the process ends, as it would
// in a running application, so that the sanitizer build's leak report at exit
// shows only what would never end. Added last, it is torn down first: before
// the private session bus goes, whose loss GIO answers by ending the process.
class DrainAtEnd : public ::testing::Environment {
public:
    void TearDown() override { orvel::testing::drainEvents(); }
};

} // namespace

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
    ::testing::AddGlobalTestEnvironment(new DrainAtEnd);
    return RUN_ALL_TESTS();
}
