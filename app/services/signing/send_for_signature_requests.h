#pragma once
// The requests of the send-for-signature tool's jobs: plain values built once
// when the user sends, from what the screen shows then, and handed to the
// runners (send_for_signature_runners.h), which know no window; and what the
// runs give back for the screen to take once the jobs have completed.
#include "services/library/share_record.h"
#include "services/signing/sign_field.h"
#include "services/signing/sign_request.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace orvel {

// A signing (or, with share, a read-only) request through the backend.
struct SendForSignatureRequest {
    QString file;
    // E-mail addresses and names, trimmed, each once.
    QList<SignRecipient> recipients;
    // Each box names its person by index into recipients.
    QList<SignField> fields;
    QString message;
    // The people only read the document.
    bool share = false;
    // One after another, as the user asked.
    bool ordered = false;

    // Only a signing request of two people or more goes one after another.
    bool inOrder() const { return ordered && !share && recipients.size() >= 2; }
    // A shared document carries no boxes.
    QList<SignField> sentFields() const { return share ? QList<SignField>() : fields; }
    // The JSON text that names this send attempt of the file as it is on disk
    // (its size and modification time): the same file, people, message, kind,
    // order and boxes give the same text, and so the same idempotency key.
    QString fingerprint(qint64 size, qint64 modifiedMs) const;
};

struct SendForSignatureResult {
    SignRequest request;
    // How many people the request went to.
    int people = 0;

    // The people who have it in the application rather than by e-mail.
    int inApp() const;
};

// The same document filed under the shared documents and handed over from
// this computer: an e-mail draft with it attached, or the share sheet.
struct HandOverForSignatureRequest {
    QString file;
    // The addresses and names typed, trimmed, in the rows' order.
    QStringList addresses;
    QStringList names;
    QString message;
    // The people only read the document.
    bool share = false;
    // An e-mail draft, else the share sheet.
    bool email = false;
};

struct HandOverForSignatureResult {
    // False when the share sheet was dismissed: nothing left this computer
    // and no copy stays filed.
    bool handedOver = false;
    ShareRecord record;
};

} // namespace orvel
