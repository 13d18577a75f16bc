#pragma once
// The very large heading of an account page: the title in the hero style at
// its size, followed directly by the accent in the accent colour, then the
// description 14 below (at most 320 wide, 15, muted), and 26 of space.
#include <QWidget>

#include <optional>

class QLabel;

namespace orvel {

class AccountHeading : public QWidget {
    Q_OBJECT
public:
    AccountHeading(QString title, std::optional<QString> accent = std::nullopt,
                   std::optional<QString> description = std::nullopt, double size = 52, QWidget* parent = nullptr);

    // The heading's text as read (title and accent).
    QString text() const { return _title + _accent.value_or(QString()); }

protected:
    bool event(QEvent* event) override;

private:
    void restyle();
    QString _title;
    std::optional<QString> _accent;
    double _size;
    QLabel* _label;
};

} // namespace orvel
