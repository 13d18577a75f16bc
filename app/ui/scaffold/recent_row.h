#pragma once
// One file of the recent-files card, at least 52 high: with several files
// allowed a check box (ticked in the accent colour while checked), the
// file's thumbnail, its name without the extension and "size · age" below,
// each line cut with an ellipsis. For assistive tools the row is one button
// named "name, size", checkable when several files are allowed.
#include <QAbstractButton>

namespace orvel {

class RecentRow : public QAbstractButton {
    Q_OBJECT
public:
    RecentRow(const QString& file, bool multiple, QWidget* parent = nullptr);
    QString file() const { return _file; }
    // The second line as shown.
    QString facts() const { return _facts; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _file;
    QString _facts;
    bool _multiple;
};

} // namespace orvel
