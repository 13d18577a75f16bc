#pragma once
// The screen of the text-to-PDF tool: a text typed, pasted or opened from a
// text file, a page size, font size, margins and font, and a new PDF of it in
// the library. The text field outlives the scaffold's rebuilds, so typing
// keeps its place and focus. Laid out by the tool scaffold. Main thread only.
#include "services/pdf_writers/text_pdf_service.h"
#include "ui/flow/busy_state.h"
#include "ui/scaffold/tool_frame.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPlainTextEdit;

namespace orvel {

class PrimaryButton;
class ToolInput;
class ToolScaffold;

class TextToPdfScreen : public QWidget {
    Q_OBJECT
public:
    enum class PageSize { a4, letter, legal, a5 };

    explicit TextToPdfScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~TextToPdfScreen() override;

    // Width and height in points.
    static QSizeF sizeOf(PageSize size);
    // The output name of text when no file was opened: its first line, cut
    // to 32 UTF-16 units, made a safe and visible file name, without extension.
    static QString nameFromText(const QString& text);
    // Millimetres of a margin in points, rounded.
    static int marginMillimetres(double points);

    QString text() const;
    const std::optional<QString>& sourceName() const { return _sourceName; }
    PageSize pageSize() const { return _size; }
    double fontSize() const { return _fontSize; }
    double margin() const { return _margin; }
    bool monospace() const { return _monospace; }
    const std::optional<TextPdfResult>& result() const { return _result; }
    bool busy() const { return _busy.busy(); }
    BusyState& busyState() { return _busy; }
    ToolScaffold* scaffold() const;
    PrimaryButton* primaryButton() const;
    QPlainTextEdit* editor() const;
    // The name the output gets now.
    QString outputName() const;

    void setPageSize(PageSize size);
    void setFontSize(double points);
    void setMargin(double points);
    void setMonospace(bool monospace);
    QCoro::Task<void> create();
    QCoro::Task<void> openTextFile();
    // Reads file into the field as Open does after the picker.
    QCoro::Task<void> openFile(QString file);
    void paste();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    BusyState::Hooks hooks();
    void edit(const std::function<void()>& change);
    void slid(const std::function<void()>& change);
    void rebuild();

    BusyState _busy;
    std::optional<QString> _sourceName;
    PageSize _size = PageSize::a4;
    double _fontSize = 12;
    double _margin = 54;
    bool _monospace = false;
    std::optional<TextPdfResult> _result;
    bool _blank = true;
    bool _settingText = false;

    ToolFrame _frame;
    QPointer<PrimaryButton> _button;
    QPointer<QPlainTextEdit> _editor;
};

} // namespace orvel
