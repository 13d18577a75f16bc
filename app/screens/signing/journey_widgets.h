#pragma once
// The pieces of the request journey: the mark and connector at the start of
// a step, one step row, the bar of people who signed and the key-cap buttons
// its rows and footer use. Stateless views built from their values; colours
// are read from the theme at every paint. Main thread only.
#include "screens/signing/journey_steps.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace orvel {

// A key-cap button holding a one-line monospaced label (upper-cased), named
// objectName and announced as accessibleLabel, or the label when none.
QAbstractButton* journeyKeyCap(const QString& objectName, const QString& label, std::function<void()> onTap,
                               std::optional<QString> accessibleLabel = std::nullopt, QWidget* parent = nullptr);

// The 24-wide column at a step's start: the mark at the top and, filling the
// rest of the height, the connector.
class JourneyMarkColumn : public QWidget {
    Q_OBJECT
public:
    JourneyMarkColumn(JourneyMarker marker, JourneyLine line, QWidget* parent = nullptr);
    const JourneyMarker& marker() const { return _marker; }
    JourneyLine line() const { return _line; }
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    JourneyMarker _marker;
    JourneyLine _line;
};

// Dashes 4 wide and 6 high, one every 12 from the top (at 2, 14, 26, ...).
void paintJourneyDashes(class QPainter& p, double centreX, double top, double bottom, const QColor& color);

// One step: the mark column, then the title (muted when dim), the subtitle
// and the timeline upper-cased, and the "Sign here now" and nudge buttons
// when the step offers them; both ignore taps while busy.
class JourneyStepRow : public QWidget {
    Q_OBJECT
public:
    JourneyStepRow(const JourneyStep& step, bool last, const QString& nudgeCaption, bool busy,
                   std::function<void()> onNudge, std::function<void()> onSignHere, QWidget* parent = nullptr);
    const JourneyStep& step() const { return _step; }

private:
    JourneyStep _step;
};

// One segment per person, 8 high with rounded ends and 4 apart; the first
// `filled` in the success colour.
class JourneyProgressBar : public QWidget {
    Q_OBJECT
public:
    JourneyProgressBar(int filled, int total, QWidget* parent = nullptr);
    int filled() const { return _filled; }
    int total() const { return _total; }
    QSize sizeHint() const override { return {240, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _filled;
    int _total;
};

} // namespace orvel
