/*
 * Turns a sign request into the plain values the journey draws. journeyFacts collects the people
 * through journeyPeople and counts them; journeySteps starts from those facts, lets personStep
 * choose each person's mark and wording, and attaches the history and the in-person index through
 * withTimeline. Nothing is kept between calls, so a later time passed as now can give a different
 * route for the same request.
 */
#include "screens/signing/journey_steps.h"

#include "core/formatters.h"
#include "l10n/app_localizations.h"
#include "l10n/joined_line.h"
#include "ui/theme/orvel_colors.h"

#include <QRegularExpression>

namespace orvel {

JourneyMarker JourneyMarker::dot(QColor color)
{
    // The values are positional, in the order JourneyMarker declares its fields, so a field added
    // or moved there has to be followed in each of these factories.
    return {JourneyMarkerKind::dot, color, QColor(), false, 16};
}

JourneyMarker JourneyMarker::outlineSquare(QColor color)
{
    // The painter takes the shape from the kind and reads the square flag only for check marks,
    // but the flag still counts when two markers are compared.
    return {JourneyMarkerKind::square, color, QColor(), true, 16};
}

JourneyMarker JourneyMarker::check(QColor iconColor, QColor background, bool square)
{
    return {JourneyMarkerKind::check, iconColor, background, square, 24};
}

JourneyMarker JourneyMarker::cross(QColor color)
{
    return {JourneyMarkerKind::cross, color, QColor(), false, 24};
}

JourneyMarker JourneyMarker::ring(QColor ringColor, QColor fillColor)
{
    return {JourneyMarkerKind::ring, ringColor, fillColor, false, 24};
}

// Replaces both fields, so passing nullopt clears what the step held before. The step it is called
// on stays unchanged.
JourneyStep JourneyStep::withTimeline(std::optional<QString> entries, std::optional<int> person) const
{
    JourneyStep copy = *this;
    copy.timeline = std::move(entries);
    copy.signHere = person;
    return copy;
}

namespace {

RecipientStatus personStatusOf(SignRequestStatus status)
{
    switch (status) {
    case SignRequestStatus::sent: return RecipientStatus::sent;
    case SignRequestStatus::viewed: return RecipientStatus::viewed;
    case SignRequestStatus::signed_: return RecipientStatus::signed_;
    case SignRequestStatus::declined: return RecipientStatus::declined;
    case SignRequestStatus::unknown: return RecipientStatus::unknown;
    // These two describe the request, not the person, who falls back to sent and so still counts
    // as waiting. Whether a reminder is offered is settled by the live fact in journeySteps.
    case SignRequestStatus::expired:
    case SignRequestStatus::cancelled: return RecipientStatus::sent;
    }
    // Reached only by a value outside the listed ones. With no default in the switch, a compiler
    // can warn when a status is added.
    return RecipientStatus::unknown;
}

// Includes people in an ordered route whose turn has not come; callers that need someone already
// told must check notified as well.
bool waiting(const SignRecipient& person)
{
    return person.status == RecipientStatus::sent || person.status == RecipientStatus::viewed;
}

QString twoDigits(int value)
{
    // Pads with a zero to two places: 9 becomes "09".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// The person's dated history, " › " between entries.
std::optional<QString> personTimeline(const SignRequest& request, const SignRecipient& person, int index,
                                      const AppLocalizations& l10n)
{
    // Entries follow the order of the checks below; they are not sorted by their times.
    QList<l10n::LinePart> entries;
    // createdAt stands for the moment a person was sent the request. In an ordered route that fits
    // only the first person, so later ones get no such entry even once notified.
    if (person.notified && (!request.ordered || index == 0)) {
        entries << l10n::words(l10n.homeJTlSent(journeyStamp(request.createdAt, l10n)));
    }
    if (person.viewedAt) {
        entries << l10n::words(l10n.homeJTlOpened(journeyStamp(*person.viewedAt, l10n)));
    }
    if (person.remindedAt) {
        entries << l10n::words(l10n.homeJTlReminded(journeyStamp(*person.remindedAt, l10n)));
    }
    if (person.signedAt) {
        const QString stamp = journeyStamp(*person.signedAt, l10n);
        entries << (person.signedInPerson ? l10n.homeJTlSignedInPerson(stamp) : l10n.homeJTlSigned(stamp));
    }
    if (person.declinedAt) {
        entries << l10n::words(l10n.homeJTlDeclined(journeyStamp(*person.declinedAt, l10n)));
    }
    if (entries.isEmpty()) {
        // None rather than an empty text, so that the row adds no timeline label at all.
        return std::nullopt;
    }
    return l10n::joinIsolated(l10n.localeCode(), entries, QStringLiteral(" › "));
}

// index counts from 0 and picks both the person's tint and the ordinal. The caller decides nudge;
// only the viewed and sent cases pass it on to the step.
JourneyStep personStep(const SignRequest& request, const SignRecipient& person, int index, bool nudge,
                       const AppLocalizations& l10n, const OrvelColors& colors)
{
    const PersonColor tint = colors.person(index);
    const QString channel = person.onOrvel ? l10n.homeJInApp() : l10n.homeJEmailLink();
    // The order, the time and the channel as one line, each part kept whole
    // right to left.
    const auto line = [&](const std::optional<QDateTime>& at, const QString& last) {
        QList<l10n::LinePart> parts;
        if (request.ordered) {
            parts << l10n::words(journeyOrdinal(index + 1, l10n));
        }
        // A missing time drops its part instead of leaving a gap. The second person of an ordered
        // route, signed on Monday at 09:05, gives "2ND · MON 09:05 · " and the channel; without
        // order or time the channel stands alone.
        if (at) {
            parts << journeyStamp(*at, l10n);
        }
        parts << l10n::words(last);
        return l10n::joinIsolated(l10n.localeCode(), parts, QStringLiteral(" · "));
    };
    const QString who = person.who();
    // A text with an @ is kept whole, while "Ana Silva" becomes "Ana". Only the title for opened
    // but not signed uses this short form.
    const QString shortName = who.contains(QLatin1Char('@')) ? who : journeyFirstWord(who);
    const JourneyMarker accentRing = JourneyMarker::ring(colors.accent, colors.background);
    const JourneyMarker mutedRing = JourneyMarker::ring(colors.inactive, colors.background);
    JourneyStep step;
    // Signed is the only case below that turns the connector solid; a reader of a shared document
    // keeps it dashed.
    step.line = JourneyLine::dashed;
    switch (person.status) {
    case RecipientStatus::signed_:
        step.marker = JourneyMarker::check(tint.onFill, tint.fill);
        step.title = l10n.homeJSigned(who);
        step.subtitle = line(person.signedAt, channel);
        step.line = JourneyLine::solid;
        break;
    case RecipientStatus::declined:
        step.marker = JourneyMarker::cross(colors.danger);
        step.title = l10n.homeJDeclined(who);
        step.subtitle = line(person.declinedAt, channel);
        break;
    case RecipientStatus::viewed:
        step.marker = accentRing;
        step.title = request.isShare ? l10n.homeJReadIt(who) : l10n.homeJOpenedNotSigned(shortName);
        step.subtitle = line(person.viewedAt, channel);
        step.nudge = nudge;
        break;
    case RecipientStatus::sent:
        // A person not yet notified is still waiting for their turn, so the step is dimmed and
        // says so in place of the channel.
        if (person.notified) {
            step.marker = accentRing;
            step.title = l10n.homeJNotOpened(who);
            step.subtitle = line(std::nullopt, channel);
        } else {
            step.marker = mutedRing;
            step.title = l10n.homeJWaitsTurn(who);
            step.subtitle = line(std::nullopt, l10n.homeJWaitsTurnCaps());
            step.dim = true;
        }
        step.nudge = nudge;
        break;
    // Nothing is claimed about progress here: the title is just the person, with no time and no
    // reminder.
    case RecipientStatus::unknown:
        step.marker = mutedRing;
        step.title = who;
        step.subtitle = line(std::nullopt, channel);
        break;
    }
    return step;
}

} // namespace

// The result is never empty, so callers can rely on at least one person.
QList<SignRecipient> journeyPeople(const SignRequest& request)
{
    if (!request.recipients.isEmpty()) {
        return request.recipients;
    }
    SignRecipient person;
    person.email = request.recipientEmail;
    person.name = request.recipientName;
    person.onOrvel = false;
    // Marked as notified so that the step reads as not opened instead of waiting for a turn, and
    // so that a reminder can count this person.
    person.notified = true;
    person.signedInPerson = false;
    person.status = personStatusOf(request.status);
    return {person};
}

JourneyFacts journeyFacts(const SignRequest& request, const QDateTime& now)
{
    JourneyFacts facts;
    facts.people = journeyPeople(request);
    // now affects live alone; signedByAll goes by the stored status and does not change as time
    // passes.
    const SignRequestStatus shown = request.shownStatus(now);
    facts.live = shown == SignRequestStatus::sent || shown == SignRequestStatus::viewed;
    facts.signedByAll = request.status == SignRequestStatus::signed_;
    for (int i = 0; i < facts.people.size(); ++i) {
        const SignRecipient& person = facts.people.at(i);
        // A share counts whoever got past sent, a signing request only those who signed. With two
        // signed, one viewed and one sent, the count is 3 for a share and 2 for signing.
        if (request.isShare ? (person.status != RecipientStatus::sent && person.status != RecipientStatus::unknown)
                            : person.status == RecipientStatus::signed_) {
            ++facts.count;
        }
        if (waiting(person)) {
            // The first waiting person is taken in list order, notified or not, while nudgeable
            // counts only the notified. In an ordered route where the first signed, the second was
            // told and the third was not, firstWaiting is 1 and nudgeable is 1.
            if (!facts.firstWaiting) {
                facts.firstWaiting = i;
            }
            if (person.notified) {
                ++facts.nudgeable;
            }
        }
    }
    return facts;
}

QString journeyStamp(const QDateTime& time, const AppLocalizations& l10n)
{
    // Converted once, before the weekday is read, so that the day and the hour belong to the same
    // local moment.
    const QDateTime local = time.toLocalTime();
    return shortWeekday(l10n, local.date().dayOfWeek()) + QLatin1Char(' ') + twoDigits(local.time().hour())
        + QLatin1Char(':') + twoDigits(local.time().minute());
}

QString journeyDayMonth(const QDateTime& time, const AppLocalizations& l10n)
{
    const QDate day = time.toLocalTime().date();
    return l10n.homeShortDate(day.day(), shortMonth(l10n, day.month()));
}

// position counts from 1, so callers holding a list index add one.
QString journeyOrdinal(int position, const AppLocalizations& l10n)
{
    switch (position) {
    case 1: return l10n.signRouteOrd1();
    case 2: return l10n.signRouteOrd2();
    case 3: return l10n.signRouteOrd3();
    default: return l10n.signRouteOrdN(position);
    }
}

QString journeyFirstWord(const QString& who)
{
    const qsizetype space = who.indexOf(QLatin1Char(' '));
    return space < 0 ? who : who.left(space);
}

QString journeyNudgeCaption(const JourneyFacts& facts, const AppLocalizations& l10n)
{
    // firstWaiting is optional and is tested before it is read. An address has no space, so it
    // comes through journeyFirstWord whole.
    if (facts.nudgeable == 1 && facts.firstWaiting) {
        return l10n.homeJNudgeOne(journeyFirstWord(facts.people.at(*facts.firstWaiting).who()));
    }
    return l10n.homeJNudgeMany(facts.nudgeable);
}

QList<JourneyStep> journeySteps(const SignRequest& request, const AppLocalizations& l10n, const OrvelColors& colors,
                                const QDateTime& now)
{
    const JourneyFacts facts = journeyFacts(request, now);
    QList<JourneyStep> steps;
    JourneyStep sent;
    sent.marker = JourneyMarker::dot(colors.accent);
    sent.title = l10n.homeJSentByYou();
    const QString stamp = journeyStamp(request.createdAt, l10n);
    const int people = int(facts.people.size());
    sent.subtitle = request.ordered ? l10n.homeJSentMetaOrdered(stamp, people) : l10n.homeJSentMeta(stamp, people);
    sent.line = JourneyLine::solid;
    steps << sent;

    // Needs a live signing request with at least one notified person waiting; shares never offer a
    // reminder.
    const bool nudgeAllowed = facts.live && !request.isShare && facts.nudgeable > 0;
    // facts.people is a copy of the recipients when there are any, so i indexes both lists. When
    // there are none, people holds one made-up person and recipients must not be indexed.
    for (int i = 0; i < people; ++i) {
        const SignRecipient& person = facts.people.at(i);
        // At most one step carries the reminder. An empty firstWaiting equals no index.
        const bool nudge = nudgeAllowed && facts.firstWaiting == i;
        // In-person signing asks about the request's own recipient (by
        // identity), which a person made from an older request is not.
        const bool here = !request.recipients.isEmpty() && request.canSignInPerson(request.recipients.at(i), now);
        steps << personStep(request, person, i, nudge, l10n, colors)
                     .withTimeline(personTimeline(request, person, i, l10n), here ? std::optional<int>(i) : std::nullopt);
    }

    if (!request.isShare) {
        JourneyStep copy;
        copy.title = l10n.homeJSignedCopy();
        copy.subtitle = l10n.homeJAuditPage();
        // The closing step stays an outlined, dimmed square until the request itself is signed;
        // single signatures do not change it.
        copy.marker = facts.signedByAll ? JourneyMarker::check(colors.accent, colors.success, true)
                                        : JourneyMarker::outlineSquare(colors.inactive);
        copy.dim = !facts.signedByAll;
        copy.line = JourneyLine::none;
        steps << copy;
    }
    return steps;
}

QString journeyHeaderSubtitle(const SignRequest& request, const AppLocalizations& l10n)
{
    const QString sent = journeyStamp(request.createdAt, l10n);
    if (request.expiresAt) {
        return l10n.homeJSentOnExp(sent, journeyDayMonth(*request.expiresAt, l10n));
    }
    return l10n.homeJSentOn(sent);
}

bool looksLikeEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch();
}

} // namespace orvel
