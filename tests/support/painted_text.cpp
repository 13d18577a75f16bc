/*
 * Renders a widget into a paint device that shows nothing and records the text instead. The
 * painting goes through TextDevice to its TextRecorder, which files a text run twice: under its
 * rounded baseline for paintedLines, and in painting order for paintedRuns. The recording lives in
 * a device local to the call, so both functions return copies.
 */
#include "support/painted_text.h"

#include <QMap>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace orvel::testing {

namespace {

struct Run {
    double x;
    QString text;
};

// Keeps text runs; every other drawing is dropped.
class TextRecorder : public QPaintEngine {
public:
    // Claims all features so that QPainter passes drawing on directly instead of emulating what an
    // engine lacks.
    TextRecorder() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        QString text = item.text();
        if (item.renderFlags() & QTextItem::RightToLeft) {
            std::reverse(text.begin(), text.end());
        }
        // Runs of one line share a baseline; the device transform takes the
        // point from the child widget being painted to the device.
        const QPointF at = painter()->deviceTransform().map(p);
        // Rounding lets runs whose baselines differ by a fraction share a line: 19.8 and 20.3 both
        // go under 20. QMap keeps its keys ascending, which gives the lines from top to bottom.
        lines[qRound(at.y())].append({at.x(), text});
        QFont font = item.font();
        // The underline can come as a flag of the text item while the font itself has none, so the
        // two are merged.
        font.setUnderline(font.underline() || (item.renderFlags() & QTextItem::Underline));
        runs.append({text, font, at});
    }
    Type type() const override { return User; }

    QMap<int, QList<Run>> lines;
    QList<PaintedRun> runs;
};

class TextDevice : public QPaintDevice {
public:
    explicit TextDevice(QSize size) : _size(size) {}
    QPaintEngine* paintEngine() const override { return &_engine; }
    TextRecorder& recorder() { return _engine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return _size.width();
        case PdmHeight: return _size.height();
        // Millimetres follow from the 96 dpi reported below: 960 pixels make 254 mm.
        case PdmWidthMM: return qRound(_size.width() * 25.4 / 96);
        case PdmHeightMM: return qRound(_size.height() * 25.4 / 96);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize _size;
    // Mutable because paintEngine() is const but must hand out an engine that painting changes.
    mutable TextRecorder _engine;
};

} // namespace

QStringList paintedLines(QWidget* widget)
{
    static const QRegularExpression controls(QStringLiteral("[\u200e\u200f\u202a-\u202e\u2066-\u2069]"));
    TextDevice device(widget->size());
    widget->render(&device);
    QStringList out;
    for (QList<Run> runs : device.recorder().lines) {
        // Painting order need not be left to right. The stable sort keeps runs that start at the
        // same x in the order they were painted.
        std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.x < b.x; });
        QString line;
        for (const Run& run : runs) {
            line += run.text;
        }
        out << line.remove(controls);
    }
    return out;
}

QList<PaintedRun> paintedRuns(QWidget* widget)
{
    TextDevice device(widget->size());
    widget->render(&device);
    return device.recorder().runs;
}

} // namespace orvel::testing
