#pragma once
// The search bar that takes the title bar's place in the text viewer and the
// flow reader: back (closes the search), a one-line field that reports
// every change of its text and Enter, the count ("3 of 12" or "No matches")
// while the field holds text, and previous and next buttons, enabled only
// with hits.
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace orvel {

class RoundIconButton;

class ViewerSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerSearchBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QString countText() const;
    RoundIconButton* previousButton() const { return _previous; }
    RoundIconButton* nextButton() const { return _next; }
    // current is 0-based; total 0 shows "No matches".
    void setHits(int current, int total);
    // Moves current by delta over total hits, wrapping both ways, and shows
    // it; false (current kept) when there are none.
    bool step(int& current, int delta, int total);
    // Empties the field without reporting it.
    void clear();
    void focusField();

signals:
    void queryChanged(const QString& query);
    void stepped(int delta);
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* _field;
    QLabel* _count;
    RoundIconButton* _previous;
    RoundIconButton* _next;
    int _current = 0;
    int _total = 0;
};

} // namespace orvel
