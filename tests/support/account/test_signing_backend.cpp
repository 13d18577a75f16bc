/*
 * Plays a document signing service in memory, with requests for the sender, an inbox for the
 * people invited, and notifications for both. answer() takes a request whose path handles()
 * accepted, picks the area by the first part of the path, and reads or changes the two lists,
 * requests and notifications. Status strings drive the flow: "sent" and "viewed" are open,
 * "signed", "declined" and "cancelled" are closed. canSign() must agree before signFor() stores a
 * signature, and signFor() lets settle() close the request after the last one. Lists are paged by
 * the stamps that tick() hands out.
 */
#include "support/account/test_signing_backend.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace orvel::testing {

namespace {

// The body is {"error": text}; "code" is left out when none is given, as in the plain "Not found"
// answers.
HttpAnswer signingError(int status, const QString& text, const QString& code = {})
{
    QJsonObject body{{QStringLiteral("error"), text}};
    if (!code.isEmpty()) {
        body.insert(QStringLiteral("code"), code);
    }
    return HttpAnswer::json(status, body);
}

HttpAnswer pdfAnswer(const QByteArray& bytes)
{
    HttpAnswer answer;
    answer.body = bytes;
    answer.contentType = "application/pdf";
    return answer;
}

// An unset time becomes JSON null. Milliseconds are kept because a page's nextBefore comes back as
// "before", and stamps may differ by a single millisecond.
QJsonValue timeJson(const std::optional<QDateTime>& time)
{
    return time ? QJsonValue(time->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue(QJsonValue::Null);
}

// Used for the status of a request and of a person alike: true while neither signing, declining
// nor cancelling has closed it.
bool pending(const QString& status)
{
    return status == QLatin1String("sent") || status == QLatin1String("viewed");
}

// The path's parts after the leading slash, each decoded.
QStringList signingPathParts(const QString& path)
{
    // Split first and decoded after, so an escaped slash (%2F) stays inside its part.
    // "/inbox/r5/sign" gives inbox, r5 and sign; empty parts from doubled or trailing slashes are
    // dropped.
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (QString& part : parts) {
        part = QUrl::fromPercentEncoding(part.toUtf8());
    }
    return parts;
}

// The "limit" and "before" of a list query.
struct SigningListQuery {
    int limit = 20;
    std::optional<QDateTime> before;
};

SigningListQuery listQueryOf(const QString& query)
{
    SigningListQuery result;
    const QUrlQuery items(query);
    if (items.hasQueryItem(QStringLiteral("limit"))) {
        // toInt() gives 0 for text that is no number, so "abc" and "0" both become 1, and 500
        // becomes 100. The default of 20 holds when the item is absent.
        result.limit = qBound(1, items.queryItemValue(QStringLiteral("limit")).toInt(), 100);
    }
    if (items.hasQueryItem(QStringLiteral("before"))) {
        // The time's colons may arrive as %3A, hence the full decoding. A time that does not parse
        // leaves "before" unset, and the list then starts at the newest entry.
        const QDateTime before = QDateTime::fromString(
            items.queryItemValue(QStringLiteral("before"), QUrl::FullyDecoded), Qt::ISODateWithMs);
        if (before.isValid()) {
            result.before = before;
        }
    }
    return result;
}

} // namespace

// The slash is added before comparing, so "/inbox" and "/inbox/r5/sign" match but "/inboxes" does
// not. The path must come without its query.
bool TestSigningBackend::handles(const QString& path)
{
    for (const char* root : {"/sign-requests", "/inbox", "/notifications"}) {
        const QLatin1String prefix(root);
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

// Two calls within the same millisecond, say 500, return 500 and 501. If the system clock steps
// back, the stamps go on from the last one, 1 ms at a time.
QDateTime TestSigningBackend::tick()
{
    // The real time, as a server stamps it, but never the same stamp twice:
    // the lists page by time.
    _clock = std::max(_clock.addMSecs(1), QDateTime::currentDateTimeUtc());
    return _clock;
}

void TestSigningBackend::notify(const QString& email, const QString& kind, const QString& title,
                                const QString& body, const QString& requestId)
{
    Notification notification;
    // The counter is shared with requests, people and boxes, so a number is not used twice even
    // across kinds. From a count of 0, a request to one person with one box takes req1, r2 and f3,
    // and the notification n4.
    notification.id = QStringLiteral("n%1").arg(++_issued);
    notification.email = email;
    notification.kind = kind;
    notification.title = title;
    notification.body = body;
    notification.requestId = requestId;
    notification.createdAt = tick();
    // Appended in the order of their stamps; answer() walks the list backwards to show the newest
    // first.
    notifications.append(notification);
}

// The pointer leads into the requests list itself, so changes through it last, but appending to
// that list may make it invalid. Null when no request has the id.
TestSigningBackend::Request* TestSigningBackend::request(const QString& id)
{
    for (Request& request : requests) {
        if (request.id == id) {
            return &request;
        }
    }
    return nullptr;
}

int TestSigningBackend::unreadOf(const QString& email) const
{
    int count = 0;
    for (const Notification& notification : notifications) {
        count += notification.email == email && !notification.readAt ? 1 : 0;
    }
    return count;
}

// A box names its person by position in request.recipients, not by id. The positions hold because
// answer() adds people at the end and does not remove or reorder them.
QJsonArray TestSigningBackend::fieldsOf(const Request& request, int index) const
{
    QJsonArray fields;
    for (const QJsonValue& field : request.fields) {
        if (field.toObject().value(QStringLiteral("recipient")).toInt() == index) {
            fields.append(field);
        }
    }
    return fields;
}

// One person as the sender sees them. The typed name, the signature, the values and the reason for
// declining are stored on the person but not included here.
QJsonObject TestSigningBackend::recipientJson(const Request& request, int index) const
{
    const Recipient& person = request.recipients.at(index);
    return QJsonObject{{QStringLiteral("id"), person.id},
                       {QStringLiteral("email"), person.email},
                       {QStringLiteral("name"), person.name.isEmpty() ? QJsonValue(QJsonValue::Null) : person.name},
                       {QStringLiteral("status"), person.status},
                       {QStringLiteral("onOrvel"), person.onOrvel},
                       {QStringLiteral("notified"), true},
                       {QStringLiteral("viewedAt"), timeJson(person.viewedAt)},
                       {QStringLiteral("signedAt"), timeJson(person.signedAt)},
                       {QStringLiteral("declinedAt"), timeJson(person.declinedAt)},
                       {QStringLiteral("remindedAt"), timeJson(person.remindedAt)},
                       {QStringLiteral("signedInPerson"), person.signedInPerson},
                       {QStringLiteral("fields"), fieldsOf(request, index)}};
}

QJsonObject TestSigningBackend::requestJson(const Request& request) const
{
    QJsonArray people;
    for (int i = 0; i < request.recipients.size(); ++i) {
        people.append(recipientJson(request, i));
    }
    // The first person is repeated at the top level as recipientName and recipientEmail, beside
    // the full list. The pointer is null for a request without people, which then gets a null name
    // and an empty address.
    const Recipient* first = request.recipients.isEmpty() ? nullptr : &request.recipients.first();
    return QJsonObject{
        {QStringLiteral("id"), request.id},
        {QStringLiteral("fileName"), request.fileName},
        {QStringLiteral("recipientName"),
         first && !first->name.isEmpty() ? QJsonValue(first->name) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("recipientEmail"), first ? first->email : QString()},
        {QStringLiteral("status"), request.status},
        {QStringLiteral("createdAt"), timeJson(request.createdAt)},
        {QStringLiteral("expiresAt"), timeJson(request.expiresAt)},
        {QStringLiteral("kind"), request.kind},
        {QStringLiteral("ordered"), request.ordered},
        {QStringLiteral("message"), request.message},
        {QStringLiteral("recipients"), people},
    };
}

// Tells whether the person at index may sign at this moment; index must be a valid position. The
// inbox shows the result as "canSign", and answer() asks again before it calls signFor().
bool TestSigningBackend::canSign(const Request& request, int index) const
{
    // A share is for reading and cannot be signed. The request has to be open as well as the
    // person, since one person declining closes it for the others.
    if (request.kind == QLatin1String("share") || !pending(request.status)
        || !pending(request.recipients.at(index).status)) {
        return false;
    }
    // Expiry does not change the status; it just stops signing. The very moment of expiry already
    // counts as expired.
    if (request.expiresAt && *request.expiresAt <= QDateTime::currentDateTimeUtc()) {
        return false;
    }
    if (request.ordered) {
        // With the statuses signed, viewed, sent, index 1 may sign, but index 2 has to wait for
        // index 1.
        for (int i = 0; i < index; ++i) {
            if (request.recipients.at(i).status != QLatin1String("signed")) {
                return false;
            }
        }
    }
    return true;
}

// One person's view of a request. The id is the person's, the one that /inbox/<id>/ paths expect,
// so an address invited twice to one request has two entries.
QJsonObject TestSigningBackend::inboxJson(const Request& request, int index) const
{
    const Recipient& person = request.recipients.at(index);
    int signedCount = 0;
    for (const Recipient& other : request.recipients) {
        signedCount += other.status == QLatin1String("signed") ? 1 : 0;
    }
    // "status" is this person's and "requestStatus" the whole request's. "canOpen" and
    // "signedCopy" follow the same conditions under which answer() hands out document.pdf and
    // signed.pdf, so they must change together.
    QJsonObject item{
        {QStringLiteral("id"), person.id},
        {QStringLiteral("requestId"), request.id},
        {QStringLiteral("kind"), request.kind},
        {QStringLiteral("fileName"), request.fileName},
        {QStringLiteral("senderName"), request.ownerName},
        {QStringLiteral("senderEmail"), request.ownerEmail},
        {QStringLiteral("status"), person.status},
        {QStringLiteral("requestStatus"), request.status},
        {QStringLiteral("createdAt"), timeJson(request.createdAt)},
        {QStringLiteral("expiresAt"), timeJson(request.expiresAt)},
        {QStringLiteral("message"), request.message.isEmpty() ? QJsonValue(QJsonValue::Null) : request.message},
        {QStringLiteral("canOpen"), request.status != QLatin1String("cancelled")},
        {QStringLiteral("canSign"), canSign(request, index)},
        {QStringLiteral("signedCopy"), request.status == QLatin1String("signed")},
        {QStringLiteral("fields"), fieldsOf(request, index)},
        {QStringLiteral("recipients"), int(request.recipients.size())},
        {QStringLiteral("signedCount"), signedCount},
        {QStringLiteral("ordered"), request.ordered},
    };
    return item;
}

// Closes a request whose people have all signed, and tells its sender.
void TestSigningBackend::settle(Request& request)
{
    // A single person who has not signed leaves the request as it is. An empty list would pass the
    // loop and close the request, but answer() does not create one without people.
    for (const Recipient& person : request.recipients) {
        if (person.status != QLatin1String("signed")) {
            return;
        }
    }
    request.status = QStringLiteral("signed");
    notify(request.ownerEmail, QStringLiteral("request_completed"), QStringLiteral("Everyone signed"),
           request.fileName + QStringLiteral(" is signed by everyone."), request.id);
}

HttpAnswer TestSigningBackend::signedCopy(const Request& request) const
{
    if (request.status != QLatin1String("signed")) {
        return signingError(409, QStringLiteral("This document is not signed by everyone yet."), QStringLiteral("not_signed"));
    }
    // signedDocument is an optional hook that makes the signed file; when it is not set, the PDF
    // goes back as it was uploaded.
    return pdfAnswer(signedDocument ? signedDocument(request) : request.pdf);
}

// Checks what was submitted and records the signature. The checks come before the first change, so
// a refusal leaves the request untouched. Whether the person may sign is not checked here: callers
// ask canSign() first. They also replace the empty 200 answer with their own.
HttpAnswer TestSigningBackend::signFor(Request& request, int index, const QJsonObject& body, bool inPerson)
{
    Recipient& person = request.recipients[index];
    // Compared with a JSON true, so 1, "true" or a missing key do not count as consent.
    if (body.value(QStringLiteral("consent")) != QJsonValue(true)) {
        return signingError(400, QStringLiteral("Please agree to sign electronically."), QStringLiteral("consent"));
    }
    const QByteArray png = QByteArray::fromBase64(body.value(QStringLiteral("signaturePng")).toString().toLatin1());
    // A missing or empty signature fails here too, as it decodes to no bytes. Just the first four
    // bytes are compared; the image itself is not decoded.
    if (!png.startsWith("\x89PNG")) {
        return signingError(400, QStringLiteral("The signature is not a PNG image."), QStringLiteral("bad_signature"));
    }
    const QString signer = body.value(QStringLiteral("signerName")).toString();
    if (signer.trimmed().isEmpty()) {
        return signingError(400, QStringLiteral("Please type your name."), QStringLiteral("name_required"));
    }
    const QJsonObject values = body.value(QStringLiteral("values")).toObject();
    for (const QJsonValue& value : fieldsOf(request, index)) {
        const QJsonObject field = value.toObject();
        const QString kind = field.value(QStringLiteral("kind")).toString();
        // Only text and checkbox boxes must be answered in "values"; other kinds are skipped. A
        // box without a "required" key counts as required, and only an explicit false frees it.
        const bool asked = kind == QLatin1String("text") || kind == QLatin1String("checkbox");
        if (!asked || field.value(QStringLiteral("required")) == QJsonValue(false)) {
            continue;
        }
        const QJsonValue given = values.value(field.value(QStringLiteral("id")).toString());
        // Values are looked up by the box id given at creation. For a required text box f3, {"f3":
        // "  "} is refused because spaces alone are no text; a required checkbox has to be true.
        const bool filled = kind == QLatin1String("text") ? !given.toString().trimmed().isEmpty() : given == QJsonValue(true);
        if (!filled) {
            return signingError(400, QStringLiteral("Please fill in every required box."), QStringLiteral("fields_required"));
        }
    }
    person.status = QStringLiteral("signed");
    person.signedAt = tick();
    person.signedInPerson = inPerson;
    person.signerName = signer;
    person.signaturePng = png;
    person.values = values;
    if (body.value(QStringLiteral("placement")).isObject()) {
        person.placement = body.value(QStringLiteral("placement")).toObject();
    }
    // A person can sign without having fetched the document, for instance in person. The request
    // then leaves "sent" here, as it would on a first viewing.
    if (request.status == QLatin1String("sent")) {
        request.status = QStringLiteral("viewed");
    }
    // Sent before settle(), so after the last signature the sender's list gets "Signed" first and
    // "Everyone signed" after it.
    notify(request.ownerEmail, QStringLiteral("recipient_signed"), QStringLiteral("Signed"),
           person.email + QStringLiteral(" signed ") + request.fileName + QStringLiteral("."), request.id);
    settle(request);
    // In order, the next person now has the document to sign.
    if (request.ordered && pending(request.status) && index + 1 < request.recipients.size()
        && request.recipients.at(index + 1).onOrvel) {
        // settle() has run by now, so a request that was just completed is no longer open and
        // nobody is called up. With three people in order, the first signature notifies the second
        // person, provided they have an account.
        notify(request.recipients.at(index + 1).email, QStringLiteral("request_received"),
               QStringLiteral("Your turn to sign"), request.fileName, request.id);
    }
    return HttpAnswer::json(200, {});
}

// Handles one call on behalf of a signed-in caller. A path outside notifications and inbox is
// taken as a sign request, so handles() has to have accepted it. people looks up an account by
// address and decides whether someone invited gets notifications. Notifications are open to
// callers with an unverified address; the other two areas answer 403.
HttpAnswer TestSigningBackend::answer(const HttpRequest& http, const Person& caller,
                                      const std::function<std::optional<Person>(const QString& email)>& people)
{
    // Parts that may be missing are read with value(), which gives an empty string, so short paths
    // run on to a 404. at() is kept for places where the number of parts has been checked.
    const QStringList parts = signingPathParts(http.path);
    const QByteArray method = http.method;
    const QJsonObject body = http.json();

    // ---------------------------------------------------------------- notifications
    if (parts.value(0) == QLatin1String("notifications")) {
        if (method == "GET" && parts.size() == 1) {
            const SigningListQuery query = listQueryOf(http.query);
            QJsonArray list;
            // Newest first. Other people's entries are skipped before anything is appended, so
            // they do not use up the limit.
            for (auto it = notifications.crbegin(); it != notifications.crend() && list.size() < query.limit; ++it) {
                if (it->email != caller.email) {
                    continue;
                }
                list.append(QJsonObject{
                    {QStringLiteral("id"), it->id},
                    {QStringLiteral("kind"), it->kind},
                    {QStringLiteral("title"), it->title},
                    {QStringLiteral("body"), it->body},
                    {QStringLiteral("data"), it->requestId.isEmpty()
                                                 ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(QJsonObject{{QStringLiteral("requestId"), it->requestId}})},
                    {QStringLiteral("createdAt"), timeJson(it->createdAt)},
                    {QStringLiteral("readAt"), timeJson(it->readAt)},
                });
            }
            return HttpAnswer::json(200, {{QStringLiteral("notifications"), list},
                                          {QStringLiteral("unread"), unreadOf(caller.email)},
                                          {QStringLiteral("nextBefore"), QJsonValue(QJsonValue::Null)}});
        }
        if (method == "POST" && parts.size() == 2 && parts.at(1) == QLatin1String("read")) {
            const bool all = body.value(QStringLiteral("all")) == QJsonValue(true);
            const QJsonArray ids = body.value(QStringLiteral("ids")).toArray();
            // Taken once, so everything marked by this call carries the same stamp.
            const QDateTime now = tick();
            for (Notification& notification : notifications) {
                // Ids belonging to someone else are passed over without an error, and entries
                // already read keep their first readAt.
                if (notification.email == caller.email && !notification.readAt
                    && (all || ids.contains(QJsonValue(notification.id)))) {
                    notification.readAt = now;
                }
            }
            return HttpAnswer::json(200, {{QStringLiteral("unread"), unreadOf(caller.email)}});
        }
        return signingError(404, QStringLiteral("Not found"));
    }

    // ---------------------------------------------------------------- inbox
    if (parts.value(0) == QLatin1String("inbox")) {
        if (!caller.verified) {
            return signingError(403, QStringLiteral("Please verify your email first."), QStringLiteral("unverified"));
        }
        if (method == "GET" && parts.size() == 1) {
            const SigningListQuery query = listQueryOf(http.query);
            QJsonArray items;
            std::optional<QDateTime> last;
            bool more = false;
            for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
                // Strictly older than "before", because the entry with exactly that stamp ended
                // the page before.
                if (query.before && it->createdAt >= *query.before) {
                    continue;
                }
                for (int i = 0; i < it->recipients.size(); ++i) {
                    if (it->recipients.at(i).email.compare(caller.email, Qt::CaseInsensitive) != 0) {
                        continue;
                    }
                    // Reached only when another entry of the caller turns up after the page is
                    // full. A list that ends exactly at the limit therefore reports no further
                    // page.
                    if (items.size() == query.limit) {
                        more = true;
                        break;
                    }
                    items.append(inboxJson(*it, i));
                    last = it->createdAt;
                }
                if (more) {
                    break;
                }
            }
            return HttpAnswer::json(200, {{QStringLiteral("items"), items},
                                          {QStringLiteral("nextBefore"), more ? timeJson(last) : QJsonValue(QJsonValue::Null)}});
        }
        // The entry of the caller with this id.
        Request* found = nullptr;
        int index = -1;
        for (Request& request : requests) {
            for (int i = 0; i < request.recipients.size(); ++i) {
                // Id and address must both match, so the id of another person's entry gives the
                // same 404 as one that does not exist. The address is compared without regard to
                // case.
                if (request.recipients.at(i).id == parts.value(1)
                    && request.recipients.at(i).email.compare(caller.email, Qt::CaseInsensitive) == 0) {
                    found = &request;
                    index = i;
                }
            }
        }
        if (!found || parts.size() != 3) {
            return signingError(404, QStringLiteral("This request is no longer available."), QStringLiteral("not_found"));
        }
        Recipient& person = found->recipients[index];
        const QString action = parts.at(2);
        if (method == "GET" && action == QLatin1String("document.pdf")) {
            // A withdrawn request still exists and is listed, so it answers 410 with its own code
            // rather than 404.
            if (found->status == QLatin1String("cancelled")) {
                return signingError(410, QStringLiteral("The sender withdrew this request."), QStringLiteral("cancelled"));
            }
            // Fetching the PDF is what counts as viewing. The first fetch moves the person from
            // "sent" to "viewed" and takes the request along if it was still "sent"; later fetches
            // keep the first viewedAt, and a person who has signed or declined keeps that status.
            if (person.status == QLatin1String("sent")) {
                person.status = QStringLiteral("viewed");
                person.viewedAt = tick();
                if (found->status == QLatin1String("sent")) {
                    found->status = QStringLiteral("viewed");
                }
            }
            return pdfAnswer(found->pdf);
        }
        if (method == "GET" && action == QLatin1String("signed.pdf")) {
            return signedCopy(*found);
        }
        if (method == "POST" && action == QLatin1String("sign")) {
            // signFor() relies on this check, as it would also accept a signature out of turn or
            // on a closed request.
            if (!canSign(*found, index)) {
                return signingError(409, QStringLiteral("This request cannot be signed now."), QStringLiteral("not_signable"));
            }
            HttpAnswer signedAnswer = signFor(*found, index, body, false);
            if (signedAnswer.status != 200) {
                return signedAnswer;
            }
            // Read after signFor(), which may have closed the request through settle(): true for
            // the last signature, false for the earlier ones.
            return HttpAnswer::json(200, {{QStringLiteral("complete"), found->status == QLatin1String("signed")}});
        }
        if (method == "POST" && action == QLatin1String("decline")) {
            // Does not go through canSign(), so the order plays no part: the third person may
            // decline before the first has signed.
            if (found->kind == QLatin1String("share") || !pending(found->status) || !pending(person.status)) {
                return signingError(409, QStringLiteral("This request cannot be declined now."), QStringLiteral("not_declinable"));
            }
            person.status = QStringLiteral("declined");
            person.declinedAt = tick();
            person.declineReason = body.value(QStringLiteral("reason")).toString();
            // One refusal closes the request for everybody, since canSign() needs an open request.
            found->status = QStringLiteral("declined");
            notify(found->ownerEmail, QStringLiteral("recipient_declined"), QStringLiteral("Declined"),
                   person.email + QStringLiteral(" declined ") + found->fileName + QStringLiteral("."), found->id);
            return HttpAnswer::json(200, {{QStringLiteral("ok"), true}});
        }
        return signingError(404, QStringLiteral("Not found"));
    }

    // ---------------------------------------------------------------- sign requests
    if (!caller.verified) {
        return signingError(403, QStringLiteral("Please verify your email first."), QStringLiteral("unverified"));
    }
    if (parts.size() == 1 && method == "GET") {
        const SigningListQuery query = listQueryOf(http.query);
        QJsonArray list;
        std::optional<QDateTime> last;
        bool more = false;
        for (auto it = requests.crbegin(); it != requests.crend(); ++it) {
            // Requests stamped 10, 20 and 30 with a limit of 2 give 30 and 20, with nextBefore 20.
            // The next call passes before=20 and gets 10, with nextBefore null.
            if (it->ownerEmail != caller.email || (query.before && it->createdAt >= *query.before)) {
                continue;
            }
            if (list.size() == query.limit) {
                more = true;
                break;
            }
            list.append(requestJson(*it));
            last = it->createdAt;
        }
        return HttpAnswer::json(200, {{QStringLiteral("requests"), list},
                                      {QStringLiteral("nextBefore"), more ? timeJson(last) : QJsonValue(QJsonValue::Null)}});
    }
    if (parts.size() == 1 && method == "POST") {
        // The key lets a client repeat a send whose answer got lost without creating a second
        // request.
        const QString key = QString::fromUtf8(http.header("idempotency-key"));
        if (key.isEmpty()) {
            return signingError(400, QStringLiteral("Missing Idempotency-Key."), QStringLiteral("idempotency_key"));
        }
        for (const Request& earlier : requests) {
            // Keys count per sender, so two senders may use the same one. A refused request is not
            // stored, so its key can be used again with corrected details.
            if (earlier.ownerEmail == caller.email && earlier.idempotencyKey == key) {
                // The raw bytes are compared, so the same JSON with its keys in another order
                // counts as other details. An exact repeat gets the stored request in its present
                // state, with 200 instead of 201, and notifies nobody again.
                if (earlier.sentBody != http.body) {
                    return signingError(409, QStringLiteral("This request was already sent with other details."),
                                        QStringLiteral("idempotency_conflict"));
                }
                return HttpAnswer::json(200, {{QStringLiteral("request"), requestJson(earlier)}});
            }
        }
        const QByteArray pdf = QByteArray::fromBase64(body.value(QStringLiteral("pdf")).toString().toLatin1());
        // Measured after decoding, so the limit applies to the PDF and not to its base64 text,
        // which is about a third longer.
        if (pdf.size() > maxPdfBytes) {
            return signingError(413, QStringLiteral("This PDF is larger than 10 MB."), QStringLiteral("too_large"));
        }
        // A missing "pdf" decodes to no bytes and is refused here.
        if (!pdf.startsWith("%PDF-")) {
            return signingError(400, QStringLiteral("This file is not a PDF."), QStringLiteral("not_pdf"));
        }
        const QJsonArray invited = body.value(QStringLiteral("recipients")).toArray();
        if (invited.isEmpty() || invited.size() > 10) {
            return signingError(400, QStringLiteral("Add 1 to 10 people."), QStringLiteral("recipients"));
        }
        // Built on the side and appended at the very end, after the checks on people and boxes. An
        // early return therefore leaves no half-made request and no notification, and merely uses
        // up some numbers and a stamp.
        Request request;
        request.id = QStringLiteral("req%1").arg(++_issued);
        request.ownerEmail = caller.email;
        request.ownerName = caller.name;
        request.fileName = body.value(QStringLiteral("fileName")).toString(QStringLiteral("Document.pdf"));
        // Anything other than "share", a missing kind included, becomes a request to sign.
        request.kind = body.value(QStringLiteral("kind")).toString() == QLatin1String("share") ? QStringLiteral("share")
                                                                                                : QStringLiteral("sign");
        request.message = body.value(QStringLiteral("message")).toString();
        request.ordered = body.value(QStringLiteral("ordered")) == QJsonValue(true);
        request.createdAt = tick();
        request.pdf = pdf;
        request.idempotencyKey = key;
        // Kept for comparison with a later send under the same key.
        request.sentBody = http.body;
        for (const QJsonValue& value : invited) {
            const QJsonObject entry = value.toObject();
            Recipient person;
            person.id = QStringLiteral("r%1").arg(++_issued);
            person.email = entry.value(QStringLiteral("email")).toString().trimmed();
            person.name = entry.value(QStringLiteral("name")).toString().trimmed();
            if (!person.email.contains(u'@')) {
                return signingError(400, QStringLiteral("Check the email addresses."), QStringLiteral("bad_email"));
            }
            // Looked up once and stored: someone who gets an account later still counts as being
            // without one on this request.
            person.onOrvel = people(person.email).has_value();
            request.recipients.append(person);
        }
        for (const QJsonValue& value : body.value(QStringLiteral("fields")).toArray()) {
            QJsonObject field = value.toObject();
            // The default of -1 makes a box without a valid recipient number fail the check below;
            // a plain toInt() would give 0 and hand it to the first person.
            const int owner = field.value(QStringLiteral("recipient")).toInt(-1);
            if (owner < 0 || owner >= request.recipients.size()) {
                return signingError(400, QStringLiteral("A box belongs to nobody."), QStringLiteral("bad_field"));
            }
            // Replaces an id the client may have sent. signFor() looks up the submitted values by
            // this one.
            field.insert(QStringLiteral("id"), QStringLiteral("f%1").arg(++_issued));
            request.fields.append(field);
        }
        for (int i = 0; i < request.recipients.size(); ++i) {
            // In an ordered request only the first person hears of it now; signFor() notifies the
            // next one after each signature.
            if (request.recipients.at(i).onOrvel && (!request.ordered || i == 0)) {
                notify(request.recipients.at(i).email, QStringLiteral("request_received"),
                       caller.name + QStringLiteral(" sent you a document"), request.fileName, request.id);
            }
        }
        requests.append(request);
        return HttpAnswer::json(201, {{QStringLiteral("request"), requestJson(request)}});
    }

    Request* found = request(parts.value(1));
    // Someone else's request gets the same answer as an unknown id, so a caller cannot tell that
    // it exists.
    if (!found || found->ownerEmail != caller.email) {
        return signingError(404, QStringLiteral("This request is no longer available."), QStringLiteral("not_found"));
    }
    if (parts.size() == 2 && method == "DELETE") {
        // The request is kept with a new status instead of being removed, so both sides still see
        // it in their lists. One that is already closed keeps its status, and the answer is the
        // same, so repeating the call does no harm.
        if (pending(found->status)) {
            found->status = QStringLiteral("cancelled");
        }
        return HttpAnswer::json(200, {{QStringLiteral("ok"), true}});
    }
    const QString action = parts.value(2);
    if (parts.size() == 3 && method == "GET" && action == QLatin1String("document.pdf")) {
        // Unlike a fetch through the inbox, the sender's own does not count as viewing.
        return pdfAnswer(found->pdf);
    }
    if (parts.size() == 3 && method == "GET" && action == QLatin1String("signed.pdf")) {
        return signedCopy(*found);
    }
    if (parts.size() == 3 && method == "POST" && action == QLatin1String("remind")) {
        if (!pending(found->status)) {
            return signingError(409, QStringLiteral("This request is closed."), QStringLiteral("closed"));
        }
        int reminded = 0;
        for (int i = 0; i < found->recipients.size(); ++i) {
            // Reminds those who can act now. In an ordered request of three where the first has
            // signed, that is the second person alone, and "reminded" is 1. canSign() is false for
            // a share, so there the open status of the person decides.
            if (canSign(*found, i) || (found->kind == QLatin1String("share") && pending(found->recipients.at(i).status))) {
                Recipient& person = found->recipients[i];
                person.remindedAt = tick();
                ++person.reminders;
                ++reminded;
            }
        }
        return HttpAnswer::json(200, {{QStringLiteral("reminded"), reminded},
                                      {QStringLiteral("request"), requestJson(*found)}});
    }
    if (parts.size() == 3 && method == "POST" && action == QLatin1String("recipients")) {
        if (!pending(found->status)) {
            return signingError(409, QStringLiteral("This request is closed."), QStringLiteral("closed"));
        }
        // The same limit as at creation, checked against the people already there: nine may grow
        // to ten, ten may not grow.
        if (found->recipients.size() >= 10) {
            return signingError(400, QStringLiteral("A request has at most 10 people."), QStringLiteral("recipients"));
        }
        Recipient person;
        person.id = QStringLiteral("r%1").arg(++_issued);
        person.email = body.value(QStringLiteral("email")).toString().trimmed();
        person.name = body.value(QStringLiteral("name")).toString().trimmed();
        if (!person.email.contains(u'@')) {
            return signingError(400, QStringLiteral("Check the email address."), QStringLiteral("bad_email"));
        }
        person.onOrvel = people(person.email).has_value();
        // Has to go at the end, since boxes and the signing order refer to people by position. The
        // new person starts without boxes.
        found->recipients.append(person);
        if (person.onOrvel) {
            notify(person.email, QStringLiteral("request_received"),
                   caller.name + QStringLiteral(" sent you a document"), found->fileName, found->id);
        }
        return HttpAnswer::json(200, {{QStringLiteral("request"), requestJson(*found)}});
    }
    // Matches /sign-requests/req1/recipients/r2/sign-in-person. The caller is the sender, on whose
    // device the person signs, so the person is found by id and needs no account.
    if (parts.size() == 5 && method == "POST" && action == QLatin1String("recipients")
        && parts.at(4) == QLatin1String("sign-in-person")) {
        int index = -1;
        for (int i = 0; i < found->recipients.size(); ++i) {
            if (found->recipients.at(i).id == parts.at(3)) {
                index = i;
            }
        }
        if (index < 0) {
            return signingError(404, QStringLiteral("This person is not on the request."), QStringLiteral("not_found"));
        }
        if (body.value(QStringLiteral("inPerson")) != QJsonValue(true)) {
            return signingError(400, QStringLiteral("Signing in person only."), QStringLiteral("in_person"));
        }
        // Has to come before canSign(), which is false for someone who has signed and would turn a
        // repeated call into a 409. The repeat succeeds and leaves the stored signature alone.
        if (found->recipients.at(index).status == QLatin1String("signed")) {
            return HttpAnswer::json(200, {{QStringLiteral("complete"), found->status == QLatin1String("signed")},
                                          {QStringLiteral("alreadySigned"), true},
                                          {QStringLiteral("request"), requestJson(*found)}});
        }
        if (!canSign(*found, index)) {
            return signingError(409, QStringLiteral("This person cannot sign now."), QStringLiteral("not_signable"));
        }
        // The same checks and records as signing from the inbox; true marks the person as having
        // signed in person.
        HttpAnswer signedAnswer = signFor(*found, index, body, true);
        if (signedAnswer.status != 200) {
            return signedAnswer;
        }
        return HttpAnswer::json(200, {{QStringLiteral("complete"), found->status == QLatin1String("signed")},
                                      {QStringLiteral("alreadySigned"), false},
                                      {QStringLiteral("request"), requestJson(*found)}});
    }
    return signingError(404, QStringLiteral("Not found"));
}

} // namespace orvel::testing
