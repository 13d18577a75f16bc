#pragma once
// A test over one Pdf of its own and a temporary folder, with the files a
// bridge test keeps writing: a file source of given bytes, an encrypted copy.
#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf.h"
#include "sheaf/ops/pdf_sugar.h"

#include "support/run_task.h"
#include "support/sheaf_fixture.h"
#include "support/temp_dir.h"

#include <memory>

namespace sheaf_test {

class PdfFileTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override { pdf = sheaf::Pdf::create(); }
    void TearDown() override { orvel::testing::runTask(pdf->dispose()); }

    sheaf::DataSourcePtr file(const QString& name, const QByteArray& bytes)
    {
        writeFile(path(name), bytes);
        return std::make_shared<sheaf::FileSource>(path(name));
    }

    // source encrypted with config, written to name.
    sheaf::DataSourcePtr encrypt(const QString& name, sheaf::DataSourcePtr source, sheaf::PdfEncryptionConfig config)
    {
        auto sink = sheaf::FileSink::createNow(path(name));
        orvel::testing::runTask(sheaf::PdfSugar::encrypt(pdf, source, sink, config).toTask());
        sink->closeNow();
        return std::make_shared<sheaf::FileSource>(path(name));
    }

    std::shared_ptr<sheaf::Pdf> pdf;
};

} // namespace sheaf_test
