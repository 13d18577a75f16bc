#pragma once
// Text stamps as transparent PNG files, painted in a worker thread (typed
// signatures: typed_signature.h). A stamp is one line of JetBrains Mono
// (weight 500, size 64, ink 0xFF111111) with a margin of 9.6 on every side.
#include "services/signatures/typed_signature.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <utility>

namespace orvel {

// The written file and its aspect (width ÷ height of the whole pixels);
// fails with "Could not encode the stamp." when the image cannot be encoded.
QCoro::Task<std::pair<QString, double>> renderTextStamp(QString text, QString file);

} // namespace orvel
