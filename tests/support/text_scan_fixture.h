#pragma once
// Pictures of known text for the recognition tests and benchmarks: lines
// drawn in a real font on white, with each word's box kept, optionally
// blurred and speckled like a poor scan.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QRectF>
#include <QStringList>

#include <algorithm>

namespace orvel::testing {

struct DrawnWord {
    QString text;
    QRectF box; // pixels
};

struct TextScan {
    QImage image;
    QList<DrawnWord> words;

    QStringList wordTexts() const
    {
        QStringList out;
        for (const DrawnWord& word : words) {
            out.append(word.text);
        }
        return out;
    }
};

// lines drawn from (margin, margin) down, pixelSize high letters, line
// spacing 1.6 x pixelSize, in family, on a white picture of width x height.
inline TextScan drawTextScan(const QStringList& lines, int width, int height, const QString& family, int pixelSize,
                             int margin = 120)
{
    TextScan scan;
    scan.image = QImage(width, height, QImage::Format_RGB32);
    scan.image.fill(Qt::white);
    QPainter painter(&scan.image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font);
    double y = margin;
    for (const QString& line : lines) {
        double x = margin;
        for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const double advance = metrics.horizontalAdvance(word);
            painter.drawText(QPointF(x, y + metrics.ascent()), word);
            scan.words.append(DrawnWord{word, QRectF(x, y, advance, metrics.ascent() + metrics.descent())});
            x += advance + metrics.horizontalAdvance(QLatin1Char(' '));
        }
        y += pixelSize * 1.6;
    }
    return scan;
}

// A poor scan: a 3 x 3 box blur, repeated, and grey speckle noise of up to
// +-noise levels.
inline QImage roughScan(const QImage& source, int blurPasses, int noise, quint32 seed)
{
    QImage image = source.convertToFormat(QImage::Format_Grayscale8);
    for (int pass = 0; pass < blurPasses; ++pass) {
        const QImage from = image;
        for (int y = 1; y + 1 < image.height(); ++y) {
            uchar* out = image.scanLine(y);
            const uchar* rows[3] = {from.constScanLine(y - 1), from.constScanLine(y), from.constScanLine(y + 1)};
            for (int x = 1; x + 1 < image.width(); ++x) {
                int sum = 0;
                for (const uchar* row : rows) {
                    sum += row[x - 1] + row[x] + row[x + 1];
                }
                out[x] = uchar(sum / 9);
            }
        }
    }
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int value = row[x] + int(random.bounded(2 * noise + 1)) - noise;
            row[x] = uchar(std::clamp(value, 0, 255));
        }
    }
    return image;
}

// The share of words (compared without case and surrounding punctuation)
// that occur in text, each occurrence used once.
inline double wordRecall(const QStringList& expected, const QString& text)
{
    auto bare = [](QString word) {
        while (!word.isEmpty() && !word.front().isLetterOrNumber()) {
            word.remove(0, 1);
        }
        while (!word.isEmpty() && !word.back().isLetterOrNumber()) {
            word.chop(1);
        }
        return word.toLower();
    };
    QStringList found;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        found.append(bare(word));
    }
    int hits = 0;
    for (const QString& word : expected) {
        const qsizetype at = found.indexOf(bare(word));
        if (at >= 0) {
            ++hits;
            found.removeAt(at);
        }
    }
    return expected.isEmpty() ? 1.0 : double(hits) / double(expected.size());
}

} // namespace orvel::testing
