#pragma once
// The result of a compression: the new file and its size against the input's.
// A plain value, filled once when it is made.
#include <QString>
#include <QStringList>

namespace orvel {

struct SizeChange {
    QString file;        // the new, smaller file
    qint64 before = 0;   // bytes of the input
    qint64 after = 0;    // bytes of file
    bool reached = true; // at or below the requested target
    // The target was missed while the search kept to its normal floors, so
    // allowing lower ones may still reach it.
    bool stoppedAtFloor = false;
    // What the compression reports about file beside its size, as codes of
    // the conversion warnings ("form_fonts_kept", "private_data_dropped");
    // none for most files.
    QStringList warnings;
};

} // namespace orvel
