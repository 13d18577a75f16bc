#pragma once
// Six boxes for a six-digit code, typed into one hidden field that lies
// transparent over them, so a click anywhere focuses it and typing, pasting
// and autofill all go to it. Every edit keeps only digits (Arabic-Indic
// digits become ASCII) and at most six of them; an edit that would make six
// digits longer is refused. The box to fill next (the last when all are
// filled) has an accent border while the field has the focus. The boxes run
// left to right in every text direction.
#include <QLineEdit>
#include <QWidget>

#include <functional>

namespace orvel {

class CodeBoxes : public QWidget {
    Q_OBJECT
public:
    CodeBoxes(QString semanticsLabel, std::function<void(const QString&)> onChanged = {},
              std::function<void()> onSubmitted = {}, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    QString text() const { return _field->text(); }
    void clear();
    void setInputEnabled(bool enabled);
    // The box to fill next: min(length, 5).
    int activeBox() const;
    bool highlighted() const { return _field->hasFocus(); }
    QSize sizeHint() const override { return {6 * 52 + 5 * 8, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filterEdit(const QString& text);
    QLineEdit* _field;
    QString _accepted;
    std::function<void(const QString&)> _onChanged;
};

} // namespace orvel
