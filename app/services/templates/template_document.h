#pragma once
// The data of a filled-in template: its kind, field values, invoice lines and
// look, with their JSON form. Values are immutable and edited by copies
// (withX). Reading JSON never fails: each member is checked for its type and
// clamped to its range or replaced by its default, so a damaged or foreign
// document still opens with everything that could be read.
#include "services/markup/ordered_json.h"

#include <QList>
#include <QColor>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace orvel {

enum class TemplateKind { invoice, resume, coverLetter, formalLetter };
enum class TemplateSizeStep { small, medium, large };
enum class TemplatePaper { a4, usLetter };
enum class FontScript { latin, arabic, devanagari };
inline size_t qHash(FontScript script, size_t seed = 0) noexcept { return ::qHash(int(script), seed); }

QString toString(TemplateKind kind);
QString toString(TemplateSizeStep step);
QString toString(TemplatePaper paper);
// Unknown or missing names fall back to invoice, medium and a4.
TemplateKind templateKindFromString(const QString& name);
TemplateSizeStep templateSizeStepFromString(const QString& name);
TemplatePaper templatePaperFromString(const QString& name);

// 0.9, 1.0 or 1.12.
double templateSizeScale(TemplateSizeStep step);
// Points: A4 595.28 x 841.89, US Letter 612 x 792.
double templatePaperWidth(TemplatePaper paper);
double templatePaperHeight(TemplatePaper paper);

struct TemplateFont {
    QString family; // the family the text styles ask for
    QString label;
};

// BricolageGrotesque and JetBrainsMono, in that order.
const QList<TemplateFont>& templateFonts();
std::optional<TemplateFont> templateFontByFamily(const QString& family);

// The scripts text uses (Greek and Cyrillic count as Latin; Arabic digits
// and punctuation count for nothing).
QSet<FontScript> scriptsOf(const QString& text);

// A finite value clamped to plus or minus limit; fallback for none, NaN or
// an infinity.
double finiteOr(std::optional<double> value, double fallback, double limit = 10'000'000);

struct TemplateStyle {
    static constexpr QRgb defaultAccent = 0xFF1F5FBF;

    QString fontFamily = QStringLiteral("BricolageGrotesque");
    TemplateSizeStep sizeStep = TemplateSizeStep::medium;
    QRgb accent = defaultAccent;
    TemplatePaper paper = TemplatePaper::a4;

    TemplateStyle withFontFamily(QString family) const;
    TemplateStyle withSizeStep(TemplateSizeStep step) const;
    TemplateStyle withAccent(QRgb colour) const;
    TemplateStyle withPaper(TemplatePaper value) const;

    OrderedJson toJson() const;
    static TemplateStyle fromJson(const OrderedJson& json);
    bool operator==(const TemplateStyle&) const = default;
};

struct TemplateLineItem {
    QString description;
    double qty = 1;
    double unitPrice = 0;

    // qty x unit price in cents, rounded half away from zero; both read
    // through finiteOr, so at most 10^16 either way.
    qint64 amountCents() const;

    OrderedJson toJson() const;
    static TemplateLineItem fromJson(const OrderedJson& json);
    bool operator==(const TemplateLineItem&) const = default;
};

// Field values in insertion order; a key is there at most once.
using TemplateFields = QList<std::pair<QString, QString>>;

struct TemplateData {
    TemplateFields fields;
    QList<TemplateLineItem> items;

    // The value trimmed, "" when missing.
    QString field(const QString& key) const;
    // The stored value untrimmed, none when missing.
    std::optional<QString> rawField(const QString& key) const;
    // A copy with key set to value: in place when present, else appended.
    TemplateData withField(const QString& key, const QString& value) const;
    TemplateData withItems(QList<TemplateLineItem> lines) const;

    OrderedJson toJson() const;
    static TemplateData fromJson(const OrderedJson& json);
    bool operator==(const TemplateData&) const = default;
};

struct TemplateDocument {
    QString name;
    TemplateKind kind = TemplateKind::invoice;
    TemplateData data;
    TemplateStyle style;

    TemplateDocument withName(QString value) const;
    TemplateDocument withData(TemplateData value) const;
    TemplateDocument withStyle(TemplateStyle value) const;

    OrderedJson toJson() const;
    static TemplateDocument fromJson(const OrderedJson& json);
    bool operator==(const TemplateDocument&) const = default;
};

} // namespace orvel
