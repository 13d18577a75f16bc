/*
 * Turns template data into drawn pages, with one layout function for invoices, one for resumes and
 * one for both letter kinds. layoutTemplate creates a PageFlow, passes it to the function for the
 * kind and returns its finished pages. Content is placed in two ways: at() and rect() draw at
 * given coordinates and the code here then moves f.y itself, while flow() and paragraphs() are
 * used for text running down the column. Vertical order therefore follows call order, and a step
 * that forgets to advance f.y makes the next one overlap it. Repeated page decoration hangs on
 * f.onNewPage.
 */
#include "services/templates/template_layouts.h"

#include "services/templates/invoice_totals.h"

#include <charconv>
#include <cmath>

namespace orvel {

namespace {

constexpr QRgb kInvoiceRule = 0xFFD5D8DD;

// Blank parts are left out so they leave no empty line: "a", "", "b" becomes two lines. Values are
// expected trimmed, as field() returns them.
QString joinFilled(const QStringList& values)
{
    QStringList filled;
    for (const QString& value : values) {
        if (!value.isEmpty()) {
            filled.append(value);
        }
    }
    return filled.join(QLatin1Char('\n'));
}

// Trimmed non-empty lines, one per line feed.
QString filledLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) {
            lines.append(line.trimmed());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void layInvoice(PageFlow& f)
{
    const QString currency = f.data.field(QStringLiteral("currency"));
    // The currency is placed before the amount with a space; without one, the bare amount is
    // shown.
    const auto money = [&currency](qint64 cents) {
        const QString amount = InvoiceTotals::format(cents);
        return currency.isEmpty() ? amount : currency + QLatin1Char(' ') + amount;
    };
    const double column = f.width;
    const double left = f.left;
    const QRgb accent = f.style.accent;

    // Title at the start, meta lines at the end.
    const double y0 = f.y;
    QString title = f.data.field(QStringLiteral("title"));
    if (title.isEmpty()) {
        title = f.label(QStringLiteral("invoice"), QStringLiteral("INVOICE"));
    }
    // The title stops 12 points before the meta block. In a column 500 wide it gets 288, and the
    // meta lines start at 300 and take the remaining 200.
    const double titleHeight = f.at(title, f.ts(26, true, accent), 0.6 * column - 12, left, y0);
    const std::pair<QString, QString> meta[] = {
        {f.label(QStringLiteral("number"), QStringLiteral("Invoice no.")), f.data.field(QStringLiteral("number"))},
        {f.label(QStringLiteral("date"), QStringLiteral("Date")), f.data.field(QStringLiteral("date"))},
        {f.label(QStringLiteral("due"), QStringLiteral("Due date")), f.data.field(QStringLiteral("dueDate"))},
    };
    double metaY = y0 + 2;
    // Starting at y0 means that with no meta lines the title alone decides the header's height.
    double metaBottom = y0;
    const double metaWidth = 0.4 * column;
    for (const auto& [name, value] : meta) {
        if (value.isEmpty()) {
            continue;
        }
        const double h = f.at(name + QStringLiteral(": ") + value, f.ts(9.5, false, PageFlow::greyColor), metaWidth,
                              left + column - metaWidth, metaY, FlowAlign::end);
        metaBottom = metaY + h;
        metaY = metaBottom + 1;
    }
    // Whichever side is taller sets the position of the rule. The 16 added after drawing it
    // includes its own 2 points, leaving 14 clear.
    f.y = std::max(y0 + titleHeight, metaBottom) + 10;
    f.rect(accent, left, f.y, column, 2);
    f.y += 16;

    // The parties side by side.
    const double partyWidth = (column - 24) / 2;
    // Both parties start from this fixed position. f.y does not move until both are drawn,
    // otherwise the second would begin below the first.
    const double partiesTop = f.y;
    double tallest = 0;
    const auto party = [&](double x, const QString& heading, const QString& name, const QString& address) {
        double at = partiesTop;
        at += f.at(heading, f.ts(8, true, accent), partyWidth, x, at);
        at += 3;
        at += f.at(name, f.ts(11, true), partyWidth, x, at);
        at += f.at(address, f.ts(9.5, false, PageFlow::greyColor), partyWidth, x, at);
        // The taller party decides where the table starts, so a long address on either side pushes
        // it down.
        tallest = std::max(tallest, at - partiesTop);
    };
    party(left, f.label(QStringLiteral("from"), QStringLiteral("FROM")), f.data.field(QStringLiteral("fromName")),
          f.data.field(QStringLiteral("fromAddress")));
    party(left + partyWidth + 24, f.label(QStringLiteral("billTo"), QStringLiteral("BILL TO")),
          f.data.field(QStringLiteral("toName")), f.data.field(QStringLiteral("toAddress")));
    f.y = partiesTop + tallest + 20;

    // The item table, its header repeated on every page it continues on.
    const double description = column - 220;
    // The last 220 points are split into 50 for quantity, 80 for price and 90 for the amount. Each
    // text is 6 narrower than its column (44, 74, 84), so end-aligned figures keep a gap to the
    // next column and to the table's edge. Header and rows share these positions and must change
    // together.
    const double qtyX = left + description;
    const double priceX = qtyX + 50;
    const double amountX = priceX + 80;
    // Everything but f is captured by value, because a copy of this lambda is stored in
    // f.onNewPage.
    const auto header = [&f, left, column, description, qtyX, priceX, amountX, accent] {
        // One line of 9-point text at the chosen size, plus 6 points above and below: 9 x 1.35 +
        // 12 = 24.15 at medium.
        const double band = (9 * templateSizeScale(f.style.sizeStep)) * 1.35 + 12;
        f.rect(accent, left, f.y, column, band);
        const FlowTextStyle style = f.ts(9, true, f.onAccent());
        const double textY = f.y + 6;
        f.at(f.label(QStringLiteral("description"), QStringLiteral("Description")), style, description - 12, left + 6,
             textY);
        f.at(f.label(QStringLiteral("qty"), QStringLiteral("Qty")), style, 44, qtyX, textY, FlowAlign::end);
        f.at(f.label(QStringLiteral("unitPrice"), QStringLiteral("Unit price")), style, 74, priceX, textY,
             FlowAlign::end);
        f.at(f.label(QStringLiteral("amount"), QStringLiteral("Amount")), style, 84, amountX, textY, FlowAlign::end);
        f.y += band;
    };
    // The first header is drawn directly, since the hook set next serves only later pages.
    header();
    // An existing hook is kept and runs before the header, and is put back once the last row is
    // done.
    const std::function<void()> previous = f.onNewPage;
    f.onNewPage = [previous, header] {
        if (previous) {
            previous();
        }
        header();
    };
    const FlowTextStyle rowStyle = f.ts(9.5);
    for (qsizetype i = 0; i < f.data.items.size(); ++i) {
        const TemplateLineItem& item = f.data.items.at(i);
        const QString text = item.description.trimmed();
        const double textHeight = text.isEmpty() ? 0 : f.measure(text, rowStyle, description - 12);
        // A row is at least one line high even without a description, so its figures still fit: a
        // font size of 9.5 gives 9.5 x 1.35 + 12 = 24.825.
        const double row = std::max(textHeight, rowStyle.fontSize * 1.35) + 12;
        // The row moves as a whole to the next page if it would cross the bottom. The second test
        // avoids a break when nothing has been placed on this page yet. The break is tried once,
        // so a row taller than a page is drawn anyway.
        if (f.y + row > f.bottom() && f.y > f.top) {
            f.newPage();
        }
        // The tint goes down before the text, which it would otherwise cover. Counting by item
        // index lets the stripes continue across pages instead of starting over.
        if (i % 2 == 1) {
            f.rect(f.tint(), left, f.y, column, row);
        }
        const double textY = f.y + 6;
        f.at(text, rowStyle, description - 12, left + 6, textY);
        f.at(templateNumberText(item.qty), rowStyle, 44, qtyX, textY, FlowAlign::end);
        // Price and amount are rounded separately, the amount from the unrounded price. Three
        // units at 0.334 show a price of 33 cents and an amount of 100, not 99.
        const qint64 priceCents = qint64(std::round(finiteOr(item.unitPrice, 0) * 100));
        f.at(InvoiceTotals::format(priceCents), rowStyle, 74, priceX, textY, FlowAlign::end);
        f.at(InvoiceTotals::format(item.amountCents()), rowStyle, 84, amountX, textY, FlowAlign::end);
        f.y += row;
        // f.y has already moved past the row, so the line lies within the row's last half point,
        // over any tint.
        f.rect(kInvoiceRule, left, f.y - 0.5, column, 0.5);
    }
    // This has to come before the totals, or a page break there would draw the table header again
    // above them.
    f.onNewPage = previous;

    // Totals at the end of the column.
    const double taxPercent = parseAmount(f.data.field(QStringLiteral("taxPercent")), 0, 1000);
    const InvoiceTotals totals = InvoiceTotals::of(f.data.items, taxPercent);
    // The box is 210 wide and flush with the column's end, half for names and half for values. The
    // values end 6 points before its edge.
    const double boxX = left + column - 210;
    f.ensure(80);
    f.y += 10;
    const auto totalsRow = [&](const QString& name, const QString& value) {
        const FlowTextStyle style = f.ts(10);
        f.at(name, style, 105, boxX, f.y + 3);
        f.at(value, style, 99, boxX + 105, f.y + 3, FlowAlign::end);
        f.y += style.fontSize * 1.35 + 6;
    };
    totalsRow(f.label(QStringLiteral("subtotal"), QStringLiteral("Subtotal")), money(totals.subtotal));
    // A positive rate is shown even if the tax rounds to zero cents; the row is left out only when
    // the tax is zero and the rate is not above zero.
    if (taxPercent > 0 || totals.tax != 0) {
        totalsRow(f.label(QStringLiteral("tax"), QStringLiteral("Tax")) + QStringLiteral(" (") +
                      templateNumberText(taxPercent) + QStringLiteral("%)"),
                  money(totals.tax));
    }
    f.y += 3;
    const FlowTextStyle totalStyle = f.ts(12, true, f.onAccent());
    const double band = totalStyle.fontSize * 1.35 + 12;
    f.rect(accent, boxX, f.y, 210, band);
    f.at(f.label(QStringLiteral("total"), QStringLiteral("Total")), totalStyle, 105, boxX + 6, f.y + 6);
    f.at(money(totals.total()), totalStyle, 99, boxX + 105, f.y + 6, FlowAlign::end);
    f.y += band + 22;

    const QString notes = f.data.field(QStringLiteral("notes"));
    if (!notes.isEmpty()) {
        // Space is requested before the heading so that it does not end up alone at the foot of a
        // page.
        f.ensure(50);
        f.flow(f.label(QStringLiteral("notes"), QStringLiteral("NOTES")), f.ts(8, true, accent), FlowOptions::withGap(3));
        f.paragraphs(notes, f.ts(9.5, false, PageFlow::greyColor));
    }
}

void layResume(PageFlow& f)
{
    const QRgb accent = f.style.accent;
    // The tinted strip spans the full page height and must be drawn before the side text that lies
    // on it. As the new-page hook it repeats on later pages, without that text.
    const auto strip = [&f] { f.rect(f.tint(), 0, 0, 212, f.ph); };
    strip();
    f.onNewPage = strip;

    // The side column, first page only; a section that does not fit whole is
    // left out.
    const QString contact = joinFilled({f.data.field(QStringLiteral("email")), f.data.field(QStringLiteral("phone")),
                                        f.data.field(QStringLiteral("address"))});
    const std::pair<QString, QString> sections[] = {
        {f.label(QStringLiteral("contact"), QStringLiteral("CONTACT")), contact},
        {f.label(QStringLiteral("skills"), QStringLiteral("SKILLS")), filledLines(f.data.field(QStringLiteral("skills")))},
        {f.label(QStringLiteral("languages"), QStringLiteral("LANGUAGES")),
         filledLines(f.data.field(QStringLiteral("languages")))},
    };
    // The side column keeps its own vertical position and leaves f.y alone, so the main column
    // does not depend on how much is written here.
    double side = 46;
    const FlowTextStyle headingStyle = f.ts(8.5, true, accent);
    const FlowTextStyle bodyStyle = f.ts(9.5);
    for (const auto& [heading, body] : sections) {
        if (body.isEmpty()) {
            continue;
        }
        // Measuring uses the same width as drawing. Text runs from 27.6 to 202, which stays 10
        // points inside the strip's edge at 212.
        const double headingHeight = f.measure(heading, headingStyle, 174.4);
        const double bodyHeight = f.measure(body, bodyStyle, 174.4);
        // Skipping with continue instead of stopping gives a shorter section further down the list
        // a chance to fit.
        if (side + headingHeight + bodyHeight > f.bottom()) {
            continue;
        }
        f.at(heading, headingStyle, 174.4, 27.6, side);
        f.at(body, bodyStyle, 174.4, 27.6, side + headingHeight + 4);
        side += headingHeight + 4 + bodyHeight + 16;
    }

    // From here on the flow is confined to the main column, 22 points right of the strip and 46
    // from the page edge: on A4 it is 595.28 - 234 - 46 = 315.28 wide. This must precede the first
    // flow() call.
    f.left = 234;
    f.width = f.pw - 234 - 46;
    f.top = 46;
    f.flow(f.data.field(QStringLiteral("name")), f.ts(26, true, PageFlow::textColor, 1.15), FlowOptions::withGap(2));
    f.flow(f.data.field(QStringLiteral("title")), f.ts(13, false, accent), FlowOptions::withGap(10));
    const QString summary = f.data.field(QStringLiteral("summary"));
    if (!summary.isEmpty()) {
        f.paragraphs(summary, f.ts(10, false, PageFlow::greyColor));
        f.y += 8;
    }
    const std::pair<QString, QString> blocks[] = {
        {f.label(QStringLiteral("experience"), QStringLiteral("EXPERIENCE")), QStringLiteral("experience")},
        {f.label(QStringLiteral("education"), QStringLiteral("EDUCATION")), QStringLiteral("education")},
    };
    for (const auto& [heading, key] : blocks) {
        const QList<QStringList> entries = templateEntries(f.data.field(key));
        if (entries.isEmpty()) {
            continue;
        }
        // Asks for room for more than the heading and its rule, so they are not parted from the
        // first entry.
        f.ensure(60);
        f.flow(heading, f.ts(10, true, accent), FlowOptions::withGap(3));
        f.rect(accent, f.left, f.y, f.width, 1.2);
        f.y += 8;
        for (const QStringList& entry : entries) {
            // An entry needs 46 points left to start on this page. Only its beginning is
            // considered, not its full height, so a long one can start near the bottom.
            if (f.y + 46 > f.bottom() && f.y > f.top) {
                f.newPage();
            }
            // templateEntries returns no empty entries, so the first line always exists. It is set
            // bold, the second grey, and the rest as plain text.
            f.flow(entry.at(0), f.ts(11, true), FlowOptions::withGap(1));
            if (entry.size() > 1) {
                f.flow(entry.at(1), f.ts(9.5, false, PageFlow::greyColor), FlowOptions::withGap(3));
            }
            for (qsizetype i = 2; i < entry.size(); ++i) {
                f.flow(entry.at(i), f.ts(9.5), FlowOptions::withGap(2));
            }
            f.y += 8;
        }
    }
}

void layLetter(PageFlow& f, bool formal)
{
    const QRgb accent = f.style.accent;
    const QString senderName = f.data.field(QStringLiteral("senderName"));
    if (formal) {
        // Joining and splitting again breaks a multi-line address into single lines that can be
        // styled one by one. The first filled line is bold: normally the name, but the first
        // address line when the name is blank.
        const QStringList lines = joinFilled({senderName, f.data.field(QStringLiteral("senderAddress")),
                                              f.data.field(QStringLiteral("senderContact"))})
                                      .split(QLatin1Char('\n'));
        double at = f.y;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const FlowTextStyle style = i == 0 ? f.ts(11, true) : f.ts(9.5, false, PageFlow::greyColor);
            // The sender block occupies the right half of the column and is aligned to its end.
            at += f.at(lines.at(i), style, f.width / 2, f.left + f.width / 2, at, FlowAlign::end);
        }
        f.y = std::max(f.y, at) + 28;
    } else {
        f.flow(senderName, f.ts(22, true, accent, 1.2), FlowOptions::withGap(2));
        f.paragraphs(joinFilled({f.data.field(QStringLiteral("senderContact")),
                                 f.data.field(QStringLiteral("senderAddress"))}),
                     f.ts(9.5, false, PageFlow::greyColor), 1);
        // The rule sits 6 points below the sender and is 2 thick; text resumes 26 below its top,
        // leaving 24 clear.
        const double rule = f.y + 6;
        f.rect(accent, f.left, rule, f.width, 2);
        f.y = rule + 26;
    }

    f.flow(f.data.field(QStringLiteral("date")), f.ts(10, false, PageFlow::greyColor), FlowOptions::withGap(16));
    f.paragraphs(joinFilled({f.data.field(QStringLiteral("recipientName")),
                             f.data.field(QStringLiteral("recipientAddress"))}),
                 f.ts(10.5), 1);
    const QString reference = f.data.field(QStringLiteral("reference"));
    // Tested by content and not by the formal flag, so a cover letter whose data holds a reference
    // prints it as well.
    if (!reference.isEmpty()) {
        f.y += 8;
        f.flow(f.label(QStringLiteral("reference"), QStringLiteral("Ref")) + QStringLiteral(": ") + reference,
               f.ts(10, false, PageFlow::greyColor));
    }
    f.y += 16;

    f.flow(f.data.field(QStringLiteral("subject")), f.ts(11.5, true), FlowOptions::withGap(12));
    f.flow(f.data.field(QStringLiteral("greeting")), f.ts(10.5), FlowOptions::withGap(8));
    f.paragraphs(f.data.field(QStringLiteral("body")), f.ts(10.5, false, PageFlow::textColor, 1.5), 7);

    f.y += 12;
    // The closing, the 34-point gap after it and the name belong together, so room is requested
    // before the first of them is placed.
    f.ensure(80);
    f.flow(f.data.field(QStringLiteral("closing")), f.ts(10.5), FlowOptions::withGap(34));
    const QString signature = f.data.field(QStringLiteral("signature"));
    // Without a signature of its own the letter is signed with the sender's name.
    f.flow(signature.isEmpty() ? senderName : signature, f.ts(10.5, true));
}

} // namespace

// Blank lines separate entries, and several in a row count as one separator: the lines A, B,
// blank, blank, C give [A, B] and [C]. Text without content gives no entries, which makes
// layResume drop the whole block.
QList<QStringList> templateEntries(const QString& text)
{
    QList<QStringList> entries;
    QStringList current;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            if (!current.isEmpty()) {
                entries.append(current);
                current.clear();
            }
        } else {
            current.append(line);
        }
    }
    // The last entry usually has no blank line after it and would be lost without this.
    if (!current.isEmpty()) {
        entries.append(current);
    }
    return entries;
}

QString templateNumberText(double value)
{
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    char buffer[64];
    // Whole numbers are forced into fixed notation, because the shortest form would write 100000
    // as 1e+05. Others use the shortest text that reads back exactly, such as 2.5. Neither depends
    // on the locale, so the decimal separator is always a point.
    const bool whole = value == std::trunc(value);
    const auto result = whole ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QList<TemplatePageDrawing> layoutTemplate(TemplateKind kind, const TemplateData& data, const TemplateStyle& style)
{
    PageFlow flow(data, style);
    // finish() is inside the try as well, so an exception from laying out or from finishing
    // discards the flow first and then reaches the caller unchanged.
    try {
        switch (kind) {
        case TemplateKind::invoice:
            layInvoice(flow);
            break;
        case TemplateKind::resume:
            layResume(flow);
            break;
        case TemplateKind::coverLetter:
            layLetter(flow, false);
            break;
        case TemplateKind::formalLetter:
            layLetter(flow, true);
            break;
        }
        return flow.finish();
    } catch (...) {
        flow.discard();
        throw;
    }
}

} // namespace orvel
