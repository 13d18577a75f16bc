#pragma once
// The engine's operations, each carrying its wire name (the value's name as
// spelled). "render" and "extractImages" travel by literal name.
#include <QString>

namespace sheaf {

enum class EngineOp {
    open,
    docDispose,
    formFields,
    extract,
    search,
    convertTo,
    convertToPdf,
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

inline const QString kRenderOp = QStringLiteral("render");
inline const QString kExtractImagesOp = QStringLiteral("extractImages");

} // namespace sheaf
