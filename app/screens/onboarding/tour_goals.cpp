#include "screens/onboarding/tour_goals.h"

#include "core/preference_store.h"
#include "l10n/app_localizations.h"

namespace orvel {

namespace {

struct GoalRow {
    TourGoal goal;
    const char* name;
    KitIcon icon;
    QList<ToolId> tools;
};

const QList<GoalRow>& goalRows()
{
    static const QList<GoalRow> rows = {
        {TourGoal::compress, "compress", KitIcon::zip, {ToolId::compressPdf, ToolId::compressImage}},
        {TourGoal::mergeSplit,
         "mergeSplit",
         KitIcon::document,
         {ToolId::mergePdf, ToolId::splitPdf, ToolId::organizePdf}},
        {TourGoal::scan, "scan", KitIcon::documentScanner, {ToolId::scan, ToolId::importScans, ToolId::imagesToPdf}},
        {TourGoal::convert,
         "convert",
         KitIcon::swap,
         {ToolId::wordToPdf, ToolId::pdfToWord, ToolId::imagesToPdf, ToolId::pdfToImages}},
        {TourGoal::sign, "sign", KitIcon::pen, {ToolId::signPdf, ToolId::signatureVault, ToolId::sendForSignature}},
        {TourGoal::office,
         "office",
         KitIcon::document,
         {ToolId::wordToPdf, ToolId::excelToPdf, ToolId::powerpointToPdf}},
        {TourGoal::photos,
         "photos",
         KitIcon::image,
         {ToolId::passportPhoto, ToolId::imageEditor, ToolId::imageConverter, ToolId::removeBackground}},
        {TourGoal::protect, "protect", KitIcon::lock, {ToolId::protectPdf, ToolId::unlockPdf, ToolId::redactPdf}},
    };
    return rows;
}

const GoalRow& rowOf(TourGoal goal)
{
    return goalRows().at(int(goal));
}

} // namespace

QString toString(TourGoal goal)
{
    return QString::fromLatin1(rowOf(goal).name);
}

std::optional<TourGoal> tourGoalFromString(const QString& name)
{
    for (const GoalRow& row : goalRows()) {
        if (name == QLatin1String(row.name)) {
            return row.goal;
        }
    }
    return std::nullopt;
}

const QList<TourGoal>& TourGoalInfo::all()
{
    static const QList<TourGoal> goals = [] {
        QList<TourGoal> list;
        for (const GoalRow& row : goalRows()) {
            list << row.goal;
        }
        return list;
    }();
    return goals;
}

QList<TourGoal> TourGoalInfo::offered()
{
    QList<TourGoal> goals;
    for (TourGoal goal : all()) {
        if (!availableToolIds(toolIds(goal)).isEmpty()) {
            goals << goal;
        }
    }
    return goals;
}

KitIcon TourGoalInfo::icon(TourGoal goal)
{
    return rowOf(goal).icon;
}

QString TourGoalInfo::label(TourGoal goal, const AppLocalizations& l10n)
{
    switch (goal) {
    case TourGoal::compress: return l10n.tourGoalCompress();
    case TourGoal::mergeSplit: return l10n.tourGoalMergeSplit();
    case TourGoal::scan: return l10n.tourGoalScan();
    case TourGoal::convert: return l10n.tourGoalConvert();
    case TourGoal::sign: return l10n.tourGoalSign();
    case TourGoal::office: return l10n.tourGoalOffice();
    case TourGoal::photos: return l10n.tourGoalPhotos();
    case TourGoal::protect: return l10n.tourGoalProtect();
    }
    return QString();
}

QList<ToolId> TourGoalInfo::toolIds(TourGoal goal)
{
    return rowOf(goal).tools;
}

QCoro::Task<QList<TourGoal>> TourGoals::load(PreferenceStore* preferences)
{
    const QStringList stored = preferences->getStringList(QString::fromLatin1(preferenceKey)).value_or(QStringList());
    QList<TourGoal> goals;
    for (TourGoal goal : TourGoalInfo::all()) {
        if (stored.contains(toString(goal))) {
            goals << goal;
        }
    }
    co_return goals;
}

QCoro::Task<void> TourGoals::save(PreferenceStore* preferences, QList<TourGoal> goals)
{
    QStringList names;
    for (TourGoal goal : TourGoalInfo::all()) {
        if (goals.contains(goal)) {
            names << toString(goal);
        }
    }
    // Names a newer version wrote stay for it to read again.
    const QString key = QString::fromLatin1(preferenceKey);
    for (const QString& stored : preferences->getStringList(key).value_or(QStringList())) {
        if (!tourGoalFromString(stored) && !names.contains(stored)) {
            names << stored;
        }
    }
    co_await preferences->setStringList(key, names);
}

QList<AppTool> TourGoals::toolsFor(const QList<TourGoal>& goals)
{
    const QList<TourGoal> chosen =
        goals.isEmpty() ? QList<TourGoal>{TourGoal::compress, TourGoal::mergeSplit, TourGoal::sign} : goals;
    QList<ToolId> ids;
    for (TourGoal goal : TourGoalInfo::all()) {
        if (!chosen.contains(goal)) {
            continue;
        }
        for (ToolId id : availableToolIds(TourGoalInfo::toolIds(goal))) {
            if (!ids.contains(id)) {
                ids << id;
            }
        }
    }
    QList<AppTool> tools;
    for (ToolId id : ids) {
        tools << AppTool::byId(id);
    }
    return tools;
}

} // namespace orvel
