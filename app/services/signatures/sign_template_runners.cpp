/*
 * Guards a template save on both sides: the checks before the store is called cost nothing to
 * fail, and the one after it undoes the save.
 */
#include "services/signatures/sign_template_runners.h"

#include "core/file_system_error.h"
#include "services/signatures/sign_template_service.h"

#include <QFileInfo>

#include <utility>

namespace orvel {

JobTask<SaveSignTemplateResult> runSaveSignTemplate(SignTemplateService* store, SaveSignTemplateRequest request,
                                                    JobContext job)
{
    if (!QFileInfo(request.file).isFile()) {
        throw FileSystemError(FileSystemErrorKind::pathNotFound, request.file, QStringLiteral("The PDF is gone"));
    }
    job.checkCancelled();
    const bool ordered = request.inOrder();
    QCoro::Task<SignTemplate> saving = store->save(request.fields, request.name, ordered, request.file, request.roles);
    SignTemplate saved = co_await std::move(saving);
    // The cancel is only tested here, not raised, because the removal has to be awaited first;
    // checkCancelled then ends the run.
    if (job.isCancelled()) {
        QCoro::Task<void> removing = store->remove(saved);
        co_await std::move(removing);
        job.checkCancelled();
    }
    SaveSignTemplateResult result{std::move(saved)};
    co_return result;
}

} // namespace orvel
