/*
 * Plays the sign-in through by walking redirects by hand. The launcher records the address and
 * starts a visit, which goes on after the launcher has returned; the visit fetches each hop with
 * get and resolves its Location header against the current address. Forged requests are sent one
 * after another before the first plain http target is followed. The final page is stored before
 * done is set, so it should be read only once done is true.
 */
#include "test_browser.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace orvel::testing {

namespace {

// Deletes through the event loop, as Qt asks for replies that may still be delivering a signal.
struct BrowserReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

BrowserLaunch TestBrowser::launcher()
{
    return [this](const QUrl& url) {
        opened.append(url);
        if (!opens) {
            return false;
        }
        _visits.push_back(visit(url));
        return true;
    };
}

QCoro::Task<TestBrowser::Page> TestBrowser::get(QUrl url)
{
    QNetworkRequest request(url);
    // Redirects must come back as answers, so that visit sees each Location and can step in before
    // following it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, BrowserReplyDeleter> reply(_network.get(request));
    if (!reply->isFinished()) {
        co_await reply.get();
    }
    Page page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.location = reply->rawHeader("Location");
    page.body = reply->readAll();
    co_return page;
}

QCoro::Task<void> TestBrowser::visit(QUrl url)
{
    Page at;
    // Five requests at most, so a redirect loop ends.
    for (int hop = 0; hop < 5; ++hop) {
        auto loading = get(url);
        at = co_await std::move(loading);
        if (at.status < 300 || at.status >= 400 || at.location.isEmpty()) {
            break;
        }
        const QUrl next = url.resolved(QUrl::fromEncoded(at.location));
        // The redirect is empty only until the first http target is found, so the forged requests
        // go out once.
        if (next.scheme() == QLatin1String("http") && redirect.isEmpty()) {
            redirect = next;
            for (const QString& target : forged) {
                QUrl fake = next;
                fake.setPath(target.section(QLatin1Char('?'), 0, 0));
                fake.setQuery(target.section(QLatin1Char('?'), 1), QUrl::StrictMode);
                auto forging = get(fake);
                const Page answer = co_await std::move(forging);
                forgedStatuses.append(answer.status);
            }
        }
        url = next;
    }
    page = at;
    done = true;
}

} // namespace orvel::testing
