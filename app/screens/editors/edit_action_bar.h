#pragma once
// EditActionBar: the bar under a viewer that leads from reading a file to
// changing it: Edit (the in-app editor, for the types it opens), Edit as
// PDF (a PDF copy, for the types that convert) and Open in… (another
// program). It reports the editor's save outcome, shows a one-time hint,
// and reloads the viewer when the file changed while the window was away.
// Also the saved sheet; the edit-as-PDF and open-in sheets have files of
// their own. Main thread only.
#include "core/document_type.h"
#include "screens/editors/edit_save.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QAbstractButton;
class QTimer;

namespace orvel {

class EditActionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int hintMs = 8000;

    EditActionBar(QString file, std::optional<DocumentType> type = std::nullopt, QWidget* parent = nullptr);
    ~EditActionBar() override;

    QAbstractButton* button(const QString& key) const;
    bool hintShown() const { return _showHint; }
    bool opening() const { return _opening; }

    // Opens the editor of the file and reports its outcome.
    QCoro::Task<void> edit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    using Stat = std::pair<qint64, QDateTime>;
    std::optional<Stat> statFile() const;
    void reloadIfChanged();
    void setHint(bool shown);

    QString _file;
    DocumentType _type;
    bool _canEdit;
    bool _canPdf;
    bool _showHint = false;
    bool _opening = false;
    bool _hintChecked = false;
    std::optional<Stat> _lastStat;
    QTimer* _hintTimer = nullptr;
    QWidget* _hint = nullptr;
    QPointer<QWidget> _window;
};

// Puts an EditActionBar for file into a viewer's edit slot.
void fillEditSlot(QWidget* slot, const QString& file, std::optional<DocumentType> type = std::nullopt);
// A viewer's edit slot ("ViewerEditSlot", no margins) holding the EditActionBar for file.
QWidget* makeEditSlot(const QString& file, std::optional<DocumentType> type = std::nullopt);

// The sheet after a save as a new file: the file's name, Open and Share.
QCoro::Task<void> showSavedSheet(QPointer<QWidget> context, EditResult result);

} // namespace orvel
