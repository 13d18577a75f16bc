#pragma once
// The cards and rows of the shared documents screen: the dark top card of
// the first thing that needs the user, the smaller cards of the further ones
// (to sign or to read) and one line of the feed. Stateless views built from
// the values of shared_feed.h and the actions the screen hands them; an
// action left empty leaves its control out. Main thread only.
#include "screens/shared/shared_feed.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace orvel {

struct SharedCardActions {
    std::function<void()> sign;
    std::function<void()> open;
    std::function<void()> save;
    std::function<void()> more;
};

// "TO SIGN · FROM ..." with the age, the title, the message and how many
// have signed, then "Sign now", "Read" and the more button.
class SharedTopCard : public QWidget {
    Q_OBJECT
public:
    SharedTopCard(const SharedNeed& need, SharedCardActions actions, QWidget* parent = nullptr);
    // The line under the title; empty when it shows nothing.
    const QString& details() const { return _details; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _details;
};

// A small card: the document's tile, "TO SIGN · FROM" or "TO READ · FROM",
// the title, "SAVE A COPY" when it can be kept, the Sign or Open button and
// the more button. A click elsewhere on it opens.
class SharedNeedCard : public QWidget {
    Q_OBJECT
public:
    SharedNeedCard(const SharedNeed& need, bool signKind, SharedCardActions actions, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> _open;
};

// One line of the feed: a dot (with its ring), the title, the body in up to
// two lines, the meta line upper-cased, and the label on the right. A click
// on the row runs onTap; the label runs onLabel.
class SharedFeedRow : public QAbstractButton {
    Q_OBJECT
public:
    SharedFeedRow(const SharedRow& row, std::function<void()> onTap, std::function<void()> onLabel,
                  QWidget* parent = nullptr);
    const SharedRow& row() const { return _row; }
    QAbstractButton* labelButton() const { return _labelButton; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SharedRow _row;
    QAbstractButton* _labelButton = nullptr;
};

} // namespace orvel
