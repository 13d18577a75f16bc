#pragma once
// The screen of the split tool: the PDF cut into parts of a fixed number of
// pages, each part a new file.
#include "screens/pdf/single_pdf_tool_state.h"

class QLineEdit;

namespace orvel {

class SplitPdfScreen : public SinglePdfToolState {
    Q_OBJECT
public:
    explicit SplitPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);

    // Null until the screen has shown its options.
    QLineEdit* pagesField() const { return _field; }
    // The text as a whole number; 0 when it is none.
    static int pagesValue(const QString& text);

protected:
    QList<QWidget*> buildOptions() override;
    std::optional<QString> validate() const override;
    void capture() override;
    Operation operation(QString file, InputPasswords passwords) override;

private:
    QString _pagesPerPart = QStringLiteral("1");
    int _capturedPages = 1;
    QLineEdit* _field = nullptr;
};

} // namespace orvel
