/*
 * Defines which fields each kind of template shows and which of them survive when a filled form is
 * saved as a template. Field keys are the link between the two halves: templateForm lists them by
 * section, keepGroup names the ones each part covers, and keepOnly filters the data by the
 * combined keys. A key added to a form is therefore lost by keepOnly until some group lists it
 * too. The lists hold keys, not text for display.
 */
#include "services/templates/template_forms.h"

namespace orvel {

namespace {

// The defaults describe the common field: one line, no hint, not numeric.
TemplateFormField formField(const char* key, int lines = 1, const char* hint = "", bool numeric = false)
{
    return TemplateFormField{QString::fromLatin1(key), lines, QString::fromLatin1(hint), numeric};
}

// Both letter kinds share these fields and the sender's, so a change here alters both forms.
QList<TemplateFormField> letterFields()
{
    return {formField("date"), formField("subject"), formField("greeting"), formField("body", 8), formField("closing"), formField("signature")};
}

QList<TemplateFormField> senderFields()
{
    return {formField("senderName"), formField("senderContact"), formField("senderAddress", 2)};
}

QStringList keyList(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names) {
        list.append(QString::fromLatin1(name));
    }
    return list;
}

} // namespace

const QList<TemplateSection>& templateForm(TemplateKind kind)
{
    // All four forms are built on the first call and then live as long as the program, so callers
    // may keep the reference. The items section has no fields because line items are stored in
    // TemplateData::items, not among the named values.
    static const QList<TemplateSection> invoice{
        {QStringLiteral("invoice"), {formField("title"), formField("number"), formField("date"), formField("dueDate")}},
        {QStringLiteral("from"), {formField("fromName"), formField("fromAddress", 2)}},
        {QStringLiteral("billTo"), {formField("toName"), formField("toAddress", 2)}},
        {QStringLiteral("items"), {}},
        {QStringLiteral("tax"), {formField("currency"), formField("taxPercent", 1, "", true), formField("notes", 3)}},
    };
    static const QList<TemplateSection> resume{
        {QStringLiteral("about"), {formField("name"), formField("title"), formField("summary", 3)}},
        {QStringLiteral("contact"), {formField("email"), formField("phone"), formField("address")}},
        {QStringLiteral("skills"), {formField("skills", 4, "lines"), formField("languages", 2, "lines")}},
        {QStringLiteral("experience"), {formField("experience", 8, "entries")}},
        {QStringLiteral("education"), {formField("education", 4, "entries")}},
    };
    static const QList<TemplateSection> coverLetter{
        {QStringLiteral("sender"), senderFields()},
        {QStringLiteral("recipient"), {formField("recipientName"), formField("recipientAddress", 2)}},
        {QStringLiteral("letter"), letterFields()},
    };
    static const QList<TemplateSection> formalLetter{
        {QStringLiteral("sender"), senderFields()},
        {QStringLiteral("recipient"), {formField("recipientName"), formField("recipientAddress", 2), formField("reference")}},
        {QStringLiteral("letter"), letterFields()},
    };
    switch (kind) {
    case TemplateKind::resume:
        return resume;
    case TemplateKind::coverLetter:
        return coverLetter;
    case TemplateKind::formalLetter:
        return formalLetter;
    // Invoice leaves the switch and shares the final return with any value outside the enum.
    case TemplateKind::invoice:
        break;
    }
    return invoice;
}

QStringList keepGroup(TemplateKind kind, TemplateKeep part)
{
    const bool formal = kind == TemplateKind::formalLetter;
    switch (part) {
    case TemplateKeep::look:
        return {};
    case TemplateKeep::details:
        switch (kind) {
        case TemplateKind::invoice:
            return keyList({"fromName", "fromAddress", "title"});
        case TemplateKind::resume:
            // This covers every field of the resume form, so keeping the details keeps the whole
            // resume; the terms and customer parts add nothing for this kind.
            return keyList({"name", "title", "summary", "email", "phone", "address", "skills", "languages", "experience",
                         "education"});
        case TemplateKind::coverLetter:
        case TemplateKind::formalLetter:
            return keyList({"senderName", "senderContact", "senderAddress"});
        }
        break;
    case TemplateKeep::terms:
        switch (kind) {
        case TemplateKind::invoice:
            return keyList({"taxPercent", "currency", "notes"});
        case TemplateKind::resume:
            return {};
        case TemplateKind::coverLetter:
        case TemplateKind::formalLetter:
            // Wording that stays the same from letter to letter counts as terms, while subject and
            // body go with the recipient under customer.
            return keyList({"greeting", "closing", "signature"});
        }
        break;
    case TemplateKeep::customer:
        switch (kind) {
        case TemplateKind::invoice:
            return keyList({"toName", "toAddress"});
        case TemplateKind::resume:
            return {};
        case TemplateKind::coverLetter:
        case TemplateKind::formalLetter:
            // Only the formal letter's form has a reference field, so only its group names one.
            return formal ? keyList({"recipientName", "recipientAddress", "reference", "subject", "body"})
                          : keyList({"recipientName", "recipientAddress", "subject", "body"});
        }
        break;
    }
    return {};
}

// No group lists the date or dueDate fields, so these are dropped whatever is kept.
TemplateData keepOnly(TemplateKind kind, const TemplateData& data, const QList<TemplateKeep>& keep)
{
    // Keys may appear twice here when keep repeats a part; that is harmless, as the list is only
    // searched.
    QStringList kept;
    for (const TemplateKeep part : keep) {
        kept += keepGroup(kind, part);
    }
    if (kind == TemplateKind::invoice) {
        // Added outside the groups, so even an empty keep preserves a filled-in invoice number.
        kept.append(QStringLiteral("number"));
    }
    TemplateData result;
    // Walking the data instead of the key list keeps the original field order and skips keys that
    // were never filled in. An invoice with fromName, toName, number and date that keeps its
    // details ends up with fromName and number.
    for (const auto& [key, value] : data.fields) {
        if (kept.contains(key) && !value.trimmed().isEmpty()) {
            result.fields.append({key, value});
        }
    }
    // Line items follow the customer, not the details: keeping only details and terms gives an
    // invoice without lines.
    if (kind == TemplateKind::invoice && keep.contains(TemplateKeep::customer)) {
        result.items = data.items;
    }
    return result;
}

const QRegularExpression& amountInputFilter()
{
    // The pattern matches one character at a time and says nothing about the whole input, so text
    // such as "1-2,,3" consists entirely of accepted characters.
    static const QRegularExpression pattern(QStringLiteral("[0-9.,\\-]"));
    return pattern;
}

} // namespace orvel
