/*
 * Finds the action table for a widget's window and starts single-file actions without waiting for
 * them to finish.
 */
#include "scope/file_action_hooks.h"

#include "core/async_tasks.h"
#include "scope/app_scope.h"

namespace orvel {

const FileActionHooks& FileActionHooks::of(const QWidget* context)
{
    // Static because a reference to it is returned; its empty functions make runFileAction do
    // nothing.
    static const FileActionHooks none;
    const AppScope* scope = AppScope::find(context);
    return scope ? scope->fileActions() : none;
}

void runFileAction(const std::function<QCoro::Task<void>(QPointer<QWidget>, QString)>& action,
                   QPointer<QWidget> context, QString file)
{
    if (action) {
        unawaited(action(std::move(context), std::move(file)), QStringLiteral("file action"));
    }
}

} // namespace orvel
