// Metadata scrubbing and sanitising: what goes is looked for in the saved
// bytes (saved without compression) and in the objects read back, and what
// stays (pages, text, links) is still there.
#include <gtest/gtest.h>

#include "edit_session.h"
#include "support/pdf_file.h"

using namespace engine_test;

namespace {

// Every kind of script, embedded file and metadata in one document.
QByteArray riskyPdf()
{
    // The list position gives each body its object number, which the references rely on: the
    // catalog is 1, the page 3, the embedded file 8, the URI link 14. A body put in the middle
    // shifts all those after it. The file specification, object 7, is reached by three routes (the
    // name tree, /AF and the attachment annotation 9), so removing it means cutting all three.
    return orvel::testing::pdfFromObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /PieceInfo << /App << /Private (PIECEDATA) >> >>"
            " /OpenAction << /S /JavaScript /JS (app.alert\\('open'\\)) >>"
            " /Names << /JavaScript << /Names [(doc) << /S /JavaScript /JS 6 0 R >>] >>"
            " /EmbeddedFiles << /Names [(secret.txt) 7 0 R] >> >>"
            " /AF [7 0 R] /AcroForm << /Fields [10 0 R] >> >>",
            "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Metadata 12 0 R"
            " /Resources << /Font << /F1 13 0 R >> >>"
            " /AA << /O << /S /JavaScript /JS (app.alert\\('page'\\)) >> >> /Annots [9 0 R 10 0 R 11 0 R 14 0 R] >>",
            streamObject("", "BT /F1 12 Tf 72 700 Td (visible text) Tj ET"),
            streamObject("/Type /Metadata /Subtype /XML", "<x:xmpmeta>XMPDATA</x:xmpmeta>"),
            streamObject("", "app.alert('named script');"),
            "<< /Type /Filespec /F (secret.txt) /UF (secret.txt) /EF << /F 8 0 R >> >>",
            streamObject("/Type /EmbeddedFile", "SECRETFILE contents"),
            "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 7 0 R /Contents (attached) /P 3 0 R >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (field) /V (kept) /Rect [50 600 250 620] /P 3 0 R"
            " /AA << /K << /S /JavaScript /JS (event.value='keystroke') >> >>"
            " /A << /S /Launch /F (calc.exe) >> >>",
            "<< /Type /Annot /Subtype /Link /Rect [50 500 150 520] /A << /S /JavaScript /JS (app.launchURL\\('x'\\))"
            " /Next << /S /SubmitForm /F (http://127.0.0.1/) >> >> >>",
            streamObject("/Type /Metadata /Subtype /XML", "PAGEXMP"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Annot /Subtype /Link /Rect [50 400 150 420] /A << /S /URI /URI (https://kept.example/) >> >>",
        },
        " /Info << /Title (INFOTITLE) /Author (INFOAUTHOR) >>");
}

// Gives the saved bytes in a form that a plain substring search can read. Uncompressed streams
// keep their text as written, and with no garbage collection an object that lost its last
// reference is still written out, so a step that merely unlinks something is caught.
QByteArray saveUncompressed(EditSession& editor)
{
    Sink sink;
    Request r("editorSave");
    r.i("handleId", editor.handle()).i("saveMode", 0).b("compress", false).b("garbageCollect", false)
        .i("encryptMode", 0);
    return editor.saveTo(r);
}

// Each marker stops before any parenthesis, because the document escapes those inside its strings:
// "app.alert" is found where "app.alert(" would not be. Between them they cover the open action,
// the page action, the named script, the widget's keystroke and launch actions, and the link's
// script with the form submission chained behind it.
const char* const kScripts[] = { "app.alert", "named script", "keystroke", "launchURL", "calc.exe", "127.0.0.1" };
// The first is the content of the embedded stream, the second its name, which stands both in the
// file specification and as a key of the name tree.
const char* const kFiles[] = { "SECRETFILE", "secret.txt" };
// One marker for each place: the catalog's XMP, the page's XMP, two entries of the Info dictionary
// and the private data under /PieceInfo.
const char* const kMetadata[] = { "XMPDATA", "PAGEXMP", "INFOTITLE", "INFOAUTHOR", "PIECEDATA" };

} // namespace

TEST(EditClean, SanitizeRemovesScriptsFilesAndMetadata)
{
    QByteArray original = riskyPdf();
    // Shows that the markers can be found in the input at all; otherwise the searches for their
    // absence below would pass without proving anything.
    for (const char* s : kScripts) ASSERT_TRUE(original.contains(s)) << s;
    EditSession editor(original);
    // A step answers with its error text, so an empty answer means that it was carried out.
    ASSERT_EQ(editor.run(editor.step("sanitize").b("metadata", true).b("javascript", true).b("embeddedFiles", true)),
        "");
    // Without collection, so nothing can hide in objects left unreferenced.
    QByteArray bytes = saveUncompressed(editor);
    for (const char* s : kScripts) EXPECT_FALSE(bytes.contains(s)) << s;
    for (const char* s : kFiles) EXPECT_FALSE(bytes.contains(s)) << s;
    for (const char* s : kMetadata) EXPECT_FALSE(bytes.contains(s)) << s;
    EXPECT_TRUE(bytes.contains("visible text"));
    // An ordinary web link is an action too, but no script, so it has to survive the removal of
    // the others.
    EXPECT_TRUE(bytes.contains("kept.example"));

    // A second save is parsed and checked by structure, which also catches a key that stays behind
    // with its content emptied.
    inspectPdf(editor.save(), [](fz_context* ctx, pdf_document* doc) {
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        EXPECT_FALSE(pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info)));
        EXPECT_FALSE(pdf_dict_get(ctx, root, PDF_NAME(Metadata)));
        EXPECT_FALSE(pdf_dict_gets(ctx, root, "OpenAction"));
        EXPECT_FALSE(pdf_dict_gets(ctx, root, "AF"));
        // The path lookup gives null when any part of it is missing, so this holds whether the
        // whole /Names dictionary went or just this entry.
        EXPECT_FALSE(pdf_dict_getp(ctx, root, "Names/JavaScript"));
        EXPECT_FALSE(pdf_dict_getp(ctx, root, "Names/EmbeddedFiles"));
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, 0);
        EXPECT_FALSE(pdf_dict_get(ctx, page, PDF_NAME(AA)));
        EXPECT_FALSE(pdf_dict_get(ctx, page, PDF_NAME(Metadata)));
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        // The page listed objects 9, 10, 11 and 14 and loses only 9. The link whose action was a
        // script stays as an annotation without it, so three remain. The count is asserted because
        // the loop below indexes by it.
        ASSERT_EQ(pdf_array_len(ctx, annots), 3); // the attachment is gone
        for (int i = 0; i < 3; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            EXPECT_FALSE(pdf_name_eq(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype)), PDF_NAME(FileAttachment)));
            EXPECT_FALSE(pdf_dict_get(ctx, annot, PDF_NAME(AA)));
            pdf_obj* action = pdf_dict_get(ctx, annot, PDF_NAME(A));
            // The widget and the former script link may have no action left; where there is one,
            // it has to be the URI kind.
            if (action) {
                EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, action, PDF_NAME(S))), "URI");
            }
        }
        // Goes through the objects by number instead of from the catalog, so that it also meets
        // those nothing refers to. Number 0 is the head of the free list, hence the start at 1.
        // The lookups give null for an object that is no dictionary, and they see only an object's
        // own keys: actions nested directly inside another object are left to the byte search
        // above.
        for (int num = 1; num < pdf_xref_len(ctx, doc); ++num) {
            pdf_obj* obj = pdf_load_object(ctx, doc, num);
            EXPECT_FALSE(pdf_dict_get(ctx, obj, PDF_NAME(JS))) << num;
            EXPECT_FALSE(pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(S)), PDF_NAME(JavaScript))) << num;
            // Loading returns a reference that the caller owns, unlike the dictionary lookups,
            // whose results are borrowed and must not be dropped.
            pdf_drop_obj(ctx, obj);
        }
    });
}

TEST(EditClean, ScrubRemovesOnlyMetadata)
{
    EditSession editor(riskyPdf());
    ASSERT_EQ(editor.run(editor.step("scrubMetadata")), "");
    QByteArray bytes = saveUncompressed(editor);
    for (const char* s : kMetadata) EXPECT_FALSE(bytes.contains(s)) << s;
    // The same markers that sanitising must remove have to be present here, which sets the two
    // steps apart.
    EXPECT_TRUE(bytes.contains("app.alert"));
    EXPECT_TRUE(bytes.contains("SECRETFILE"));
    QByteArray saved = editor.save();
    inspectPdf(saved, [](fz_context* ctx, pdf_document* doc) {
        EXPECT_FALSE(pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info)));
        EXPECT_FALSE(pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Metadata)));
    });
}

TEST(EditClean, SanitizeTakesOnlyBooleans)
{
    EditSession editor(riskyPdf());
    // The integer 1 is refused with an error and not read as true.
    EXPECT_TRUE(editor.run(editor.step("sanitize").i("metadata", 1)).contains("true or false"));
    // With only the scripts switched on, each flag is seen to act alone. INFOTITLE still being
    // there afterwards also shows that the refused request before it removed no metadata.
    ASSERT_EQ(editor.run(editor.step("sanitize").b("metadata", false).b("javascript", true).b("embeddedFiles", false)),
        "");
    QByteArray bytes = saveUncompressed(editor);
    EXPECT_FALSE(bytes.contains("app.alert"));
    EXPECT_TRUE(bytes.contains("INFOTITLE"));
    EXPECT_TRUE(bytes.contains("SECRETFILE"));
}

// Every step of this kind keeps an encrypted input's protection on save.
TEST(EditClean, EveryStepKeepsTheProtection)
{
    // An empty user password lets the file open without one, so openWith is null; the other file
    // has to be opened with "user".
    struct Protection {
        const char* user;
        const char* openWith;
    } protections[] = { { "", nullptr }, { "user", "user" } };
    auto form = makeFormPdf();
    for (const Protection& p : protections) {
        QByteArray locked = encryptPdf(form, 4, p.user, "owner", -4);
        for (const char* kind : { "rotatePage", "rotateAll", "deletePage", "selectPages", "cropMargins",
                 "setFormFieldValue", "setCheckboxFieldValue", "scrubMetadata", "sanitize" }) {
            // A fresh session for each of the nine steps under both protections, 18 in all, so
            // that no step profits from what an earlier one did to the document.
            EditSession editor(locked, p.openWith ? QString(p.openWith) : QString());
            Request r = editor.step(kind);
            QString k = kind;
            if (k == "rotatePage") r.i("page", 0).i("degrees", 90);
            if (k == "rotateAll") r.i("degrees", 180);
            if (k == "deletePage") {
                // The form has one page: add one to delete.
                ASSERT_EQ(editor.run(editor.step("selectPages").ints("pages", { 0, 0 })), "");
                r.i("page", 1);
            }
            // Naming page 0 three times turns the single page into three.
            if (k == "selectPages") r.ints("pages", { 0, 0, 0 });
            if (k == "cropMargins") r.d("left", 20).d("right", 20).d("top", 20).d("bottom", 20);
            if (k == "setFormFieldValue") r.s("fieldName", "name").s("value", "Lin");
            if (k == "setCheckboxFieldValue") r.s("fieldName", "agree").b("checked", false);
            if (k == "sanitize") r.b("metadata", true).b("javascript", true).b("embeddedFiles", true);
            ASSERT_EQ(editor.run(r), "") << kind;
            QByteArray saved = editor.save();
            inspectPdf(saved, [&](fz_context* ctx, pdf_document* doc) {
                EXPECT_TRUE(doc->crypt != nullptr) << kind;
                // True for "user" and false for "": the step may neither drop the need for a
                // password nor introduce one.
                EXPECT_EQ(pdf_needs_password(ctx, doc) != 0, *p.user != 0) << kind;
                // The owner password was never given to the session, yet it still has to open the
                // saved file.
                EXPECT_TRUE(pdf_authenticate_password(ctx, doc, "owner")) << kind;
                EXPECT_EQ(pdf_crypt_length(ctx, doc->crypt), 256) << kind;
            });
        }
    }
}
