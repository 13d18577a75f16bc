/*
 * Turns the backend's JSON about signing requests into plain values and derives what the screens
 * show from them. Parsing descends from a page or an answer to the request, its recipients and
 * their boxes. A wrong structure throws InvalidInputError, and since nothing here catches it, one
 * bad entry rejects the whole answer. Unfamiliar statuses and unreadable times are tolerated
 * instead. Expiry is worked out against a given time on each call and never written back to the
 * stored status.
 */
#include "services/signing/sign_request.h"

#include "core/current_l10n.h"
#include "core/enum_names.h"
#include "core/invalid_input_error.h"
#include "l10n/app_localizations.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvel {

namespace {

constexpr auto signRequestStatusNames = enumNames<SignRequestStatus>({
    {SignRequestStatus::sent, "sent"},
    {SignRequestStatus::viewed, "viewed"},
    {SignRequestStatus::signed_, "signed"},
    {SignRequestStatus::declined, "declined"},
    {SignRequestStatus::expired, "expired"},
    {SignRequestStatus::cancelled, "cancelled"},
    {SignRequestStatus::unknown, "unknown"},
});

// There is no expired or cancelled for a single person, so those names read as unknown here
// although a request knows them.
constexpr auto recipientStatusNames = enumNames<RecipientStatus>({
    {RecipientStatus::sent, "sent"},
    {RecipientStatus::viewed, "viewed"},
    {RecipientStatus::signed_, "signed"},
    {RecipientStatus::declined, "declined"},
    {RecipientStatus::unknown, "unknown"},
});

// A missing member and null both give none, while an empty string is returned as a present but
// empty text. Other types throw.
std::optional<QString> optionalRequestText(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw InvalidInputError(QStringLiteral("sign request: \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return value.toString();
}

// The text form of an id, whatever its JSON type.
QString idTextOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Only a number within qint64's range may be cast to it.
        if (number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
            const qint64 whole = qint64(number);
            // Whole numbers are printed as integers because QString::number on a double keeps six
            // significant digits: 1234567 would become "1.23457e+06". A value such as 2.5 fails
            // this test and is printed as a double below.
            if (double(whole) == number) {
                return QString::number(whole);
            }
        }
        return QString::number(number);
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // A request without an id therefore carries the text "null". SignRecipient::fromJson tests for
    // this case first and leaves its id unset.
    if (value.isNull() || value.isUndefined()) {
        return QStringLiteral("null");
    }
    return QString();
}

QList<SignField> requestFieldsOf(const QJsonValue& value)
{
    QList<SignField> fields;
    if (value.isUndefined() || value.isNull()) {
        return fields;
    }
    if (!value.isArray()) {
        throw InvalidInputError(QStringLiteral("sign request: \"fields\" is not a list"));
    }
    for (const QJsonValue& entry : value.toArray()) {
        // An entry that is not an object and one that SignField::fromJson refuses end in the same
        // error. Skipping a bad box instead would show the request with fewer boxes than it has.
        std::optional<SignField> field = entry.isObject() ? SignField::fromJson(entry.toObject()) : std::nullopt;
        if (!field) {
            throw InvalidInputError(QStringLiteral("sign request: a field without its page or box"));
        }
        fields.append(std::move(*field));
    }
    return fields;
}

} // namespace

QString toString(SignRequestStatus status)
{
    return signRequestStatusNames.toString(status);
}

SignRequestStatus signRequestStatusFromWire(const QJsonValue& value)
{
    if (!value.isString()) {
        return SignRequestStatus::unknown;
    }
    // A status name that is not in the table becomes unknown, so a request carrying it can still
    // be read and listed.
    return signRequestStatusNames.fromString(value.toString()).value_or(SignRequestStatus::unknown);
}

QString label(SignRequestStatus status, const AppLocalizations& l10n)
{
    // Without a default label the compiler can warn about a status that has no case. unknown
    // leaves the switch for the return below.
    switch (status) {
    case SignRequestStatus::sent: return l10n.coreSignStatusSent();
    case SignRequestStatus::viewed: return l10n.coreSignStatusViewed();
    case SignRequestStatus::signed_: return l10n.coreSignStatusSigned();
    case SignRequestStatus::declined: return l10n.coreSignStatusDeclined();
    case SignRequestStatus::expired: return l10n.coreSignStatusExpired();
    case SignRequestStatus::cancelled: return l10n.coreSignStatusCancelled();
    case SignRequestStatus::unknown: break;
    }
    return l10n.coreSignStatusUnknown();
}

QString toString(RecipientStatus status)
{
    return recipientStatusNames.toString(status);
}

RecipientStatus recipientStatusFromWire(const QJsonValue& value)
{
    if (!value.isString()) {
        return RecipientStatus::unknown;
    }
    return recipientStatusNames.fromString(value.toString()).value_or(RecipientStatus::unknown);
}

std::optional<QDateTime> lenientTime(const QJsonValue& value)
{
    if (!value.isString()) {
        return std::nullopt;
    }
    // This format reads times with or without milliseconds. A text without a zone or offset is
    // taken as local time.
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    return time;
}

SignRequestStatus shownStatusOf(SignRequestStatus status, const std::optional<QDateTime>& expiresAt,
                                const QDateTime& now)
{
    // Only a request still open can expire: signed, declined or cancelled stays as it is whatever
    // the date. The limit itself counts as expired, so a request that expires at 12:00 is shown so
    // at 12:00 exactly. Without an expiry date the status is returned unchanged.
    if ((status == SignRequestStatus::sent || status == SignRequestStatus::viewed) && expiresAt && *expiresAt <= now) {
        return SignRequestStatus::expired;
    }
    return status;
}

// ---------------------------------------------------------------- SignRecipient

QString SignRecipient::who() const
{
    const QString trimmed = name.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? email : trimmed;
}

SignRecipient SignRecipient::fromJson(const QJsonObject& json)
{
    SignRecipient recipient;
    const QJsonValue email = json.value(QStringLiteral("email"));
    if (!email.isString()) {
        // The address is the one member a recipient cannot do without; who() falls back on it when
        // the name is missing or blank.
        throw InvalidInputError(QStringLiteral("sign request: a recipient without \"email\""));
    }
    recipient.email = email.toString();
    const QJsonValue id = json.value(QStringLiteral("id"));
    if (!id.isUndefined() && !id.isNull()) {
        recipient.id = idTextOf(id);
    }
    recipient.name = optionalRequestText(json, "name");
    recipient.status = recipientStatusFromWire(json.value(QStringLiteral("status")));
    // The flags differ in what a missing member means: onOrvel and signedInPerson need a literal
    // true, while notified holds unless the backend says a literal false.
    recipient.onOrvel = json.value(QStringLiteral("onOrvel")) == QJsonValue(true);
    recipient.notified = json.value(QStringLiteral("notified")) != QJsonValue(false);
    recipient.viewedAt = lenientTime(json.value(QStringLiteral("viewedAt")));
    recipient.signedAt = lenientTime(json.value(QStringLiteral("signedAt")));
    recipient.declinedAt = lenientTime(json.value(QStringLiteral("declinedAt")));
    recipient.remindedAt = lenientTime(json.value(QStringLiteral("remindedAt")));
    recipient.signedInPerson = json.value(QStringLiteral("signedInPerson")) == QJsonValue(true);
    recipient.fields = requestFieldsOf(json.value(QStringLiteral("fields")));
    return recipient;
}

// ---------------------------------------------------------------- SignRequest

QString SignRequest::who(const AppLocalizations& l10n) const
{
    // The first person comes from the request's own recipient members, not from the list, so a
    // name can be given even when the list is empty. The list supplies the second person and the
    // count: with four recipients the text names the first and 3 others.
    const QString trimmed = recipientName.value_or(QString()).trimmed();
    const QString first = trimmed.isEmpty() ? recipientEmail : trimmed;
    if (recipients.size() <= 1) {
        return first;
    }
    if (recipients.size() == 2) {
        return l10n.coreSignWhoTwo(first, recipients.at(1).who());
    }
    return l10n.coreSignWhoMany(first, int(recipients.size()) - 1);
}

QString SignRequest::who() const
{
    return who(*currentL10n());
}

SignRequestStatus SignRequest::shownStatus(const QDateTime& now) const
{
    return shownStatusOf(status, expiresAt, now);
}

int SignRequest::signedCount() const
{
    int count = 0;
    for (const SignRecipient& recipient : recipients) {
        count += recipient.status == RecipientStatus::signed_ ? 1 : 0;
    }
    return count;
}

// Says whether this person can sign on this device now. The request must be a signing request that
// is still open, and the person must have an id and not have signed or declined. In an ordered
// request, everyone earlier in the list must have signed.
bool SignRequest::canSignInPerson(const SignRecipient& recipient, const QDateTime& now) const
{
    if (isShare) {
        return false;
    }
    // Takes the shown status, not the stored one, so a request whose time has run out is refused
    // even while the stored status still says sent.
    const SignRequestStatus shown = shownStatus(now);
    if (shown != SignRequestStatus::sent && shown != SignRequestStatus::viewed) {
        return false;
    }
    qsizetype index = -1;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        // Compares addresses, not contents: the caller must pass a reference to an element of this
        // request's own list. A copy of a recipient is not found and gives false.
        if (&recipients.at(i) == &recipient) {
            index = i;
            break;
        }
    }
    if (index < 0 || !recipient.id) {
        return false;
    }
    if (recipient.status != RecipientStatus::sent && recipient.status != RecipientStatus::viewed) {
        return false;
    }
    if (!ordered) {
        return true;
    }
    // Viewed or declined does not count as done. With the statuses signed, sent, sent in that
    // order, the second person may sign and the third may not.
    for (qsizetype i = 0; i < index; ++i) {
        if (recipients.at(i).status != RecipientStatus::signed_) {
            return false;
        }
    }
    return true;
}

SignRequest SignRequest::fromJson(const QJsonObject& json)
{
    SignRequest request;
    request.id = idTextOf(json.value(QStringLiteral("id")));
    // The default stands in for a missing or null name only; an empty name is kept empty.
    request.fileName = optionalRequestText(json, "fileName").value_or(QStringLiteral("Document.pdf"));
    request.recipientName = optionalRequestText(json, "recipientName");
    request.recipientEmail = optionalRequestText(json, "recipientEmail").value_or(QString());
    request.status = signRequestStatusFromWire(json.value(QStringLiteral("status")));
    // Without a readable creation time the moment of reading is used, so reading the same answer
    // twice can give different times.
    request.createdAt = lenientTime(json.value(QStringLiteral("createdAt"))).value_or(QDateTime::currentDateTime());
    request.expiresAt = lenientTime(json.value(QStringLiteral("expiresAt")));
    request.isShare = json.value(QStringLiteral("kind")) == QJsonValue(QStringLiteral("share"));
    request.ordered = json.value(QStringLiteral("ordered")) == QJsonValue(true);
    const QJsonValue recipients = json.value(QStringLiteral("recipients"));
    // A missing or null list is accepted and leaves the recipients empty, but any other value that
    // is not a list throws.
    if (!recipients.isUndefined() && !recipients.isNull()) {
        if (!recipients.isArray()) {
            throw InvalidInputError(QStringLiteral("sign request: \"recipients\" is not a list"));
        }
        for (const QJsonValue& entry : recipients.toArray()) {
            if (!entry.isObject()) {
                throw InvalidInputError(QStringLiteral("sign request: a recipient is not an object"));
            }
            request.recipients.append(SignRecipient::fromJson(entry.toObject()));
        }
    }
    return request;
}

SignRequest SignRequest::fromAnswer(const QJsonObject& answer)
{
    const QJsonValue value = answer.value(QStringLiteral("request"));
    if (!value.isObject()) {
        throw InvalidInputError(QStringLiteral("sign request answer: \"request\" is not an object"));
    }
    return fromJson(value.toObject());
}

SignRequestPage SignRequestPage::fromAnswer(const QByteArray& body)
{
    // Text that is not valid JSON gives a null document, which is not an object, so it ends in the
    // same error as a JSON list would.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        throw InvalidInputError(QStringLiteral("sign requests: the answer is not a JSON object"));
    }
    const QJsonValue requests = document.object().value(QStringLiteral("requests"));
    if (!requests.isArray()) {
        throw InvalidInputError(QStringLiteral("sign requests: \"requests\" is not a list"));
    }
    SignRequestPage page;
    for (const QJsonValue& entry : requests.toArray()) {
        if (!entry.isObject()) {
            throw InvalidInputError(QStringLiteral("sign requests: a request is not an object"));
        }
        page.requests.append(SignRequest::fromJson(entry.toObject()));
    }
    // A missing or unreadable time gives none here and does not fail the page.
    page.nextBefore = lenientTime(document.object().value(QStringLiteral("nextBefore")));
    return page;
}

InPersonResult InPersonResult::fromJson(const QJsonObject& answer)
{
    InPersonResult result;
    // Both flags need a literal true, so a missing one reads as false. The request is required:
    // fromAnswer throws without it.
    result.complete = answer.value(QStringLiteral("complete")) == QJsonValue(true);
    result.alreadySigned = answer.value(QStringLiteral("alreadySigned")) == QJsonValue(true);
    result.request = SignRequest::fromAnswer(answer);
    return result;
}

std::pair<int, SignRequest> reminderOf(const QJsonObject& answer)
{
    const QJsonValue reminded = answer.value(QStringLiteral("reminded"));
    if (!reminded.isDouble()) {
        throw InvalidInputError(QStringLiteral("reminder answer: \"reminded\" is not a number"));
    }
    const double count = reminded.toDouble();
    // Limits the value before the cast, because converting a double outside int's range is
    // undefined behaviour. 2.7 gives 2, -1 gives 0 and 3000000000 gives 2147483647.
    const int whole = count >= 2147483647.0 ? 2147483647 : count <= 0 ? 0 : int(count);
    return {whole, SignRequest::fromAnswer(answer)};
}

} // namespace orvel
