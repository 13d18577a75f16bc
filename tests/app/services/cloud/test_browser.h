#pragma once
// The user's browser for the sign-in tests, in place of the URL launcher:
// it opens the authorisation address on the test service, follows its
// redirects (the last one to the loopback receiver) with real HTTP
// requests, and keeps the page it ends on. Before the real redirect it can
// send forged requests to the receiver, as another page or program on this
// computer might.
#include "services/cloud/loopback_authenticate.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace orvel::testing {

class TestBrowser {
public:
    struct Page {
        int status = 0;
        QByteArray location;
        QByteArray body;
    };

    BrowserLaunch launcher();

    // false: the browser cannot be opened.
    bool opens = true;
    // Paths with queries sent to the redirect's origin before the redirect.
    QStringList forged;
    QList<int> forgedStatuses;
    QList<QUrl> opened;
    // The loopback address the service redirected to, and the page there.
    QUrl redirect;
    Page page;
    bool done = false;

    // One GET without following redirects; status 0 when nothing answered.
    QCoro::Task<Page> get(QUrl url);

private:
    QCoro::Task<void> visit(QUrl url);

    QNetworkAccessManager _network;
    std::vector<QCoro::Task<void>> _visits;
};

} // namespace orvel::testing
