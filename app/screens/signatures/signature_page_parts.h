#pragma once
// The parts the screens that show one page of a PDF under a signature share:
// the page painted white with its rendering stretched over it, the two arrows
// that turn the pages (pointing the way they turn in the reading direction)
// and the clamp that keeps a box on the page. Main thread only.
#include <QImage>
#include <QSize>

#include <functional>

class QPushButton;
class QWidget;

namespace orvel {

// value within [low, high]; a range that has shrunk below low gives low.
double clampedOnPage(double value, double low, double high);

// Paints page white and image (when it has one) over the whole of it.
void paintSignaturePage(QWidget* page, const QImage& image);

struct PageTurnButtons {
    QPushButton* prev = nullptr;
    QPushButton* next = nullptr;
};

// The arrows for screen, named prevName and nextName and at least least
// big; a click calls turn with -1 or +1 while screen lives.
PageTurnButtons pageTurnButtons(QWidget* screen, const QString& prevName, const QString& nextName,
                                std::function<void(int)> turn, QSize least = {44, 40});

} // namespace orvel
