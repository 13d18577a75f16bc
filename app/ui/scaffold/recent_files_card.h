#pragma once
// The library's recent files on offer in an empty file slot: a tap on a row
// takes that file, or, with several files allowed, ticks it; once one is
// ticked "Use N files" takes the ticked ones in the order they are listed.
// "Browse device" asks for files elsewhere; every action is off when not
// enabled.
#include "services/library/accepts.h"
#include "services/jobs/job_task.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;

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
    // The ticked files, in list order.
    QStringList selected() const;

private:
    void toggle(const QString& file);

    QStringList _files;
    QSet<QString> _selected;
    QPushButton* _use = nullptr;
};

} // namespace orvel
