// libFuzzer target: the backend's signing answers as the clients read them.
// The first byte picks the reader, the rest is the answer's JSON text: a
// sent request (with its people and boxes), an inbox item, a notification,
// a page of the sent list, of the inbox and of the notifications, and the
// answers that carry one request (sent, reminded, signed in person).
#include "services/signing/app_notification.h"
#include "services/signing/inbox_item.h"
#include "services/signing/sign_request.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1))).object();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1780000000);
    try {
        switch (data[0] % 7) {
        case 0: {
            const orvel::SignRequest request = orvel::SignRequest::fromJson(json);
            (void)request.shownStatus(now);
            (void)request.signedCount();
            for (const orvel::SignRecipient& recipient : request.recipients) {
                (void)request.canSignInPerson(recipient, now);
                (void)recipient.who();
                for (const orvel::SignField& field : recipient.fields) {
                    (void)field.toJson().serialize();
                }
            }
            break;
        }
        case 1: {
            const orvel::InboxItem item = orvel::InboxItem::fromJson(json);
            (void)item.hasSignatureBox();
            (void)item.downloadName();
            (void)item.shownStatus(now);
            break;
        }
        case 2:
            (void)orvel::AppNotification::fromJson(json);
            break;
        case 3: {
            const QByteArray body(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
            const orvel::SignRequestPage page = orvel::SignRequestPage::fromAnswer(body);
            for (const orvel::SignRequest& request : page.requests) {
                (void)request.shownStatus(now);
            }
            break;
        }
        case 4: {
            const orvel::InboxPage page = orvel::InboxPage::fromJson(json);
            for (const orvel::InboxItem& item : page.items) {
                (void)item.shownStatus(now);
            }
            break;
        }
        case 5:
            (void)orvel::NotificationPage::fromJson(json);
            break;
        default:
            (void)orvel::InPersonResult::fromJson(json);
            (void)orvel::reminderOf(json);
            break;
        }
    } catch (const std::exception&) {
    }
    return 0;
}
