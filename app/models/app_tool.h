#pragma once
// The catalogue of the 58 tools: identity, icon and category of each, in one
// fixed catalogue order that every tool list and the tool search follow (it
// differs from the ToolId declaration order). Titles and subtitles come from
// the message catalogue and are read afresh on every call, so they follow a
// change of language at once. All data is constant.
//
// The camera tools keep their entries but are not offered, nor are the
// text-recognition tools without the recogniser's data (isToolAvailable).
#include "models/tool_category.h"
#include "models/tool_id.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvel {

class AppLocalizations;

// One glyph of the Material icon font.
struct ToolIcon {
    const char* name;         // "call_merge"
    bool filled = false;      // the filled style instead of the rounded one
    bool mirrorInRtl = false; // flipped in right-to-left layouts

    QString iconName() const { return QString::fromLatin1(name); }
};

struct AppTool {
    ToolId id;
    ToolIcon icon;
    ToolCategory category;

    // The 58 entries in catalogue order.
    static const QList<AppTool>& all();

    // Every ToolId has exactly one entry.
    static const AppTool& byId(ToolId id);
    // By the stored name of a ToolId; nothing for a name no tool has.
    static std::optional<AppTool> byId(const QString& name);

    // In the language on screen (currentL10n).
    QString title() const;
    QString subtitle() const;
    QString title(const AppLocalizations& l10n) const;
    QString subtitle(const AppLocalizations& l10n) const;

    // English search words, lower case; empty for most tools.
    QStringList searchWords() const;

    // 0 when every query word is in the titles (on screen and English), 1
    // when in titles or search words, 2 when also counting the subtitles;
    // nothing when some word is nowhere. A blank query ranks 0.
    std::optional<int> matchRank(const QString& query) const;

    friend bool operator==(const AppTool& a, const AppTool& b) { return a.id == b.id; }
};

// The tools this platform offers: false for scan; passportPhoto,
// removeBackground and blurPhoto only where the portrait detector's cascades
// are installed (hasPortraitDetectorData); extractText, searchablePdf,
// businessCard, receiptScan and handwriting only where the text recogniser's
// language data is installed (hasTextRecognitionData).
bool isToolAvailable(ToolId id);

// The catalogue in catalogue order without the tools not offered (49).
QList<AppTool> availableFrom();

// The given ids in their order without the tools not offered; repeats stay.
QList<ToolId> availableToolIds(const QList<ToolId>& ids);

// The given tools that match the query, best rank first; within a rank a
// tool whose title is the query comes first, then those whose title begins
// with it, and otherwise the order they were given in.
QList<AppTool> searchTools(const QList<AppTool>& tools, const QString& query);

} // namespace orvel
