/*
 * Operations that only fail their call with "not supported yet" and return what op_fail returns.
 */
#include "engine.h"

/* Expands to a whole function, so uses take no semicolon; an operation with further parameters is
   written out by hand. */
#define PENDING(name) \
    int name(op_call* call) { return op_fail(call, "not supported yet"); }
PENDING(op_form_fields)
PENDING(op_extract_images)
PENDING(op_editor_get_metadata)
PENDING(op_editor_save)
PENDING(op_editor_merge_from)
PENDING(op_editor_extract_pages)
PENDING(op_builder_create)
PENDING(op_builder_add_page)
PENDING(op_builder_page_op)
PENDING(op_builder_page_done)
PENDING(op_builder_save)
int op_editor_page_box(op_call* call, int crop) { (void)crop; return op_fail(call, "not supported yet"); }
