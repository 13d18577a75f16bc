#pragma once
// The loading view of the office viewers and the parsed-document screen: a
// pulsing placeholder page (16:9 for slides, else a portrait page), the
// file's name and size, "Preparing your document…" (or slides), an
// indeterminate bar, after a while the hint that large files take time, and
// Cancel, which runs onLeave. At most 360 wide, centred, scrollable; the
// placeholder gives up height (down to a small page) before Cancel would
// leave the view, so on a short window Cancel still shows.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace orvel {

class OfficeLoading : public QWidget {
    Q_OBJECT
public:
    OfficeLoading(QString file, bool slides, bool slow, std::function<void()> onLeave, QWidget* parent = nullptr);

    bool slow() const { return _slow; }
    void setSlow(bool slow);
    // The hint shown once slow, or empty.
    QString hintText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sizes the placeholder to the room the other rows leave in the view.
    void fitPlaceholder();

    bool _slow;
    double _aspect;
    QLabel* _hint;
    QVBoxLayout* _rows;
    QWidget* _column;
    QWidget* _pulse;
    QWidget* _placeholder;
};

} // namespace orvel
