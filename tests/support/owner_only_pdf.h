#pragma once
// A copy of a PDF protected by an owner password only, as the engine writes it.
#include "sheaf/io/file_sink.h"
#include "sheaf/io/file_source.h"
#include "sheaf/ops/pdf_sugar.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QString>

#include <memory>

namespace orvel::testing {

// A copy of source protected by an owner password only: it opens without a
// password, but forbids changes.
inline QCoro::Task<void> ownerOnlyCopy(QString source, QString target)
{
    auto pdf = sheaf::Pdf::create();
    auto sink = co_await sheaf::FileSink::create(target);
    sheaf::PdfEncryptionConfig config;
    config.ownerPassword = QStringLiteral("owner-secret");
    config.permissions.modify = false;
    const auto input = std::make_shared<sheaf::FileSource>(source, QFileInfo(source).size());
    co_await sheaf::PdfSugar::encrypt(pdf, input, sink, config);
    co_await sink->close();
    co_await pdf->dispose();
}

} // namespace orvel::testing
