/*
 * Turns one line of text into a transparent PNG that fits it closely, away from the calling
 * thread. renderTextStamp() runs paintStamp() in a worker, which measures, paints and encodes in
 * memory before the file is replaced, and awaits the aspect. A failure is thrown as an
 * OperationError.
 */
#include "screens/signatures/signature_rendering.h"

#include "core/app_exception.h"
#include "core/operation_error.h"
#include "core/preference_store.h"
#include "ui/theme/font_families.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace orvel {

namespace {

constexpr double stampMargin = 9.6;

QFont stampFont()
{
    QFont font(fontFamilies::jetBrainsMono);
    // Pixels, not points, so the stamp has the same size whatever the screen's resolution.
    font.setPixelSize(64);
    font.setWeight(QFont::Medium);
    return font;
}

double paintStamp(QString text, QString file)
{
    const QFont font = stampFont();
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(text);
    const double textHeight = metrics.height();
    // Rounded up so that nothing is cut: a text 200.5 wide needs 219.7 and gets 220 pixels.
    const int width = int(std::ceil(textWidth + 2 * stampMargin));
    const int height = int(std::ceil(textHeight + 2 * stampMargin));
    QByteArray png;
    {
        QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(0xFF111111));
            // drawText() takes the baseline, hence the ascent below the top margin.
            painter.drawText(QPointF(stampMargin, stampMargin + metrics.ascent()), text);
        }
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            throw OperationError(QStringLiteral("Could not encode the stamp."));
        }
    }
    QString error;
    if (!replaceFileAtomically(file, png, &error)) {
        throw OperationError(QStringLiteral("Could not write ") + file + QStringLiteral(": ") + error);
    }
    return double(std::max(1, width)) / double(std::max(1, height));
}

} // namespace

QCoro::Task<std::pair<QString, double>> renderTextStamp(QString text, QString file)
{
    const double aspect = co_await QtConcurrent::run(paintStamp, text, file);
    co_return std::make_pair(file, aspect);
}

} // namespace orvel
