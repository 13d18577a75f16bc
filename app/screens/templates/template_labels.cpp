/*
 * Turns template kinds, colours, section keys and field keys into the colours and translated words
 * shown for them. The tables store pointers to catalogue methods instead of strings, and a lookup
 * calls the pointer on the catalogue passed in, so one static table serves whatever language is
 * current. Unknown input still gets an answer: a kind falls back to the first entry, a colour to
 * the name of black, a key to the key itself.
 */
#include "screens/templates/template_labels.h"

#include "l10n/app_localizations.h"

#include <QHash>

#include <functional>

namespace orvel {

namespace {

// Fully opaque ARGB values; the alpha byte takes part when templateColourName() compares colours.
constexpr QRgb blue = 0xFF2F55E8;
constexpr QRgb orange = 0xFFFF5B1A;
constexpr QRgb green = 0xFF1F6B45;
constexpr QRgb black = 0xFF111111;
constexpr QRgb purple = 0xFF7A4FD0;
constexpr QRgb red = 0xFFD93A3F;

using Text = QString (AppLocalizations::*)() const;

// Each kind's colour, name and hint; an unknown kind reads as the first.
struct KindEntry {
    TemplateKind kind;
    QRgb colour;
    Text name;
    Text hint;
};

// The first entry doubles as the fallback of entryOf(), so changing the order changes what an
// unlisted kind shows. A new kind needs a row here to get its own colour and words.
constexpr KindEntry kindEntries[] = {
    {TemplateKind::invoice, blue, &AppLocalizations::tplKindInvoice, &AppLocalizations::tplKindInvoiceHint},
    {TemplateKind::resume, orange, &AppLocalizations::tplKindResume, &AppLocalizations::tplKindResumeHint},
    {TemplateKind::coverLetter, green, &AppLocalizations::tplKindCoverLetter,
     &AppLocalizations::tplKindCoverLetterHint},
    {TemplateKind::formalLetter, black, &AppLocalizations::tplKindFormalLetter,
     &AppLocalizations::tplKindFormalLetterHint},
};

const KindEntry& entryOf(TemplateKind kind)
{
    for (const KindEntry& entry : kindEntries) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    return kindEntries[0];
}

} // namespace

QRgb templateKindColor(TemplateKind kind)
{
    return entryOf(kind).colour;
}

const QList<QRgb>& templateAccentColours()
{
    // A colour added here also needs a case in templateColourName(), or it is named black. The
    // list is built at the first call and kept, so the returned reference stays valid.
    static const QList<QRgb> colours{blue, orange, green, purple, red, black};
    return colours;
}

QString templateKindName(const AppLocalizations& l10n, TemplateKind kind)
{
    // The entry holds a pointer to a member function, which std::invoke calls on this catalogue.
    return std::invoke(entryOf(kind).name, l10n);
}

QString templateKindHint(const AppLocalizations& l10n, TemplateKind kind)
{
    return std::invoke(entryOf(kind).hint, l10n);
}

QString templateColourName(const AppLocalizations& l10n, QRgb colour)
{
    // All 32 bits must match: 0xFF2F55E8 is blue, but the same colour at half alpha, 0x802F55E8,
    // ends in the default and is named black. Black itself has no case and relies on that default.
    switch (colour) {
    case blue: return l10n.tplColourBlue();
    case orange: return l10n.tplColourOrange();
    case green: return l10n.tplColourGreen();
    case purple: return l10n.tplColourPurple();
    case red: return l10n.tplColourRed();
    default: return l10n.tplColourBlack();
    }
}

QString templateSectionTitle(const AppLocalizations& l10n, const QString& key)
{
    // Keys are matched exactly, including case: "billTo" finds its title, while "billto" comes
    // back unchanged.
    static const QHash<QString, Text> titles{
        {QStringLiteral("invoice"), &AppLocalizations::tplSecInvoice},
        {QStringLiteral("from"), &AppLocalizations::tplSecFrom},
        {QStringLiteral("billTo"), &AppLocalizations::tplSecBillTo},
        {QStringLiteral("items"), &AppLocalizations::tplSecItems},
        {QStringLiteral("tax"), &AppLocalizations::tplSecTax},
        {QStringLiteral("contact"), &AppLocalizations::tplSecContact},
        {QStringLiteral("skills"), &AppLocalizations::tplSecSkills},
        {QStringLiteral("sender"), &AppLocalizations::tplSecSender},
        {QStringLiteral("recipient"), &AppLocalizations::tplSecRecipient},
        {QStringLiteral("letter"), &AppLocalizations::tplSecLetter},
        {QStringLiteral("about"), &AppLocalizations::tplSecAbout},
        {QStringLiteral("experience"), &AppLocalizations::tplSecExperience},
        {QStringLiteral("education"), &AppLocalizations::tplSecEducation},
    };
    const auto it = titles.constFind(key);
    return it == titles.constEnd() ? key : std::invoke(*it, l10n);
}

QString templateFieldLabel(const AppLocalizations& l10n, TemplateKind kind, const QString& key)
{
    // Settled before the table, because this label depends on the kind: a job title on a resume, a
    // plain title elsewhere. The table below therefore has no "title" entry.
    if (key == QLatin1String("title")) {
        return kind == TemplateKind::resume ? l10n.tplFieldJobTitle() : l10n.tplFieldTitle();
    }
    // "skills", "experience" and "education" are section keys too, with catalogue methods of their
    // own, so changing a label here leaves the section title as it is.
    static const QHash<QString, Text> labels{
        {QStringLiteral("number"), &AppLocalizations::tplFieldNumber},
        {QStringLiteral("date"), &AppLocalizations::tplFieldDate},
        {QStringLiteral("dueDate"), &AppLocalizations::tplFieldDueDate},
        {QStringLiteral("fromName"), &AppLocalizations::tplFieldFromName},
        {QStringLiteral("fromAddress"), &AppLocalizations::tplFieldFromAddress},
        {QStringLiteral("toName"), &AppLocalizations::tplFieldToName},
        {QStringLiteral("toAddress"), &AppLocalizations::tplFieldToAddress},
        {QStringLiteral("currency"), &AppLocalizations::tplFieldCurrency},
        {QStringLiteral("taxPercent"), &AppLocalizations::tplFieldTax},
        {QStringLiteral("notes"), &AppLocalizations::tplFieldNotes},
        {QStringLiteral("name"), &AppLocalizations::tplFieldFullName},
        {QStringLiteral("summary"), &AppLocalizations::tplFieldSummary},
        {QStringLiteral("skills"), &AppLocalizations::tplFieldSkills},
        {QStringLiteral("languages"), &AppLocalizations::tplFieldLanguages},
        {QStringLiteral("experience"), &AppLocalizations::tplFieldExperience},
        {QStringLiteral("education"), &AppLocalizations::tplFieldEducation},
        {QStringLiteral("senderAddress"), &AppLocalizations::tplFieldSenderAddress},
        {QStringLiteral("senderContact"), &AppLocalizations::tplFieldSenderContact},
        {QStringLiteral("recipientName"), &AppLocalizations::tplFieldRecipientName},
        {QStringLiteral("reference"), &AppLocalizations::tplFieldReference},
        {QStringLiteral("subject"), &AppLocalizations::tplFieldSubject},
        {QStringLiteral("greeting"), &AppLocalizations::tplFieldGreeting},
        {QStringLiteral("body"), &AppLocalizations::tplFieldBody},
        {QStringLiteral("closing"), &AppLocalizations::tplFieldClosing},
        {QStringLiteral("signature"), &AppLocalizations::tplFieldSignature},
        {QStringLiteral("email"), &AppLocalizations::tplFieldEmail},
        {QStringLiteral("phone"), &AppLocalizations::tplFieldPhone},
        {QStringLiteral("address"), &AppLocalizations::tplFieldAddress},
        {QStringLiteral("senderName"), &AppLocalizations::tplFieldSenderName},
        {QStringLiteral("recipientAddress"), &AppLocalizations::tplFieldRecipientAddress},
    };
    const auto it = labels.constFind(key);
    return it == labels.constEnd() ? key : std::invoke(*it, l10n);
}

QString templateSampleText(const TemplateData& data, const QString& fallback)
{
    // The order is the priority: with both fromName and toName filled in, fromName wins. The items
    // get their turn only when all of these fields are empty.
    for (const char* key : {"name", "fromName", "senderName", "toName", "title", "subject", "recipientName"}) {
        const QString value = data.field(QString::fromLatin1(key));
        if (!value.isEmpty()) {
            // Only the first line is used: "Garden Club\nEast Branch" gives "Garden Club".
            return value.section(QLatin1Char('\n'), 0, 0).trimmed();
        }
    }
    for (const TemplateLineItem& item : data.items) {
        const QString description = item.description.trimmed();
        // A description of nothing but spaces counts as empty, and the search moves on to the next
        // item.
        if (!description.isEmpty()) {
            return description;
        }
    }
    return fallback;
}

} // namespace orvel
