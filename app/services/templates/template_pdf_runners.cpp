/*
 * Builds the PDF's name from the form, has the service create the PDF and only then counts a use
 * of the saved template, so a creation that throws leaves the store untouched.
 */
#include "services/templates/template_pdf_runners.h"

#include "services/templates/template_store.h"

#include <utility>

namespace orvel {

QString TemplatePdfRequest::nameFor(const QString& kindName, TemplateKind kind, const TemplateData& data)
{
    QString name = kindName;
    const char* key = kind == TemplateKind::invoice ? "number" : kind == TemplateKind::resume ? "name" : "subject";
    const QString part = data.field(QString::fromLatin1(key));
    if (!part.isEmpty()) {
        name += QLatin1Char(' ') + part;
    }
    if (name.size() > nameLength) {
        name.truncate(nameLength);
    }
    // The cut can end on a space, so trimming follows it.
    name = name.trimmed();
    // The service appends the extension itself, so a number such as 7.pdf gives "Invoice 7" and
    // not a doubled ending.
    if (name.endsWith(QLatin1String(".pdf"))) {
        name.chop(4);
    }
    return name;
}

JobTask<TemplatePdfResult> runTemplatePdf(TemplateService* service, TemplateStore* store, TemplatePdfRequest request,
                                          JobContext job)
{
    const QString name = request.name();
    JobTask<TemplatePdfResult> creating = service->create(request.kind, request.data, request.style, name, job);
    const TemplatePdfResult result = co_await std::move(creating);
    // A cancelled job's PDF is deleted again: it is no use of the template.
    job.checkCancelled();
    // recordUse ignores an id that is no longer in the list, and the store notes a failed write
    // instead of throwing it, so the finished PDF is still returned.
    if (request.templateId) {
        const QString number = request.data.field(QStringLiteral("number"));
        QCoro::Task<void> recording = store->recordUse(*request.templateId, number);
        co_await std::move(recording);
    }
    co_return result;
}

} // namespace orvel
