#pragma once
// The library's recent files on offer in an empty file slot: pick one (or
// tick several and use them), or browse the device; every action is off
// when not enabled.
#include "services/library/accepts.h"
#include "services/jobs/job_task.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace orvel {

class LibraryService;

// The four most recent library files outside the shared folders that pass
// accepts; an empty list on any failure.
JobTask<QStringList> loadRecent(LibraryService* library, Accepts accepts);

class RecentFilesCard : public QWidget {
    Q_OBJECT
public:
    RecentFilesCard(QStringList files, bool multiple, std::function<void(QStringList)> onTake,
                    std::function<void()> onBrowse, const QString& footNote, bool enabled, QWidget* parent = nullptr,
                    bool asCard = true);
    QStringList files() const { return _files; }

private:
    QStringList _files;
    QStringList _ticked;
};

} // namespace orvel
