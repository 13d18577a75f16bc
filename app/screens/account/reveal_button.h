#pragma once
// The eye button beside a password field: an open eye while the text is
// hidden, a crossed one otherwise, with the show/hide tooltip in its singular
// or plural form. Pressing runs onPressed (the owner flips its flag and calls
// setObscured).
#include <QAbstractButton>

#include <functional>

namespace orvel {

class RevealButton : public QAbstractButton {
    Q_OBJECT
public:
    RevealButton(bool obscured, std::function<void()> onPressed, bool plural = false, QWidget* parent = nullptr);
    bool obscured() const { return _obscured; }
    void setObscured(bool obscured);
    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retitle();
    bool _obscured;
    bool _plural;
};

} // namespace orvel
