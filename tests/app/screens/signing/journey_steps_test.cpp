/*
 * Builds sign requests by hand and checks what the journey functions derive from them: the facts,
 * the steps with their titles, subtitles, timelines and markers, and the short captions. A test
 * makes recipients with person(), wraps them with requestOf(), then passes the request to
 * journeyFacts() and journeySteps(); the nudge caption is worked out from the facts, not from the
 * request. Expected texts are literal English, so they depend on the "en" catalogue and on the
 * fixed creation time set in requestOf(). The right-to-left test loads its own catalogues and
 * compares drawn order instead of wording.
 */
#include "screens/signing/journey_steps.h"

#include "ui/theme/orvel_colors.h"

#include "support/catalogue_in.h"
#include "support/drawn_text.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// An empty name becomes nullopt rather than an empty string, which is how the tests get a
// recipient known by email alone. The email doubles as the id, so recipients in one request need
// different addresses to stay distinct.
SignRecipient person(const QString& name, const QString& email, RecipientStatus status, bool notified = true)
{
    SignRecipient r;
    r.id = email;
    r.name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    r.email = email;
    r.status = status;
    r.notified = notified;
    return r;
}

// The status is sent whatever the recipients' own statuses are, so a test that needs an expired or
// signed request must set it afterwards.
SignRequest requestOf(QList<SignRecipient> people, bool ordered = false, bool share = false)
{
    SignRequest r;
    r.id = QStringLiteral("r1");
    r.fileName = QStringLiteral("Lease.pdf");
    r.status = SignRequestStatus::sent;
    // The weekday matters: "MON 09:05" in the expected texts comes from this value, and the tests'
    // later dates follow from it, the 15th giving TUE and the 16th WED.
    r.createdAt = QDateTime(QDate(2026, 12, 14), QTime(9, 5)); // a Monday
    r.ordered = ordered;
    r.isShare = share;
    r.recipients = std::move(people);
    // The request's own recipient fields copy the first person. This reads r.recipients because
    // people has already been moved from; with an empty list both fields stay unset.
    if (!r.recipients.isEmpty()) {
        r.recipientEmail = r.recipients.first().email;
        r.recipientName = r.recipients.first().name;
    }
    return r;
}

class JourneyStepsTest : public ::testing::Test {
protected:
    std::shared_ptr<const AppLocalizations> l10n = catalogueIn("en");
    const OrvelColors& colors = OrvelColors::light();
};

TEST_F(JourneyStepsTest, AnOlderRequestWithoutRecipientsShowsOnePersonFromTheRequest)
{
    SignRequest request = requestOf({});
    // requestOf({}) leaves these two fields unset, and with no recipients they are the only source
    // for the person shown.
    request.recipientName = QStringLiteral("Ada Byron");
    request.recipientEmail = QStringLiteral("ada@example.com");
    request.status = SignRequestStatus::expired;
    const JourneyFacts facts = journeyFacts(request);
    // Stops the test on a wrong size, since first() on an empty list is undefined.
    ASSERT_EQ(facts.people.size(), 1);
    EXPECT_EQ(facts.people.first().who(), "Ada Byron");
    // The expiry stays on the request: the person made from it still counts as sent, which is why
    // the title below says "hasn’t opened it yet".
    EXPECT_EQ(facts.people.first().status, RecipientStatus::sent);
    EXPECT_FALSE(facts.people.first().id.has_value());
    EXPECT_FALSE(facts.live);
    const QList<JourneyStep> steps = journeySteps(request, *l10n, colors);
    // One sent step, one person, one closing step. A person's step therefore sits one place after
    // their position in the recipients.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps.at(1).title, "Ada Byron hasn’t opened it yet");
    EXPECT_FALSE(steps.at(1).signHere.has_value()) << "a person made from the request cannot sign here";
    EXPECT_FALSE(steps.at(1).nudge) << "an expired request is not live";
}

TEST_F(JourneyStepsTest, InAnOrderedRequestOnlyTheFirstWaitingPersonIsNudgedAndTheNextWaitsTheirTurn)
{
    SignRecipient first = person(QStringLiteral("Ada Byron"), QStringLiteral("ada@example.com"), RecipientStatus::signed_);
    first.signedAt = QDateTime(QDate(2026, 12, 15), QTime(14, 30));
    SignRecipient second = person(QStringLiteral("Grace Brewster Hopper"), QStringLiteral("grace@example.com"),
                                  RecipientStatus::viewed);
    second.viewedAt = QDateTime(QDate(2026, 12, 16), QTime(8, 0));
    // The only recipient here who is not notified; the step is expected to be dim, with no
    // timeline at all.
    SignRecipient third = person(QStringLiteral("Alan Turing"), QStringLiteral("alan@example.com"), RecipientStatus::sent, false);
    const SignRequest request = requestOf({first, second, third}, true);
    const JourneyFacts facts = journeyFacts(request);
    EXPECT_TRUE(facts.live);
    // Ada alone has signed, so the count is 1. firstWaiting is a zero-based position: Ada is 0 and
    // Grace, the first without a signature, is 1.
    EXPECT_EQ(facts.count, 1);
    EXPECT_EQ(facts.firstWaiting, 1);
    EXPECT_EQ(facts.nudgeable, 1);
    EXPECT_EQ(journeyNudgeCaption(facts, *l10n), "Nudge Grace");

    const QList<JourneyStep> steps = journeySteps(request, *l10n, colors);
    ASSERT_EQ(steps.size(), 5);
    EXPECT_EQ(steps.at(0).title, "Sent by you");
    EXPECT_EQ(steps.at(0).subtitle, "MON 09:05 · 3 PEOPLE · IN ORDER");
    EXPECT_EQ(steps.at(1).title, "Ada Byron signed");
    EXPECT_EQ(steps.at(1).subtitle, "1ST · TUE 14:30 · EMAIL LINK");
    EXPECT_EQ(steps.at(1).line, JourneyLine::solid);
    EXPECT_EQ(steps.at(1).timeline, "Sent MON 09:05 › Signed TUE 14:30");
    // The opened title shortens the name to its first word, while the signed and waiting titles
    // keep the full name.
    EXPECT_EQ(steps.at(2).title, "Grace opened it, not signed yet");
    EXPECT_TRUE(steps.at(2).nudge);
    // signHere holds the zero-based recipient position, not the step index: Grace is step 2 but
    // recipient 1.
    EXPECT_EQ(steps.at(2).signHere, 1) << "the one before has signed";
    EXPECT_EQ(steps.at(2).timeline, "Opened WED 08:00") << "in order, only the first person is sent at the start";
    EXPECT_EQ(steps.at(3).title, "Alan Turing waits for their turn");
    EXPECT_EQ(steps.at(3).subtitle, "3RD · WAITS FOR THEIR TURN");
    EXPECT_TRUE(steps.at(3).dim);
    EXPECT_FALSE(steps.at(3).nudge);
    EXPECT_FALSE(steps.at(3).timeline.has_value());
    EXPECT_FALSE(steps.at(3).signHere.has_value());
    EXPECT_EQ(steps.at(4).title, "Signed copy to everyone");
    EXPECT_TRUE(steps.at(4).dim);
    EXPECT_EQ(steps.at(4).marker.kind, JourneyMarkerKind::square);
}

// The order, the time and the channel of a step, and the entries of its
// history, stand from right to left each as written ("14:30", not "30:14").
TEST_F(JourneyStepsTest, StepLinesKeepTheirPartsInOrderRightToLeft)
{
    using orvel::testing::drawnText;
    using orvel::testing::LineDirection;
    using orvel::testing::partsFromRightToLeft;
    SignRecipient first =
        person(QStringLiteral("Ada Byron"), QStringLiteral("ada@example.com"), RecipientStatus::signed_);
    first.viewedAt = QDateTime(QDate(2026, 12, 15), QTime(9, 45));
    first.signedAt = QDateTime(QDate(2026, 12, 15), QTime(14, 30));
    // The request must be ordered, or the subtitle would lack its ordinal. With both times set,
    // the timeline has three entries: sent, opened and signed.
    const SignRequest request = requestOf({first}, true);
    const std::pair<const char*, const char*> languages[] = {
        {"ar", ""}, {"fa", ""}, {"fa", "AF"}, {"ps", ""}, {"ur", ""}};
    for (const auto& [code, region] : languages) {
        const auto catalogue = catalogueIn(code, region);
        const QList<JourneyStep> steps = journeySteps(request, *catalogue, colors);
        ASSERT_GE(steps.size(), 2) << code << region;
        const JourneyStep& signedStep = steps.at(1);
        // The optional is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(signedStep.timeline.has_value()) << code << region;
        const struct {
            const char* what;
            QString line;
            QString separator;
        } lines[] = {
            {"subtitle", signedStep.subtitle, QStringLiteral(" · ")},
            {"timeline", *signedStep.timeline, QStringLiteral(" › ")},
        };
        for (const auto& [what, line, separator] : lines) {
            // Two separators mean three parts. Without this check a line that lost a part, or used
            // another separator, could still match and prove little about the order.
            ASSERT_EQ(line.count(separator), 2) << code << region << ", " << what;
            EXPECT_EQ(drawnText(line, LineDirection::rightToLeft), partsFromRightToLeft(line, separator))
                << code << region << ", " << what;
        }
    }
}

TEST_F(JourneyStepsTest, AShareRequestCountsWhoOpenedItAndHasNoSignedCopyOrNudge)
{
    const SignRequest request = requestOf({person({}, QStringLiteral("a@example.com"), RecipientStatus::viewed),
                                           person({}, QStringLiteral("b@example.com"), RecipientStatus::declined),
                                           person({}, QStringLiteral("c@example.com"), RecipientStatus::sent),
                                           person({}, QStringLiteral("d@example.com"), RecipientStatus::unknown)},
                                          true, true);
    const JourneyFacts facts = journeyFacts(request);
    // Only one person has the status viewed, yet the count is 2, so another of the four statuses
    // counts as opened too.
    EXPECT_EQ(facts.count, 2);
    const QList<JourneyStep> steps = journeySteps(request, *l10n, colors);
    // One sent step plus four people; a request to be signed would have a sixth.
    ASSERT_EQ(steps.size(), 5) << "no closing step";
    EXPECT_EQ(steps.at(1).title, "a@example.com read it");
    for (const JourneyStep& step : steps) {
        EXPECT_FALSE(step.nudge);
        EXPECT_FALSE(step.signHere.has_value());
    }
}

TEST_F(JourneyStepsTest, ASignedRequestFillsTheClosingStep)
{
    SignRequest request = requestOf({person(QStringLiteral("Ada"), QStringLiteral("ada@example.com"), RecipientStatus::signed_)});
    // Set by hand because a signed recipient does not change the request built by requestOf().
    request.status = SignRequestStatus::signed_;
    const JourneyFacts facts = journeyFacts(request);
    EXPECT_TRUE(facts.signedByAll);
    EXPECT_FALSE(facts.live);
    const QList<JourneyStep> steps = journeySteps(request, *l10n, colors);
    // The closing marker changes kind from square to check once all have signed, and keeps its
    // square shape through a separate flag.
    EXPECT_EQ(steps.last().marker.kind, JourneyMarkerKind::check);
    EXPECT_TRUE(steps.last().marker.square);
    EXPECT_FALSE(steps.last().dim);
}

TEST_F(JourneyStepsTest, NudgeCaptionsAndShortNames)
{
    struct Case {
        QString name;
        QString email;
        const char* caption;
        const char* viewedTitle;
    } cases[] = {
        {{}, QStringLiteral("grace@example.com"), "Nudge grace@example.com", "grace@example.com opened it, not signed yet"},
        {QStringLiteral("Grace Brewster Hopper"), QStringLiteral("g@example.com"), "Nudge Grace", "Grace opened it, not signed yet"},
    };
    for (const Case& c : cases) {
        const SignRequest request = requestOf({person(c.name, c.email, RecipientStatus::viewed)});
        EXPECT_EQ(journeyNudgeCaption(journeyFacts(request), *l10n), c.caption);
        EXPECT_EQ(journeySteps(request, *l10n, colors).at(1).title, c.viewedTitle);
    }
    // The request is unordered, so both people can be nudged, one not having opened it and the
    // other having done so. With more than one, the caption gives a number instead of a name.
    const SignRequest two = requestOf({person({}, QStringLiteral("a@example.com"), RecipientStatus::sent),
                                       person({}, QStringLiteral("b@example.com"), RecipientStatus::viewed)});
    EXPECT_EQ(journeyNudgeCaption(journeyFacts(two), *l10n), "Nudge 2 people");
}

TEST_F(JourneyStepsTest, StampsOrdinalsAndTheHeader)
{
    EXPECT_EQ(journeyStamp(QDateTime(QDate(2026, 12, 14), QTime(9, 5)), *l10n), "MON 09:05");
    EXPECT_EQ(journeyStamp(QDateTime(QDate(2026, 12, 20), QTime(23, 59)), *l10n), "SUN 23:59");
    // 11 guards against choosing the ending by the last digit alone, which would give "11ST".
    const QStringList ordinals{"1ST", "2ND", "3RD", "4TH", "11TH"};
    const QList<int> positions{1, 2, 3, 4, 11};
    for (int i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(journeyOrdinal(positions.at(i), *l10n), ordinals.at(i));
    }
    SignRequest request = requestOf({});
    EXPECT_EQ(journeyHeaderSubtitle(request, *l10n), "Sent MON 09:05");
    // While no expiry is set the header leaves that part out. Once set, it shows day and month
    // without the year, even though this date falls in the next one.
    request.expiresAt = QDateTime(QDate(2027, 3, 5), QTime(12, 0));
    EXPECT_EQ(journeyHeaderSubtitle(request, *l10n), "Sent MON 09:05 · Exp 5 MAR");
}

TEST_F(JourneyStepsTest, SigningHereFollowsTheOrderOfAnUnorderedAndAnOrderedRequest)
{
    // Both people are notified and neither has signed, so the ordered flag alone makes the
    // difference: unordered, B may sign before A; ordered, only A may.
    const QList<SignRecipient> people{person(QStringLiteral("A"), QStringLiteral("a@example.com"), RecipientStatus::sent),
                                      person(QStringLiteral("B"), QStringLiteral("b@example.com"), RecipientStatus::sent)};
    const QList<JourneyStep> unordered = journeySteps(requestOf(people, false), *l10n, colors);
    EXPECT_EQ(unordered.at(2).signHere, 1);
    const QList<JourneyStep> ordered = journeySteps(requestOf(people, true), *l10n, colors);
    EXPECT_EQ(ordered.at(1).signHere, 0);
    EXPECT_FALSE(ordered.at(2).signHere.has_value());
}

TEST_F(JourneyStepsTest, AddressesMustLookLikeAddresses)
{
    EXPECT_TRUE(looksLikeEmail(QStringLiteral("ada@example.com")));
    // The bad inputs fail in different ways: empty, no @, no dot in the domain, a space, nothing
    // before the @, and two @ signs.
    for (const char* bad : {"", "ada", "ada@example", "a da@example.com", "@example.com", "ada@@example.com"}) {
        EXPECT_FALSE(looksLikeEmail(QString::fromLatin1(bad))) << bad;
    }
}

} // namespace
