#pragma once
// The screen of the fill-form tool: a PDF's interactive fields (text boxes,
// check boxes, radio buttons, drop-downs and lists) as rows to fill in, a
// flatten switch, and a new PDF holding only the values the user changed.
// The rows outlive the scaffold's rebuilds, so typing keeps its place. Laid
// out by the tool scaffold. Main thread only.
#include "screens/pdf/pdf_pages_tool_state.h"
#include "services/pdf/page_view_requests.h"
#include "ui/navigation/unsaved_work_screen.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

#include "sheaf/types/pdf_values.h"

class QCheckBox;
class QLineEdit;

namespace orvel {

class FillFormScreen : public PdfPagesToolState, public UnsavedWorkScreen {
    Q_OBJECT
public:
    explicit FillFormScreen(ToolInput* input = nullptr, QWidget* parent = nullptr);
    ~FillFormScreen() override;

    // The fields the screen offers: every kind but buttons, signatures and unknown ones.
    static bool isShown(sheaf::PdfFormFieldType type);
    // The label of a field's row: its tooltip unless blank, else its name.
    static QString labelOf(const sheaf::PdfFormField& field);

    const std::optional<QString>& file() const { return _file; }
    bool loading() const { return _loading; }
    const QList<sheaf::PdfFormField>& fields() const { return _fields; }
    bool flatten() const { return _flatten; }
    const std::optional<QString>& result() const { return madeFile(); }
    // Work not saved yet (what the leave question is about).
    bool hasUnsavedWork() const override;
    QCoro::Task<bool> confirmLeave() override;
    // The row's editor of a text-like field, or its box of a check-like one.
    QLineEdit* textField(const QString& name) const { return _texts.value(name); }
    QCheckBox* checkField(const QString& name) const { return _checks.value(name); }
    // The request a save submits now: the values that differ from the
    // loaded ones, and the flatten choice.
    FillFormRequest saveRequest() const;
    // Field name to new value, for what differs from the loaded values.
    QList<std::pair<QString, QVariant>> changes() const;

    QCoro::Task<void> load(QString file);
    void setFlatten(bool flatten);
    QCoro::Task<void> save();

protected:
    QCoro::Task<void> open(QString file) override { return load(std::move(file)); }
    void rebuild() override;
    QStringList busyInputs() const override { return _file ? QStringList{*_file} : QStringList(); }
    QString chooseLabel() const override;
    void changeEvent(QEvent* event) override;

private:
    void fieldEdited();
    void buildRows();

    std::optional<QString> _file;
    bool _loading = false;
    int _loadToken = 0;
    QList<sheaf::PdfFormField> _fields;
    QHash<QString, QLineEdit*> _texts;
    QHash<QString, QString> _loadedTexts;
    QHash<QString, QCheckBox*> _checks;
    QHash<QString, bool> _loadedChecks;
    bool _flatten = false;
    // The fields' card, kept across the frame's rebuilds.
    QPointer<QWidget> _rows;
};

} // namespace orvel
