#pragma once
// A labelled text field of the account pages: the label as a mono label (11)
// with 8 below, then the field (text 17, no autocorrection), the helper text
// under it and the reveal button inside the field, at its end. validate() runs the validator
// and shows its message under the field, as a form does when submitted.
#include "screens/account/reveal_button.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace orvel {

struct AccountFieldOptions {
    QString label;
    bool obscure = false;
    // The message of an invalid text, none when it is valid.
    std::function<std::optional<QString>(const QString&)> validator;
    QStringList autofillHints;
    bool done = false; // the keyboard action: done (else next)
    bool email = false;
    bool capitalizeWords = false;
    std::optional<QString> helper;
    std::function<void(const QString&)> onChanged;
    std::function<void()> onSubmitted;
    // The reveal button, when the field has one; the field takes it over.
    RevealButton* reveal = nullptr;
};

class AccountField : public QWidget {
    Q_OBJECT
public:
    explicit AccountField(AccountFieldOptions options, QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString& text) { _edit->setText(text); }
    void clear() { _edit->clear(); }
    void setObscured(bool obscured);
    // Runs the validator and shows or hides its message; true when valid.
    bool validate();
    // Hides a shown message.
    void resetValidation();
    std::optional<QString> errorText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Between the reveal button and the field's edges.
    static constexpr int revealInset = 6;
    void keepTextClearOfReveal();

    AccountFieldOptions _options;
    QLineEdit* _edit;
    QLabel* _error;
    QLabel* _helper = nullptr;
};

} // namespace orvel
