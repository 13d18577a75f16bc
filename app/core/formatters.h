#pragma once
// How sizes and dates are written. Plain functions without state; none of
// them fails: a date that cannot be formatted for the locale falls back to a
// fixed form.
//
// Date patterns come from ICU for the catalogue's locale (always on the
// Gregorian calendar); relative texts come from the catalogue. `now` is the
// clock: an invalid value means the current time, tests pass a fixed one.
#include <QDateTime>
#include <QString>

namespace orvel {

class AppLocalizations;

// "512 B", "9.8 KB", "10 KB", "1.00 MB", "10.0 MB", "5120.00 GB": "." as the
// decimal point and no grouping in every language. The unit is picked before
// rounding, so 1,048,524 bytes are "1024 KB".
QString formatBytes(qint64 bytes);

// Local date and time: "yyyy-MM-dd HH:mm" while English is on screen, else
// the locale's short numeric date and its 24-hour time.
QString formatDateTime(const QDateTime& time);

// Local date with the abbreviated month name ("Mar 5, 2024").
QString formatDay(const QDateTime& time);

// "Just now", "5 min ago", "3 h ago", "Yesterday", "3 days ago", then a date
// ("5 Mar", or "5 Mar 2023" in another year), in the language on screen.
QString formatRelativeDate(const QDateTime& time, const QDateTime& now = QDateTime());

// The compact upper-case age of the recent lists ("NOW", "5M", "3H", "YDAY",
// then the weekday "MON" within six calendar days, else "5 MAR") in the given
// catalogue's language; never the year. A future time is "NOW".
QString shortAgo(const AppLocalizations& l10n, const QDateTime& time, const QDateTime& now = QDateTime());

// The catalogue's abbreviation of a weekday (1 Monday to 7 Sunday: "MON") and
// of a month (1 to 12: "JAN").
QString shortWeekday(const AppLocalizations& l10n, int dayOfWeek);
QString shortMonth(const AppLocalizations& l10n, int month);

// The locale under which dates of a catalogue locale ("pt", "fa_AF") are
// formatted: the name when ICU has date data for it, else its language part
// when ICU has that, else "en".
QString dateLocale(const QString& localeName);

} // namespace orvel
