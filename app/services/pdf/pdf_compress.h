#pragma once
// PdfCompress: the compression of PdfService, through the engine at one
// quality or down a ladder of qualities toward a target size; every result
// is checked against the input's sampled look and retried once with the safe
// policy. Runs in the frame PdfService describes, on the context it is given.
// Main thread only. Also the image policies of compression, by quality and
// the one safe retry.
#include "models/size_change.h"
#include "services/pdf/pdf_operation_context.h"

#include <QString>
#include <QStringList>

#include "sheaf/types/pdf_values.h"

namespace orvel {

// The quality is clamped to CompressPdfRequest's range first; the resolution
// follows its tier.
sheaf::PdfImagePolicy compressionPolicy(int quality);
sheaf::PdfImagePolicy safeCompressionPolicy();

class PdfCompress {
public:
    explicit PdfCompress(PdfOperationContext* context) : _context(context) {}

    // The operations as PdfService documents them.
    JobTask<SizeChange> compress(QString input, int quality, JobContext job);
    JobTask<SizeChange> compressToTarget(QString input, qint64 targetBytes, bool allowBelowFloor,
                                         ProgressCallback onProgress, JobContext job);

private:
    // One written output: its file, whether the safe retry wrote it, its size
    // and the codes of what its save reported.
    struct Compressed {
        QString file;
        bool fellBack = false;
        qint64 size = 0;
        QStringList warnings;
    };

    JobTask<Compressed> compressIn(CopyScopePtr scope, QString input, int quality, JobContext job);
    JobTask<SizeChange> compressToTargetFrom(QString input, QString readable, qint64 targetBytes, bool allowBelowFloor,
                                             ProgressCallback onProgress, JobContext job);

    PdfOperationContext* _context;
};

} // namespace orvel
