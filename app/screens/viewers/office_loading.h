#pragma once
// The loading view of the office viewers and the parsed-document screen: a
// pulsing placeholder page (16:9 for slides, else a portrait page), the
// file's name and size, "Preparing your document…" (or slides), an
// indeterminate bar, after a while the hint that large files take time, and
// Cancel, which runs onLeave. At most 360 wide, centred, scrollable.
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace orvel {

class OfficeLoading : public QWidget {
    Q_OBJECT
public:
    OfficeLoading(QString file, bool slides, bool slow, std::function<void()> onLeave, QWidget* parent = nullptr);

    bool slow() const { return _slow; }
    void setSlow(bool slow);
    // The hint shown once slow, or empty.
    QString hintText() const;

private:
    bool _slow;
    QLabel* _hint;
};

} // namespace orvel
