#pragma once
// The onboarding: the full tour (goals, toolkit, compress, sign, offline,
// devices) or, for an existing user, the one page on what is new. Skip, the
// last page's button, Escape and a back request close it once; however it
// closes, the onboarding is then marked as seen. The arrow keys page (in the
// reading direction), as do horizontal swipes on a touchpad or touch screen;
// Enter presses the footer's button. Goal picks are
// stored at once; the stored ones are preselected unless the user picked
// before they loaded. Pages change at once, without sliding.
#include "screens/onboarding/tour_goals.h"
#include "ui/kit/swipe_tracker.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace orvel {

class PreferenceStore;
class Route;
class TourButton;

class OnboardingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* routeName = "/onboarding";
    static constexpr int fullPageCount = 6;

    explicit OnboardingScreen(bool whatsNewOnly = false, QWidget* parent = nullptr);
    ~OnboardingScreen() override;

    // A page route shown without the desktop chrome.
    static Route* route(bool whatsNewOnly = false);

    bool whatsNewOnly() const { return _whatsNewOnly; }
    int pageIndex() const { return _index; }
    int pageCount() const { return _whatsNewOnly ? 1 : fullPageCount; }
    const QList<TourGoal>& goals() const { return _goals; }
    bool leaving() const { return _leaving; }

    void next();
    void previous();
    void finish();
    void toggle(TourGoal goal);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void showPage();
    QWidget* pageAt(int index);
    static QCoro::Task<void> loadGoals(QPointer<OnboardingScreen> self, PreferenceStore* preferences);

    bool _whatsNewOnly;
    int _index = 0;
    bool _leaving = false;
    QList<TourGoal> _goals;
    PreferenceStore* _preferences = nullptr;
    QStackedWidget* _pages = nullptr;
    QWidget* _dots = nullptr;
    TourButton* _button = nullptr;
    QWidget* _footer = nullptr;
    QWidget* _skip = nullptr;
    SwipeTracker _swipe;
};

} // namespace orvel
