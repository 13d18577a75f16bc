#pragma once
// The requests of the page-view PDF tools that write a new PDF from the pages
// on screen (rotate, organize, fill form): plain values built once when a run
// is submitted, from what the screen shows then, and handed to the runners
// (page_view_runners.h), which know no window. Each holds its input, the
// passwords the user gave for it and the run's choices; the output is named
// after the input with the tool's suffix by the PDF service. A rule of the run
// (which turns change a page, what an organize writes, which form values are
// written) lives in its request, and the screen reads it there.
#include "services/pdf/single_pdf_requests.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <utility>

namespace orvel {

// A clockwise turn brought into 0..359 degrees.
inline int quarterTurnOf(int degrees)
{
    return ((degrees % 360) + 360) % 360;
}

// What a page-view tool's run made: the new PDF.
struct PagesToolResult {
    QString file;
};

// A new PDF with every page of input, or the chosen ones, turned clockwise.
struct RotatePdfRequest {
    QString input;
    InputPasswords passwords;
    // Clockwise, as saved: 90 (right), 180 (upside down) or 270 (left).
    int degrees = 90;
    // The 0-based pages to turn, in any order; none: every page.
    QList<int> pages;

    // The turns a run takes: a quarter turn that changes the page. Anything
    // else (0, 360, 45, -90) is refused.
    static bool isTurn(int degrees) { return degrees == 90 || degrees == 180 || degrees == 270; }
    bool everyPage() const { return pages.isEmpty(); }
    // The pages the service turns, in page order and each once; none for every page.
    std::optional<QList<int>> pagesToTurn() const
    {
        if (pages.isEmpty()) {
            return std::nullopt;
        }
        QList<int> sorted = QSet<int>(pages.cbegin(), pages.cend()).values();
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

// One row of an organize run: which page of the input it shows, its clockwise
// turn, and whether it is selected.
struct OrganizedPage {
    int source = 0;
    int rotation = 0;
    bool selected = false;
};

// A new PDF of the rows in their order, each turned as asked; or, for
// "Extract selected", of the selected rows only. A page may come more than
// once. A run that would write no page is refused: a PDF needs one.
struct OrganizePdfRequest {
    QString input;
    InputPasswords passwords;
    QList<OrganizedPage> pages;
    bool selectedOnly = false;

    // The rows written, in order.
    QList<OrganizedPage> written() const
    {
        QList<OrganizedPage> out;
        for (const OrganizedPage& page : pages) {
            if (!selectedOnly || page.selected) {
                out.append(page);
            }
        }
        return out;
    }
    // The source pages in the new file's order.
    QList<int> order() const
    {
        QList<int> out;
        for (const OrganizedPage& page : written()) {
            out.append(page.source);
        }
        return out;
    }
    // Position in the new file -> clockwise turn, only for the rows whose turn
    // changes the page (a whole turn is none).
    QMap<int, int> turns() const
    {
        QMap<int, int> out;
        const QList<OrganizedPage> rows = written();
        for (int i = 0; i < rows.size(); ++i) {
            if (const int turn = quarterTurnOf(rows.at(i).rotation); turn != 0) {
                out.insert(i, turn);
            }
        }
        return out;
    }
    bool writesNothing() const { return written().isEmpty(); }
    // The output's suffix: the selected rows are a "selection", every row is "organized".
    QString suffix() const { return selectedOnly ? QStringLiteral("selection") : QStringLiteral("organized"); }
};

// A new PDF with the form values the user changed written into input's
// fields, flattened when asked. Only a value that differs from the one the
// form was opened with is written; the rest keep what the file holds.
struct FillFormRequest {
    QString input;
    InputPasswords passwords;
    // Field name -> new value, each name once, in the order given: a QString
    // for a text, choice or list field, a bool for a check box or radio button.
    QList<std::pair<QString, QVariant>> values;
    bool flatten = false;

    // Writes text into the field name when it differs from loaded.
    void setText(const QString& name, const QString& text, const QString& loaded)
    {
        if (text != loaded) {
            put(name, text);
        }
    }
    // Ticks or clears the field name when that differs from loaded.
    void setChecked(const QString& name, bool checked, bool loaded)
    {
        if (checked != loaded) {
            put(name, checked);
        }
    }
    // A run with no value to write and nothing to flatten is refused.
    bool writesNothing() const { return values.isEmpty() && !flatten; }

private:
    // A name given again keeps its first value: one field, one value.
    void put(const QString& name, QVariant value)
    {
        const bool given =
            std::any_of(values.cbegin(), values.cend(),
                        [&name](const std::pair<QString, QVariant>& entry) { return entry.first == name; });
        if (!given) {
            values.append({name, std::move(value)});
        }
    }
};

} // namespace orvel
