#pragma once
// The engine's operations, each carrying its wire name (the value's name as
// spelled). "render" and "extractImages" travel by literal name.
#include "orvel_abi/editor_mutations.h"

#include <QString>

namespace sheaf {

enum class EngineOp {
    open,
    docDispose,
    docPageFacts,
    formFields,
    extract,
    search,
    convertTo,
    convertToPdf,
    recalculateWorkbook,
    editorOpen,
    editorGetMetadata,
    editorMutate,
    editorMergeFrom,
    editorExtractPages,
    editorPageCropBox,
    editorPageMediaBox,
    editorSave,
    editorDispose,
    builderCreate,
    builderAddPage,
    builderPageOp,
    builderPageDone,
    builderSave,
    builderDispose,
};

QString wireName(EngineOp op);

// What an editorMutate request asks of an editor (its "editOp"), from the list
// the engine dispatches on.
enum class EditorMutation {
#define SHEAF_EDITOR_MUTATION(name) name,
    ORVEL_EDITOR_MUTATIONS(SHEAF_EDITOR_MUTATION)
#undef SHEAF_EDITOR_MUTATION
};

QString wireName(EditorMutation mutation);

inline const QString kRenderOp = QStringLiteral("render");
inline const QString kExtractImagesOp = QStringLiteral("extractImages");

} // namespace sheaf
