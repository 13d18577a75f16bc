#pragma once
// A circle 28 across in a person's marker colour holding the first character
// of the name, upper-cased, in the person's ink; "?" for an empty name.
#include <QWidget>

namespace orvel {

class PersonAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 28;

    PersonAvatar(int personIndex, const QString& name, QWidget* parent = nullptr);
    QString initial() const { return _initial; }
    QSize sizeHint() const override { return {diameter, diameter}; }

    static QString initialOf(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _index;
    QString _initial;
};

} // namespace orvel
