#pragma once
// The request of saving a signing request's layout as a template: a plain
// value built once when the user has named it, from what the screen shows
// then, and handed to runSaveSignTemplate (sign_template_runners.h), which
// knows no window; and what the run gives back for the screen to take once
// the job has completed.
#include "services/signatures/sign_template_service.h"
#include "services/signing/sign_field.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

struct SaveSignTemplateRequest {
    // The PDF the template keeps a copy of.
    QString file;
    QString name;
    // One per person, in the people's order.
    QStringList roles;
    // Each box names its person by index into roles.
    QList<SignField> fields;
    // One after another, as the user asked.
    bool ordered = false;

    // Only a template of two people or more keeps an order.
    bool inOrder() const { return ordered && roles.size() >= 2; }
};

struct SaveSignTemplateResult {
    SignTemplate saved;
};

} // namespace orvel
