#pragma once
// The title bar of the viewers: back, the title on one line cut with an
// ellipsis, and the trailing actions the viewer gives (it hands them over).
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;

namespace orvel {

class KitLabel;

class ViewerTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit ViewerTitleBar(QString title, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    // Replaces (and deletes) the actions shown before.
    void setActions(QList<QWidget*> actions);
    const QList<QWidget*>& actions() const { return _actions; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* _row;
    QWidget* _back;
    KitLabel* _title;
    QList<QWidget*> _actions;
};

} // namespace orvel
