#pragma once
// The navigator's page transitions. Every page pushed after the first is
// kept clear of a display hinge (HingeSafe) unless it is HingeAware, and a
// push or a pop zooms from one page to the other as the desktop platforms'
// default transition does, over 300 ms: on a push the page going out grows
// to 105 % and fades while the page coming in grows from 85 % and fades in
// over it; a pop runs the same curves backwards (the popped page grows to
// 110 % and fades over a darkening scrim, the page beneath grows from 90 %).
// With the general UI effects off (QApplication::isEffectEnabled(
// Qt::UI_General), which Pulse reads too; the program turns them on at
// start, tests and the offscreen platform leave them off) the page changes
// at once. The transition paints snapshots over the pages and takes no
// input: the new page is current from the first moment.
#include <QPixmap>

class QWidget;

namespace orvel {

class AdaptivePageTransitionsBuilder {
public:
    static constexpr int durationMs = 300;

    // What the navigator shows for page: the page itself when it is the
    // first of its navigator or HingeAware, else the page in a HingeSafe.
    static QWidget* buildPage(QWidget* page, bool firstOfNavigator);
    // Whether pages change with an animation (the platform's general UI
    // effects are on).
    static bool animates();
    // Runs the transition over host, which holds the pages, from a snapshot
    // of the page that was shown to page `to`, now shown. Answers the
    // transition's overlay (it deletes itself at the end), or none when
    // nothing is animated.
    static QWidget* run(QWidget* host, const QPixmap& from, QWidget* to, bool push);
};

} // namespace orvel
