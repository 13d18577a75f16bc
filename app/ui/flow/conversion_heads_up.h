#pragma once
// The conversion warnings of a result: "Heads up" with an info mark in the
// warning colour, then one "•  " line per message. Shows nothing (and is
// hidden) when the warnings give no message.
#include "sheaf/types/pdf_values.h"

#include <QList>
#include <QStringList>
#include <QWidget>

namespace orvel {

class ConversionHeadsUp : public QWidget {
    Q_OBJECT
public:
    explicit ConversionHeadsUp(QList<sheaf::PdfConversionWarning> warnings, QWidget* parent = nullptr);
    const QStringList& messages() const { return _messages; }

private:
    QStringList _messages;
};

} // namespace orvel
