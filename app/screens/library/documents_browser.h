#pragma once
// The device documents browser, the files screen's second tab: the
// documents of the device documents index (own files, added folders, recent
// files of other applications), searched with accent folding, narrowed to
// one kind, sorted, opened and given their file actions and tools. The
// "Folders and access" sheet lists the added folders and removes them.
//
// Every change of the index rebuilds the list; rows are built a few per turn
// of the event loop, so a large index lists at once. F5 forces a scan (the
// desktop's form of pulling the list). Main thread only.
#include "services/library/documents_service.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class KitLabel;

class DocumentsBrowser : public QWidget {
    Q_OBJECT
public:
    // Rows built in one turn of the event loop.
    static constexpr int rowPage = 12;

    explicit DocumentsBrowser(int inset, QWidget* parent = nullptr);
    ~DocumentsBrowser() override;

    // State, for the pane's own parts and its tests.
    std::optional<DocGroup> group() const { return _group; }
    DocSort sort() const { return _sort; }
    // The documents shown under the current search, kind and sort; none
    // before the index has loaded.
    const std::optional<QList<DocEntry>>& shown() const { return _shown; }
    QLineEdit* searchField() const { return _search; }
    // The rows built so far, each named by its document's location.
    QList<QWidget*> rows() const;

    void setGroup(std::optional<DocGroup> group);
    void setSort(DocSort sort);
    void open(const DocEntry& entry);
    void showActions(const DocEntry& entry, std::optional<QPoint> at = std::nullopt);
    void refresh();

signals:
    void rebuilt();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DocumentsService* documents();
    void rebuild();
    void rebuildChips();
    void rebuildBody();
    void appendRows();
    static QCoro::Task<void> runStart(QPointer<DocumentsBrowser> self);
    static QCoro::Task<std::optional<QString>> resolve(QPointer<DocumentsBrowser> self, DocEntry entry);
    static QCoro::Task<void> runOpen(QPointer<DocumentsBrowser> self, DocEntry entry);
    static QCoro::Task<void> runActions(QPointer<DocumentsBrowser> self, DocEntry entry, std::optional<QPoint> at);

    int _inset;
    bool _started = false;
    std::optional<DocGroup> _group;
    DocSort _sort = DocSort::newest;
    DocumentsService* _documents = nullptr;
    std::optional<QList<DocEntry>> _shown;
    int _built = 0;

    QLineEdit* _search = nullptr;
    QVBoxLayout* _chipSlot = nullptr;
    KitLabel* _status = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyRows = nullptr;
};

// The "Folders and access" sheet: loads the index, checks access, then shows
// the added folders with the hidden-files switch; completes when it closes.
QCoro::Task<void> showDocumentsManageSheet(QPointer<QWidget> context, DocumentsService* documents);

} // namespace orvel
