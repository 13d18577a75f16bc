/*
 * Keeps a small ranking of used tools in memory and mirrors it as JSON text in the preference
 * store. load() merges the stored entries into whatever record() has already counted, and record()
 * updates, prunes and then queues a save. Saves asked for before or during the load are held back
 * and replaced by a single one afterwards. The list holds one entry per tool in insertion order,
 * and each score is valid as of its own last use, so scores must be decayed to a common moment
 * before they are compared.
 */
#include "services/platform/tool_usage_service.h"

#include "core/invalid_input_error.h"
#include "core/preference_store.h"
#include "models/app_tool.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvel {

namespace {

// The keys of a valid JSON object text in the order they are written
// (QJsonObject sorts them); each key once.
QStringList topLevelKeys(const QByteArray& text)
{
    // Scans the text once, tracking the nesting depth, and relies on the caller having parsed it
    // as valid JSON first. {"b":[1,2],"a":[3,4]} gives b, then a.
    QStringList keys;
    QSet<QString> seen; // a stored value may hold any number of keys
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            while (end < text.size() && text.at(end) != '"') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string.
                end += text.at(end) == '\\' ? 2 : 1;
            }
            if (depth == 1 && expectKey) {
                // Wrapping the quoted key in brackets makes it a JSON document of its own, so Qt
                // resolves the escapes just as it does for the object's keys and the later lookup
                // matches.
                const QByteArray quoted = "[" + text.mid(i, end - i + 1) + "]";
                const QString key = QJsonDocument::fromJson(quoted).array().at(0).toString();
                if (!seen.contains(key)) {
                    seen.insert(key);
                    keys.append(key);
                }
                expectKey = false;
            }
            // Jumps to the closing quote, so braces and commas inside a string never reach the
            // depth count.
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            // Only a comma directly inside the outer object announces a key; those within the
            // [score, time] pairs sit at depth 2.
            expectKey = true;
        }
    }
    return keys;
}

} // namespace

ToolUsageService::ToolUsageService(PreferenceStore* preferences, std::function<qint64()> clock)
    : _preferences(preferences), _clock(std::move(clock))
{
}

qint64 ToolUsageService::now() const
{
    return _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
}

double ToolUsageService::decayed(double score, qint64 lastUsedMs, qint64 nowMs)
{
    // A last use in the future, as after the clock was set back, counts as age 0 and never raises
    // the score. A score of 4 is worth 2 after 14 days and 1 after 28.
    const double age = double(std::max<qint64>(0, nowMs - lastUsedMs));
    return score * std::pow(0.5, age / double(halfLifeMs));
}

// The pointer leads into the vector, so it must not be kept across an insertion or removal.
ToolUsageService::Use* ToolUsageService::find(ToolId tool)
{
    auto it = std::find_if(_uses.begin(), _uses.end(), [tool](const Use& u) { return u.tool == tool; });
    return it == _uses.end() ? nullptr : &*it;
}

// Returns the score as stored at the last use, without decay up to now.
std::optional<double> ToolUsageService::scoreOf(ToolId tool) const
{
    for (const Use& u : _uses) {
        if (u.tool == tool) {
            return u.score;
        }
    }
    return std::nullopt;
}

QCoro::Task<void> ToolUsageService::load()
{
    if (_loaded) {
        co_return;
    }
    // Set first, so a failed load is not repeated.
    _loaded = true;
    // readStored() emits changed(), and a directly connected slot may call record() at that point.
    // The flag makes such a use wait for the save below instead of queuing its own.
    _loading = true;
    readStored();
    _loading = false;
    // One save covers all uses recorded so far, as it writes the whole merged list.
    if (_saveAfterLoad) {
        _saveAfterLoad = false;
        queueSave();
    }
    co_return;
}

void ToolUsageService::readStored()
{
    try {
        const std::optional<QString> stored = _preferences ? _preferences->getString(QString::fromLatin1(preferenceKey))
                                                           : std::nullopt;
        if (!stored) {
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &parseError);
        if (!doc.isObject()) {
            throw InvalidInputError(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                              : QStringLiteral("not a JSON object"));
        }
        const QJsonObject object = doc.object();
        for (const QString& key : topLevelKeys(stored->toUtf8())) {
            const QJsonValue value = object.value(key);
            const std::optional<ToolId> tool = toolIdFromString(key);
            // Entries with an unknown tool or without a two-element array are skipped one by one,
            // while a wrong type inside a pair throws and ends the reading.
            if (!tool || !value.isArray() || value.toArray().size() != 2) {
                continue;
            }
            const QJsonArray pair = value.toArray();
            if (!pair.at(0).isDouble()) {
                throw InvalidInputError("score of " + key + " is not a number");
            }
            const double last = pair.at(1).toDouble();
            // Times must be whole numbers of at most 9.0e15, which is below 2^53, so a double
            // holds them exactly and the cast to qint64 loses nothing.
            if (!pair.at(1).isDouble() || last != std::floor(last) || std::abs(last) > 9.0e15) {
                throw InvalidInputError("time of " + key + " is not an integer");
            }
            // A tool already in the list was used before the load, and that newer entry is kept.
            if (!find(*tool)) {
                _uses.push_back(Use{*tool, pair.at(0).toDouble(), qint64(last)});
            }
        }
        emit changed();
    } catch (const std::exception& error) {
        qDebug().noquote() << "tool usage unreadable:" << error.what();
    }
}

void ToolUsageService::record(ToolId tool)
{
    const qint64 t = now();
    if (Use* use = find(tool)) {
        // The old score is brought to the present before the point is added: 3 points from 14 days
        // ago become 1.5, then 2.5. The time has to be updated after that, since the decay needs
        // the old one.
        use->score = decayed(use->score, use->lastUsedMs, t) + 1;
        use->lastUsedMs = t;
    } else {
        _uses.push_back(Use{tool, 1.0, t});
    }
    if (int(_uses.size()) > maxTools) {
        // Ranks a copy so that the list itself keeps its insertion order. All scores are decayed
        // to the same moment t, and equal ones are decided by the later use.
        std::vector<Use> ranked = _uses;
        std::stable_sort(ranked.begin(), ranked.end(), [t](const Use& a, const Use& b) {
            const double da = decayed(a.score, a.lastUsedMs, t);
            const double db = decayed(b.score, b.lastUsedMs, t);
            if (da != db) {
                return da > db;
            }
            return a.lastUsedMs > b.lastUsedMs;
        });
        ranked.resize(maxTools);
        std::erase_if(_uses, [&ranked](const Use& u) {
            return std::none_of(ranked.begin(), ranked.end(), [&u](const Use& r) { return r.tool == u.tool; });
        });
    }
    emit changed();
    // Before the stored ranking is read, a save would overwrite it with this
    // one use; the load saves once it has merged both.
    if (!_loaded || _loading) {
        _saveAfterLoad = true;
        return;
    }
    queueSave();
}

void ToolUsageService::queueSave()
{
    // Not awaited; the queue keeps the saves in order.
    (void)_saves.run([self = QPointer<ToolUsageService>(this)]() { return saveIfAlive(self); });
}

QCoro::Task<void> ToolUsageService::saveIfAlive(QPointer<ToolUsageService> self)
{
    // A save queued by a service that is gone has nothing left to write.
    if (!self || !self->_preferences) {
        co_return;
    }
    try {
        // The text is built before the first suspension and self is not touched afterwards, so the
        // service may go away while the write is under way.
        const bool ok = co_await self->_preferences->setString(QString::fromLatin1(preferenceKey), self->encoded());
        if (!ok) {
            qDebug() << "tool usage not saved: the preference store refused the write";
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << "tool usage not saved:" << error.what();
    }
}

QString ToolUsageService::encoded() const
{
    // The state when this save starts, not when it was asked for: a later
    // record's save follows this one on the queue and writes its own.
    QByteArray text = "{";
    bool first = true;
    for (const Use& u : _uses) {
        // Written by hand to keep the map's order (QJsonObject sorts keys).
        if (!first) {
            text += ',';
        }
        first = false;
        const QJsonArray pair{u.score, double(u.lastUsedMs)};
        // Serializes the name inside an array for correct quoting and then cuts off the brackets:
        // ["compressPdf"] becomes "compressPdf", quotes included.
        text += QJsonDocument(QJsonArray{toString(u.tool)}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        text += ':';
        text += QJsonDocument(pair).toJson(QJsonDocument::Compact);
    }
    text += '}';
    return QString::fromUtf8(text);
}

QCoro::Task<void> ToolUsageService::saved()
{
    // Queues an operation that does nothing; as the queue runs in order, its end means that all
    // saves before it have ended.
    return _saves.run([]() -> QCoro::Task<void> { co_return; });
}

QList<ToolId> ToolUsageService::recent() const
{
    std::vector<Use> byTime = _uses;
    std::stable_sort(byTime.begin(), byTime.end(),
                     [](const Use& a, const Use& b) { return a.lastUsedMs > b.lastUsedMs; });
    QList<ToolId> ids;
    for (const Use& u : byTime) {
        ids.append(u.tool);
    }
    // Filtering comes before the cut to six, so tools this platform does not offer take no places
    // away from older ones it does.
    ids = availableToolIds(ids);
    return ids.mid(0, maxRecent);
}

QList<ToolId> ToolUsageService::shownDefaults()
{
    // Only these first six pass the platform filter; the four added after it are offered
    // everywhere.
    QList<ToolId> ids = availableToolIds({ToolId::compressPdf, ToolId::mergePdf, ToolId::scan, ToolId::signPdf,
                                          ToolId::imagesToPdf, ToolId::passportPhoto});
    ids << ToolId::splitPdf << ToolId::protectPdf << ToolId::pdfToWord << ToolId::pdfToImages;
    return ids;
}

} // namespace orvel
