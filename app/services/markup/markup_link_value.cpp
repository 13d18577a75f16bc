/*
 * Checks a typed link value and rewrites it to the form that is stored. normaliseLinkValue trims
 * the input, refuses empty text and hands the rest to the helper for the link kind. Each helper
 * returns either the text to store or nullopt, so a caller sees that a value was refused but not
 * why.
 */
#include "services/markup/markup_link_value.h"

#include <QRegularExpression>
#include <QUrl>

namespace orvel {

namespace {

std::optional<QString> web(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace()) {
            return std::nullopt;
        }
    }
    const QString lower = text.toLower();
    QString result = text;
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        if (text.contains(QLatin1String("://")) || lower.startsWith(QLatin1String("mailto:")) ||
            lower.startsWith(QLatin1String("tel:"))) {
            return std::nullopt;
        }
        result = QStringLiteral("https://") + text;
    }
    const QUrl url(result, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    // The authority as written: between "//" and the first "/", "?" or "#".
    const int from = int(result.indexOf(QLatin1String("://"))) + 3;
    int to = from;
    while (to < result.size() && result.at(to) != QLatin1Char('/') && result.at(to) != QLatin1Char('?') &&
           result.at(to) != QLatin1Char('#')) {
        ++to;
    }
    const QString authority = result.mid(from, to - from);
    // Text before an "@" is user info, not the host, so it could make the address seem to lead
    // elsewhere.
    if (authority.contains(QLatin1Char('@'))) {
        return std::nullopt;
    }
    QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty()) {
        return std::nullopt;
    }
    if (!host.contains(QLatin1Char('.')) && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    // QUrl drops a trailing dot from nothing, so test the written host too.
    QString written = authority;
    const int colon = int(written.lastIndexOf(QLatin1Char(':')));
    // A bracketed IPv6 host has colons of its own, so only an unbracketed host is cut at the last
    // colon to drop the port.
    if (colon >= 0 && !written.startsWith(QLatin1Char('['))) {
        written = written.left(colon);
    }
    for (const QString& h : {host, written}) {
        if (h.startsWith(QLatin1Char('.')) || h.endsWith(QLatin1Char('.')) || h.contains(QLatin1String(".."))) {
            return std::nullopt;
        }
    }
    // Returns the text as typed, not QUrl's rewritten form, so the spelling of the path and query
    // survives.
    return result;
}

std::optional<QString> email(QString text)
{
    if (text.toLower().startsWith(QLatin1String("mailto:"))) {
        text = text.mid(7).trimmed();
    }
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@,;<>()]+@[^\\s@,;<>()]+\\.[^\\s@,;<>()]{2,}$"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> phone(QString text)
{
    if (text.toLower().startsWith(QLatin1String("tel:"))) {
        text = text.mid(4);
    }
    static const QRegularExpression noise(QStringLiteral("[\\s.\\-()]"));
    static const QRegularExpression number(QStringLiteral("^\\+?[0-9]{3,15}$"));
    // Separators go before the digits are counted, so "+1 (23) 45-6" is tested and stored as
    // "+123456".
    text.remove(noise);
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> page(const QString& text, std::optional<int> pageCount)
{
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    // Without a pageCount there is no check against a last page. Text that is no number, or
    // overflows, has already cleared ok.
    if (!ok || n < 1 || (pageCount && n > *pageCount)) {
        return std::nullopt;
    }
    return QString::number(n);
}

} // namespace

std::optional<QString> normaliseLinkValue(LinkKind kind, const QString& input, std::optional<int> pageCount)
{
    const QString text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    switch (kind) {
    case LinkKind::web:
        return web(text);
    case LinkKind::email:
        return email(text);
    case LinkKind::phone:
        return phone(text);
    case LinkKind::page:
        return page(text, pageCount);
    }
    return std::nullopt;
}

} // namespace orvel
