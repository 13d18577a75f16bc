#pragma once
// What the request journey shows of one sent request, worked out from the
// request alone: the people on it, the facts the header and the buttons
// depend on, and the route of steps from the sending to the signed copy.
// Plain values and functions; the catalogue and the colours are passed in,
// times are shown in local time.
#include "services/signing/sign_request.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvel {

class AppLocalizations;
struct OrvelColors;

enum class JourneyMarkerKind { dot, square, check, cross, ring };

// The mark at the start of a step: its shape, colours and size (16 or 24).
struct JourneyMarker {
    JourneyMarkerKind kind = JourneyMarkerKind::dot;
    QColor color;      // dot and square fill or outline, check mark, cross fill, ring
    QColor background; // check fill, ring centre
    bool square = false;
    int size = 16;

    static JourneyMarker dot(QColor color);
    static JourneyMarker outlineSquare(QColor color);
    static JourneyMarker check(QColor iconColor, QColor background, bool square = false);
    static JourneyMarker cross(QColor color);
    static JourneyMarker ring(QColor ringColor, QColor fillColor);
    bool operator==(const JourneyMarker&) const = default;
};

// The connector drawn below a step's mark.
enum class JourneyLine { solid, dashed, none };

struct JourneyStep {
    JourneyMarker marker;
    QString title;
    QString subtitle; // shown upper-cased
    JourneyLine line = JourneyLine::none;
    bool dim = false;
    bool nudge = false;
    std::optional<QString> timeline; // shown upper-cased
    // The index in the request's recipients of the person this step lets sign
    // here; none when the step offers no in-person signing.
    std::optional<int> signHere;

    JourneyStep withTimeline(std::optional<QString> entries, std::optional<int> person) const;
};

struct JourneyFacts {
    QList<SignRecipient> people;
    bool live = false;          // shown status sent or viewed
    bool signedByAll = false;   // the request's own status is signed
    int count = 0;              // opened (share) or signed
    std::optional<int> firstWaiting;
    int nudgeable = 0;          // waiting and notified
};

// The request's recipients, or for an older request without any, one person
// made from the request's own name, address and status.
QList<SignRecipient> journeyPeople(const SignRequest& request);
JourneyFacts journeyFacts(const SignRequest& request, const QDateTime& now = QDateTime::currentDateTime());

// "MON 09:05": the short weekday and the 24-hour time, local.
QString journeyStamp(const QDateTime& time, const AppLocalizations& l10n);
// The local day of the month and the month's short name ("5 Mar").
QString journeyDayMonth(const QDateTime& time, const AppLocalizations& l10n);
// "1ST", "2ND", "3RD", then "4TH" and on.
QString journeyOrdinal(int position, const AppLocalizations& l10n);
// The part of a name before its first space (the whole text without one).
QString journeyFirstWord(const QString& who);
// The caption of the remind button: the first waiting person by first word
// when one is nudgeable, else the number of people.
QString journeyNudgeCaption(const JourneyFacts& facts, const AppLocalizations& l10n);

// The route, in order: sent, one step per person, then (unless the request
// only shares the document) the signed copy.
QList<JourneyStep> journeySteps(const SignRequest& request, const AppLocalizations& l10n, const OrvelColors& colors,
                                const QDateTime& now = QDateTime::currentDateTime());

// The header's line below the file name.
QString journeyHeaderSubtitle(const SignRequest& request, const AppLocalizations& l10n);

// A trimmed address looks like one ("a@b.c"), with no blanks in it.
bool looksLikeEmail(const QString& email);

} // namespace orvel
