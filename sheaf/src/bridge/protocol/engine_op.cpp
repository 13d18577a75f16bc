/*
 * Turns the two operation enums into the texts sent to the engine. EngineOp is spelled out case by
 * case, while the cases for EditorMutation are generated from the shared mutation list. Both
 * functions give a null string for a number outside their enum.
 */
#include "bridge/protocol/engine_op.h"

namespace sheaf {

QString wireName(EngineOp op)
{
    // There is no default label, so a compiler that checks switches over enums can report an
    // operation that has no case here.
    switch (op) {
    case EngineOp::open:
        return QStringLiteral("open");
    case EngineOp::docDispose:
        return QStringLiteral("docDispose");
    case EngineOp::docPageFacts:
        return QStringLiteral("docPageFacts");
    case EngineOp::formFields:
        return QStringLiteral("formFields");
    case EngineOp::extract:
        return QStringLiteral("extract");
    case EngineOp::search:
        return QStringLiteral("search");
    case EngineOp::convertTo:
        return QStringLiteral("convertTo");
    case EngineOp::convertToPdf:
        return QStringLiteral("convertToPdf");
    case EngineOp::recalculateWorkbook:
        return QStringLiteral("recalculateWorkbook");
    case EngineOp::editorOpen:
        return QStringLiteral("editorOpen");
    case EngineOp::editorGetMetadata:
        return QStringLiteral("editorGetMetadata");
    case EngineOp::editorMutate:
        return QStringLiteral("editorMutate");
    case EngineOp::editorMergeFrom:
        return QStringLiteral("editorMergeFrom");
    case EngineOp::editorExtractPages:
        return QStringLiteral("editorExtractPages");
    case EngineOp::editorPageCropBox:
        return QStringLiteral("editorPageCropBox");
    case EngineOp::editorPageMediaBox:
        return QStringLiteral("editorPageMediaBox");
    case EngineOp::editorSave:
        return QStringLiteral("editorSave");
    case EngineOp::editorDispose:
        return QStringLiteral("editorDispose");
    case EngineOp::builderCreate:
        return QStringLiteral("builderCreate");
    case EngineOp::builderAddPage:
        return QStringLiteral("builderAddPage");
    case EngineOp::builderPageOp:
        return QStringLiteral("builderPageOp");
    case EngineOp::builderPageDone:
        return QStringLiteral("builderPageDone");
    case EngineOp::builderSave:
        return QStringLiteral("builderSave");
    case EngineOp::builderDispose:
        return QStringLiteral("builderDispose");
    }
    // Reached only by a value cast from a number that names no enumerator.
    return {};
}

QString wireName(EditorMutation mutation)
{
    switch (mutation) {
// The # operator turns the entry itself into text, so renaming an entry in the list also renames
// it on the wire.
#define SHEAF_EDITOR_MUTATION(name) \
    case EditorMutation::name:      \
        return QStringLiteral(#name);
        // The enum in the header expands the same list, so a new entry gets its value and its case
        // together.
        ORVEL_EDITOR_MUTATIONS(SHEAF_EDITOR_MUTATION)
#undef SHEAF_EDITOR_MUTATION
    }
    return {};
}

} // namespace sheaf
