#pragma once
// A whole account page: in a body at most 680 wide, a top bar with the back
// button (only when the navigator can go back; an empty 44-high box keeps
// the place otherwise) and the step indicator at the end; below it a
// scrolling column at most 520 wide holding the reason box and the page's
// children. setChildren replaces the children when the page redraws.
#include <QList>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvel {

class RoundIconButton;

struct AccountLayoutOptions {
    QString title;
    std::optional<QString> reason;
    std::optional<int> step;
    int steps = 2;
};

class AccountLayout : public QWidget {
    Q_OBJECT
public:
    explicit AccountLayout(AccountLayoutOptions options, QList<QWidget*> children = {}, QWidget* parent = nullptr);

    const QString& title() const { return _options.title; }
    void setTitle(const QString& title);
    void setHeader(std::optional<int> step, std::optional<QString> reason);
    void setChildren(QList<QWidget*> children);
    // The back button; none while the navigator cannot go back.
    RoundIconButton* backButton() const;
    QWidget* content() const { return _content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeBack();
    void rebuildTop();
    AccountLayoutOptions _options;
    QWidget* _topBar;
    QWidget* _backSlot;
    RoundIconButton* _back = nullptr;
    QWidget* _stepSlot;
    QWidget* _content;
    QVBoxLayout* _column;
    QList<QWidget*> _children;
};

} // namespace orvel
