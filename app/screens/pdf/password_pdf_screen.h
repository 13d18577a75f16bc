#pragma once
// The password tool, in two forms: protect (a new password, typed twice,
// for an AES-256 encrypted copy) and unlock (the current password, for a
// copy that opens without one). The password stays in the fields and in the
// copy taken for the run; nothing else keeps it.
#include "screens/pdf/single_pdf_tool_state.h"

class QAction;
class QLineEdit;

namespace orvel {

class PasswordPdfScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit PasswordPdfScreen(bool protect, ToolInput* input = nullptr, QWidget* parent = nullptr);

    bool protects() const { return _protect; }
    bool obscured() const { return _obscure; }
    QLineEdit* passwordField() const { return _password; }
    // Null when unlocking.
    QLineEdit* repeatField() const { return _repeat; }
    // The eye button at the end of the password field.
    QAction* eyeAction() const { return _eye; }

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    void capture() override;
    Operation operation(QString file, InputPasswords passwords) override;
    // Unlocking takes the password from its own field.
    bool asksForPassword() const override { return _protect; }
    void changeEvent(QEvent* event) override;

private:
    void showObscure();

    bool _protect;
    bool _obscure = true;
    QLineEdit* _password = nullptr;
    QLineEdit* _repeat = nullptr;
    QAction* _eye = nullptr;
    QString _capturedPassword;
    QString _passwordText;
    QString _repeatText;
};

} // namespace orvel
