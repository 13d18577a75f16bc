/*
 * The mutations an editor accepts, each named once. An "editorMutate"
 * request carries one of these names as its "editOp" field; the bridge makes
 * its enumeration from this list and the engine its dispatch table, so the
 * two cannot drift apart. Plain C; it holds no code.
 */
#ifndef ORVEL_EDITOR_MUTATIONS_H
#define ORVEL_EDITOR_MUTATIONS_H

/* X(name): name is both the identifier and, spelled as is, the wire name. */
#define ORVEL_EDITOR_MUTATIONS(X) \
    X(reduceImages)               \
    X(convertToPdfA)              \
    X(rotatePage)                 \
    X(rotateAll)                  \
    X(deletePage)                 \
    X(selectPages)                \
    X(cropMargins)                \
    X(setFormFieldValue)          \
    X(setCheckboxFieldValue)      \
    X(scrubMetadata)              \
    X(sanitize)                   \
    X(addImageStamp)              \
    X(watermark)                  \
    X(hiddenText)                 \
    X(flattenForms)               \
    X(flattenAnnotations)         \
    X(fitPage)                    \
    X(convertToGray)

#define ORVEL_EDITOR_MUTATION_ENUMERATOR(name) ORVEL_MUTATION_##name,
enum orvel_editor_mutation {
    ORVEL_EDITOR_MUTATIONS(ORVEL_EDITOR_MUTATION_ENUMERATOR)
    ORVEL_EDITOR_MUTATION_COUNT
};
#undef ORVEL_EDITOR_MUTATION_ENUMERATOR

#endif
