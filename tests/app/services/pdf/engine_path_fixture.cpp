// The application library calls into the engine, and the engine is found
// through ORVEL_PDF_ENGINE or beside the program; the test binary lives one
// folder away from it, so name the built engine when nothing else does.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class BuiltEngine : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("ORVEL_PDF_ENGINE")) {
            const QString engine = QDir(QCoreApplication::applicationDirPath())
                                       .absoluteFilePath(QStringLiteral("../data/liborvel_pdf_engine.so"));
            qputenv("ORVEL_PDF_ENGINE", QFile::encodeName(QDir::cleanPath(engine)));
        }
    }
};

::testing::Environment* const builtEngine = ::testing::AddGlobalTestEnvironment(new BuiltEngine);

} // namespace
