#pragma once
// The page of a destination or document whose screen does not exist yet: a
// title and "Soon", centred on the page background.
#include <QString>
#include <QWidget>

namespace orvel {

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderPage(QString title, QWidget* parent = nullptr);
    const QString& title() const { return _title; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
};

} // namespace orvel
