#pragma once
// The two questions of the annotate editor: a link's target and look (four
// kinds of target, checked and normalised by normaliseLinkValue; a value it
// refuses shows the kind's message and the sheet stays open) and a new
// table's size. Each answers nothing when the sheet is dismissed.
#include "services/markup/markup_objects.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvel {

struct LinkChoice {
    LinkKind kind = LinkKind::web;
    QString value;
    LinkStyle style = LinkStyle::underline;
    quint32 color = LinkMarkup::defaultColor;
};

struct TableChoice {
    int rows = 4;
    int columns = 3;
    bool header = true;
};

QCoro::Task<std::optional<LinkChoice>> askLink(QPointer<QWidget> context, int pageCount,
                                               std::shared_ptr<const LinkMarkup> initial = nullptr);
QCoro::Task<std::optional<TableChoice>> askTableSize(QPointer<QWidget> context);

} // namespace orvel
