/*
 * Keeps one set of file action hooks for the whole process, made on first use, and starts a file
 * action without awaiting it; an empty action does nothing.
 */
#include "ui/flow/file_action_hooks.h"

#include "core/async_tasks.h"
#include "services/library/storage_service.h"

namespace orvel {

FileActionHooks& fileActionHooks()
{
    static FileActionHooks hooks;
    return hooks;
}

void runFileAction(const std::function<QCoro::Task<void>(QPointer<QWidget>, QString)>& action,
                   QPointer<QWidget> context, QString file)
{
    if (action) {
        unawaited(action(std::move(context), std::move(file)), QStringLiteral("file action"));
    }
}

} // namespace orvel
