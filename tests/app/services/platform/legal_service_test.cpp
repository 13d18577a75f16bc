/*
 * Exercises the service that decides which version of the legal documents must be accepted and at
 * which addresses they are read. The fixture joins a loopback HTTPS server, a preference store in
 * a temporary folder and a service that uses both. A required version comes from the store or,
 * through refresh, from the server's legal.json; accept stores the version the user agreed to, and
 * hasAcceptedCurrent tells whether that still suffices. The tests plant stored values or server
 * answers, then compare what the service reports with what the store holds. A refresh that fails
 * leaves the earlier state in force.
 */
#include "core/preference_store.h"
#include "services/platform/legal_service.h"

#include "support/loopback_https_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <memory>

using namespace orvel;
using orvel::testing::runTask;

namespace {

class LegalServiceTest : public orvel::testing::TempDirTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // listening server.
        ASSERT_TRUE(server.listening());
        preferences = std::make_unique<PreferenceStore>(path(QStringLiteral("private")));
        legal = std::make_unique<LegalService>(preferences.get(), server.hostAndPort());
        // Without this certificate the TLS handshake fails and each refresh would merely keep the
        // stored version, as the untrusting service further down shows.
        legal->setExtraCaCertificates({orvel::testing::loopbackCertificate()});
    }

    QString site() const { return QStringLiteral("https://") + server.hostAndPort(); }
    // Reads past the service, so a test sees the raw stored value. The two can differ: the store
    // may hold 2026-11-04 while requiredVersion answers 2026-11-05.
    std::optional<QString> stored(const char* key) const { return preferences->getString(QString::fromLatin1(key)); }

    // Members are destroyed in reverse order, so the service goes before the preferences it points
    // to. Keep it declared after them.
    orvel::testing::LoopbackHttpsServer server;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<LegalService> legal;
};

TEST_F(LegalServiceTest, NothingStoredAsksForTheLowestVersion)
{
    EXPECT_EQ(legal->requiredVersion(), QStringLiteral("2026-11-05"));
    EXPECT_FALSE(legal->acceptedVersion());
    EXPECT_FALSE(legal->hasAcceptedCurrent());
    EXPECT_EQ(legal->privacyUrl(), site() + QStringLiteral("/privacy/"));
    EXPECT_EQ(legal->termsUrl(), site() + QStringLiteral("/terms/"));
    EXPECT_EQ(legal->legalDocumentUrl(), site() + QStringLiteral("/legal.json"));
}

TEST_F(LegalServiceTest, AcceptStoresTheVersionAndTheMomentInUtc)
{
    // One second is taken off so that precision lost in the stored text cannot make the moment
    // look earlier than this.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    runTask(legal->accept(QStringLiteral("2026-11-05")));
    EXPECT_EQ(legal->acceptedVersion(), QStringLiteral("2026-11-05"));
    EXPECT_TRUE(legal->hasAcceptedCurrent());
    const QString at = stored(LegalService::acceptedAtKey).value_or(QString());
    const QDateTime moment = QDateTime::fromString(at, Qt::ISODateWithMs);
    ASSERT_TRUE(moment.isValid()) << at.toStdString();
    // A text with a trailing Z parses as UTC, while one without an offset would parse as local
    // time and fail here.
    EXPECT_EQ(moment.timeSpec(), Qt::UTC);
    EXPECT_GE(moment, before);
}

TEST_F(LegalServiceTest, StoredVersionsOfAnotherFormCountAsMissing)
{
    const struct {
        QString required;
        QString accepted;
        QString expectRequired;
        bool acceptedValid;
    } cases[] = {
        {QStringLiteral("2027-01-15"), QStringLiteral("2026-11-05"), QStringLiteral("2027-01-15"), true},
        {QStringLiteral("2026-11-04"), QStringLiteral("2026-11-05"), QStringLiteral("2026-11-05"), true},
        {QStringLiteral("2027-1-15"), QStringLiteral("2026-11-5"), QStringLiteral("2026-11-05"), false},
        {QStringLiteral("2027-01-15\n"), QStringLiteral("later"), QStringLiteral("2026-11-05"), false},
    };
    // The rows in turn: a later version is taken as it stands; one a day below the lowest gives
    // way to 2026-11-05; a month or day without its leading zero is malformed and counts as
    // missing; so does a version with a newline after it, which a pattern ending in a plain $
    // would let through.
    for (const auto& c : cases) {
        runTask(preferences->setString(QString::fromLatin1(LegalService::requiredVersionKey), c.required));
        runTask(preferences->setString(QString::fromLatin1(LegalService::acceptedVersionKey), c.accepted));
        EXPECT_EQ(legal->requiredVersion(), c.expectRequired) << c.required.toStdString();
        EXPECT_EQ(legal->acceptedVersion().has_value(), c.acceptedValid) << c.accepted.toStdString();
    }
    // A value of another type reads as missing.
    runTask(preferences->setBool(QString::fromLatin1(LegalService::acceptedVersionKey), true));
    EXPECT_FALSE(legal->acceptedVersion());
}

TEST_F(LegalServiceTest, RefreshTakesALaterVersionAndAddressesOnTheMakersDomain)
{
    // Accepted first, so that the false answer at the end comes from the newer required version
    // and not from a missing acceptance.
    runTask(legal->accept(QStringLiteral("2026-11-05")));
    const QString privacy = site() + QStringLiteral("/privacy/v2/");
    const QString terms = site() + QStringLiteral("/terms/v2/");
    // The unknown field "extra" must not spoil the document.
    server.answer(200, QStringLiteral(R"({"version":"2027-01-15","privacy":"%1","terms":"%2","extra":1})")
                           .arg(privacy, terms)
                           .toUtf8());
    EXPECT_EQ(runTask(legal->refresh()), QStringLiteral("2027-01-15"));
    EXPECT_EQ(server.requests(), 1);
    EXPECT_TRUE(server.lastRequest().startsWith("GET /legal.json "));
    EXPECT_EQ(stored(LegalService::requiredVersionKey), QStringLiteral("2027-01-15"));
    EXPECT_EQ(legal->privacyUrl(), privacy);
    EXPECT_EQ(legal->termsUrl(), terms);
    // The accepted version is still 2026-11-05, but 2027-01-15 is now required, so the earlier
    // agreement no longer counts.
    EXPECT_FALSE(legal->hasAcceptedCurrent());
}

TEST_F(LegalServiceTest, AnEarlierVersionIsStoredButTheLowestStaysRequired)
{
    server.answer(200, R"({"version":"2026-11-04"})");
    EXPECT_EQ(runTask(legal->refresh()), QStringLiteral("2026-11-05"));
    // The server's version is stored unchanged; the lowest version is applied to what refresh
    // returns, not to what is kept.
    EXPECT_EQ(stored(LegalService::requiredVersionKey), QStringLiteral("2026-11-04"));
}

TEST_F(LegalServiceTest, AddressesOffTheMakersDomainKeepTheBuiltInOnes)
{
    const QString builtIn = site() + QStringLiteral("/privacy/");
    const QString port = QString::number(server.port());
    // The values go into the JSON as they stand, with their own quotes, so the last two arrive as
    // a number and a null. The script address needs the delimiter x because it contains )" itself,
    // which would end a plain raw string.
    const QString values[] = {
        QStringLiteral(R"("https://evil.example/privacy/")"),
        QStringLiteral(R"("http://127.0.0.1:%1/privacy/")").arg(port),
        QStringLiteral(R"("https://127.0.0.1.evil.example:%1/")").arg(port),
        QStringLiteral(R"("https://127.0.0.1:9/privacy/")"),
        QStringLiteral(R"("https://user@127.0.0.1:%1/privacy/")").arg(port),
        QStringLiteral(R"x("javascript:alert(1)")x"),
        QStringLiteral("42"),
        QStringLiteral("null"),
    };
    // Other host, plain http, a host that only begins like the right one, another port, a user
    // name, another scheme and non-strings all fail. Only the address is dropped: the version
    // beside it is still taken.
    for (const QString& value : values) {
        server.answer(200, QStringLiteral(R"({"version":"2027-02-01","privacy":%1})").arg(value).toUtf8());
        EXPECT_EQ(runTask(legal->refresh()), QStringLiteral("2027-02-01"));
        EXPECT_EQ(legal->privacyUrl(), builtIn) << value.toStdString();
    }
}

TEST_F(LegalServiceTest, ABadDocumentChangesNothing)
{
    // Starts from a good refresh whose address differs from the built-in one, so that keeping the
    // last state can be told from falling back to the defaults.
    runTask(preferences->setString(QString::fromLatin1(LegalService::requiredVersionKey), QStringLiteral("2027-01-15")));
    const QString privacy = site() + QStringLiteral("/privacy/v2/");
    server.answer(200, QStringLiteral(R"({"version":"2027-01-15","privacy":"%1"})").arg(privacy).toUtf8());
    runTask(legal->refresh());
    ASSERT_EQ(legal->privacyUrl(), privacy);

    const struct {
        int status;
        QByteArray body;
    } cases[] = {
        {200, "not json"},
        {200, "[\"2027-03-01\"]"},
        {200, R"({"version":"2027-3-01","privacy":"https://127.0.0.1/"})"},
        {200, R"({"version":20270301})"},
        {200, R"({"privacy":"https://127.0.0.1/"})"},
        {404, R"({"version":"2027-03-01"})"},
        {500, R"({"version":"2027-03-01"})"},
        // Over the size cap, though valid JSON.
        {200, R"({"version":"2027-03-01","pad":")" + QByteArray(LegalService::maxDocumentBytes, 'x') + R"("})"},
    };
    // The bodies fail at different steps: parsing, an array instead of an object, a malformed,
    // numeric or missing version, an error status, and size. The padding alone is maxDocumentBytes
    // long, so the last one exceeds the cap with the rest of its text.
    for (const auto& c : cases) {
        server.answer(c.status, c.body);
        // Only the first 60 bytes go into the failure message, as the oversized body would flood
        // it.
        EXPECT_EQ(runTask(legal->refresh()), QStringLiteral("2027-01-15")) << c.body.left(60).toStdString();
        EXPECT_EQ(stored(LegalService::requiredVersionKey), QStringLiteral("2027-01-15"));
        EXPECT_EQ(legal->privacyUrl(), privacy);
    }
}

TEST_F(LegalServiceTest, AnUntrustedCertificateOrASilentServerLeavesTheStoredVersion)
{
    server.answer(200, R"({"version":"2027-03-01"})");
    // Shares the store and the server but is never given the certificate, so its handshake fails
    // and nothing is stored.
    LegalService untrusting(preferences.get(), server.hostAndPort());
    EXPECT_EQ(runTask(untrusting.refresh()), QStringLiteral("2026-11-05"));
    EXPECT_FALSE(stored(LegalService::requiredVersionKey));

    server.stayQuiet();
    // The quiet server never answers, so this limit is what ends the refresh, and a short one
    // keeps the test quick.
    legal->setTimeLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(runTask(legal->refresh()), QStringLiteral("2026-11-05"));
    // The untrusting service gave up before sending an HTTP request, so the one counted here is
    // from legal.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_FALSE(stored(LegalService::requiredVersionKey));
}

TEST_F(LegalServiceTest, NoServerAtAllIsNoFailure)
{
    // Nothing is expected to listen on port 1, so the connection is refused. The refresh answers
    // with the lowest version and does not throw.
    LegalService closed(preferences.get(), QStringLiteral("127.0.0.1:1"));
    EXPECT_EQ(runTask(closed.refresh()), QStringLiteral("2026-11-05"));
}

TEST(LegalServiceChecks, VersionPatternAndDomain)
{
    const struct {
        const char* value;
        bool valid;
    } versions[] = {{"2026-11-05", true}, {"0000-00-00", true}, {"2026-1-05", false}, {"2026-11-05 ", false},
                    {"2026/11/05", false}, {"", false}, {"２０２６-11-05", false}, {"2026-11-055", false}};
    // Only the form is checked, not the calendar: 0000-00-00 passes. The whole text must match, so
    // a trailing space or an extra digit fails, and full-width digits fail because only ASCII ones
    // count.
    for (const auto& v : versions) {
        EXPECT_EQ(LegalService::isValidVersion(QString::fromUtf8(v.value)), v.valid) << v.value;
    }
    PreferenceStore* none = nullptr;
    // The address check needs just the domain, so the service can do without a store here.
    const LegalService legal(none, QStringLiteral("orvel.app"));
    EXPECT_TRUE(legal.isOrvelUrl(QStringLiteral("https://orvel.app/privacy/")));
    EXPECT_TRUE(legal.isOrvelUrl(QStringLiteral("https://www.orvel.app/terms/")));
    EXPECT_TRUE(legal.isOrvelUrl(QStringLiteral("https://ORVEL.app/terms/")));
    // The host must be the domain itself or its www form. Text after the domain, text glued on
    // before it, another subdomain, plain http, an explicit other port and a missing scheme are
    // each refused.
    EXPECT_FALSE(legal.isOrvelUrl(QStringLiteral("https://orvel.app.evil.example/")));
    EXPECT_FALSE(legal.isOrvelUrl(QStringLiteral("https://evilorvel.app/")));
    EXPECT_FALSE(legal.isOrvelUrl(QStringLiteral("https://shop.orvel.app/")));
    EXPECT_FALSE(legal.isOrvelUrl(QStringLiteral("http://orvel.app/")));
    EXPECT_FALSE(legal.isOrvelUrl(QStringLiteral("https://orvel.app:8443/")));
    EXPECT_FALSE(legal.isOrvelUrl(QStringLiteral("orvel.app/privacy")));
}

} // namespace
