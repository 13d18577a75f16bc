#pragma once
// What the job system needs of the application's file storage: the stored
// form of the paths it keeps in the history, the release of a job's reserved
// output names, and the check that a file it deletes lies inside Orvel's own
// folders. The storage service implements it, so the job system never depends
// on the services built on top of it. Main thread only.
#include <QString>

#include <optional>

namespace orvel {

class JobStorage {
public:
    virtual ~JobStorage() = default;

    virtual bool isInitialized() const = 0;
    // The stored ("library:" / "private:") form of path, and back; a stored
    // path that leaves its root resolves to an empty path.
    virtual QString toStoredPath(const QString& path) const = 0;
    virtual QString resolveStoredPath(const QString& stored) const = 0;
    virtual void releaseReservation(const QString& path) = 0;
    // path when it lies inside one of the storage's own folders; none otherwise.
    virtual std::optional<QString> confined(const QString& path) const = 0;
};

} // namespace orvel
