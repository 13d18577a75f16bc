#pragma once
// An edit session's save, taken at one moment: it holds a copy of what the
// session had then and writes it to the file it is handed, atomically, as
// the session's save would. It needs nothing of the session afterwards, so a
// run can carry it after its editor has closed; over the opened file it is
// refused as the session's save is (another program changed the file, only
// part of it was read), and a save over it moves the session's guard of the
// opened file along.
#include <QCoroTask>
#include <QString>

#include <functional>

namespace orvel {

using EditWriter = std::function<QCoro::Task<void>(QString file)>;

} // namespace orvel
