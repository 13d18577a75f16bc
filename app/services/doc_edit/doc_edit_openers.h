#pragma once
// The one way the editor screens open edit sessions.
#include "services/doc_edit/flow_edit_session.h"
#include "services/sheets/sheet_edit_session.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace orvel {

class DocEditOpeners {
public:
    virtual ~DocEditOpeners() = default;
    // A flow edit session of file (FlowEditSessionImpl::open).
    virtual QCoro::Task<std::unique_ptr<FlowEditSession>> openFlow(QString file);
    // A sheet edit session of file (SheetEditSession::open: XLSX, CSV, TSV).
    virtual QCoro::Task<std::unique_ptr<SheetEditSession>> openSheet(QString file);
};

} // namespace orvel
