// Editors and builders: metadata, page boxes, saving with and without
// encryption, merging, page extraction and image pages.
#include <gtest/gtest.h>

#include "edit_session.h"
#include "engine_harness.h"
#include "orvel_abi/editor_mutations.h"

#include "support/large_pdf.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace engine_test;

namespace {

// Sends an editorOpen request for src and returns the handle that later requests name. A refused
// open is recorded by EXPECT rather than ASSERT, since ASSERT cannot be used in a function that
// returns a value. The answer then has no handleId, toLongLong() gives 0, and the caller carries
// on with a handle of 0.
int64_t openEditor(Engine& engine, int64_t lane, Source& src, const QString& password = {})
{
    Request r("editorOpen");
    r.i("sourceLength", src.data.size());
    // A null QString means no password field is sent at all, while an empty but non-null one is
    // sent as an empty password. Callers without a password must therefore pass QString() or
    // nothing, not "".
    if (!password.isNull()) r.s("password", password);
    QVariantMap answer = engine.run(lane, r.bytes(), { &src }, {}, { 0 });
    EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
    return answer.value("handleId").toLongLong();
}

} // namespace

// The bridge sends exactly the names of the shared list; each must reach a
// step of the engine (which may then refuse the empty request), and a name
// outside it must not.
TEST(EngineEditor, EveryListedMutationReachesAStep)
{
    // The shared list is expanded with NAME turning each entry into a string, so a mutation added
    // to the list is covered here without touching the test.
    const char* const names[] = {
#define NAME(name) #name,
        ORVEL_EDITOR_MUTATIONS(NAME)
#undef NAME
    };
    for (const char* name : names) {
        // A new session for each name keeps what one mutation did to the pages from deciding how
        // the next one answers. Any other error is accepted, because the step is run without the
        // arguments it may need.
        EditSession editor(makePdf({ "a", "b" }));
        EXPECT_FALSE(editor.run(editor.step(name)).contains("not supported")) << name;
    }
    EditSession editor(makePdf({ "a" }));
    // The counterpart of the loop: it shows that an unknown name really gives the text "not
    // supported". If that wording changed, the loop above would pass without checking anything,
    // and this line would fail.
    EXPECT_TRUE(editor.run(editor.step("rotateEverything")).contains("not supported"));
}

TEST(EngineEditor, MetadataAndPageBoxes)
{
    // Bodies become objects 1, 2, 3 and so on by position, which the references rely on. Page 0
    // has its own CropBox and inherits its MediaBox from the Pages node; page 1 has its own
    // MediaBox and no CropBox anywhere above it.
    QByteArray pdf = makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] /MediaBox [0 0 500 800] >>",
        "<< /Type /Page /Parent 2 0 R /CropBox [10 20 410 620] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] >>",
    });
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    int64_t editor = openEditor(engine, lane, src);
    QVariantMap meta = engine.run(lane, Request("editorGetMetadata").i("handleId", editor).bytes());
    EXPECT_EQ(meta.value("pageCount").toLongLong(), 2);
    EXPECT_EQ(meta.value("version").toString(), "1.7");

    QVariantMap crop = engine.run(lane, Request("editorPageCropBox").i("handleId", editor).i("page", 0).bytes());
    EXPECT_TRUE(crop.value("has").toBool());
    // The PDF array holds two corners, the answer an origin and a size: [10 20 410 620] becomes x
    // 10, y 20, width 410 - 10 = 400 and height 620 - 20 = 600.
    EXPECT_DOUBLE_EQ(crop.value("x").toDouble(), 10);
    EXPECT_DOUBLE_EQ(crop.value("y").toDouble(), 20);
    EXPECT_DOUBLE_EQ(crop.value("width").toDouble(), 400);
    EXPECT_DOUBLE_EQ(crop.value("height").toDouble(), 600);
    // A page without a CropBox is not an error and does not fall back to the MediaBox: has is
    // false and the coordinates are left out, so a caller must look at has before reading x.
    QVariantMap noCrop = engine.run(lane, Request("editorPageCropBox").i("handleId", editor).i("page", 1).bytes());
    EXPECT_FALSE(noCrop.value("has").toBool());
    EXPECT_FALSE(noCrop.contains("x"));
    // Page 0 has no MediaBox of its own, so 500 by 800 can come only from the Pages node; a lookup
    // on the page dictionary alone would miss it.
    QVariantMap media = engine.run(lane, Request("editorPageMediaBox").i("handleId", editor).i("page", 0).bytes());
    EXPECT_DOUBLE_EQ(media.value("width").toDouble(), 500);
    EXPECT_DOUBLE_EQ(media.value("height").toDouble(), 800);
    // Pages are counted from 0 and the file has two, so index 9 must answer with an error rather
    // than with some default box.
    QVariantMap bad = engine.run(lane, Request("editorPageMediaBox").i("handleId", editor).i("page", 9).bytes());
    EXPECT_TRUE(bad.contains("error"));

    // The document facts of open report the visible box.
    QVariantMap facts = openFacts(pdf);
    // Page 0 is reported as 400 by 600, its CropBox, and not as the 500 by 800 of its inherited
    // MediaBox.
    QVariantMap first = facts.value("pages").toList().value(0).toMap();
    EXPECT_DOUBLE_EQ(first.value("width").toDouble(), 400);
    EXPECT_DOUBLE_EQ(first.value("height").toDouble(), 600);
}

// A successful save answers with an empty map and puts the document in the sink. The same editor
// is saved again afterwards, once into a sink that fails and once with a bad password, so a save
// must not use up the editor.
TEST(EngineEditor, SaveWritesAWholeDocument)
{
    QByteArray pdf = makePdf({ "one", "two" });
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    int64_t editor = openEditor(engine, lane, src);
    Sink sink;
    // The second argument of saveRequest picks what happens to encryption: 0 keeps what the input
    // had, 1 removes it, 2 applies the algorithm, passwords and permissions that follow. This
    // input has none, so keeping must give an unencrypted file.
    QVariantMap saved = engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &sink });
    EXPECT_TRUE(saved.isEmpty()) << saved.value("error").toString().toStdString();
    EXPECT_TRUE(sink.data.startsWith("%PDF-"));
    EXPECT_EQ(openFacts(sink.data).value("pageCount").toLongLong(), 2);
    EXPECT_FALSE(openFacts(sink.data).value("isEncrypted").toBool());

    Sink failing;
    // The sink refuses the data, and the failure has to come back as an error in the answer; an
    // empty map here would report a lost file as saved.
    failing.fail = true;
    QVariantMap failed = engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &failing });
    EXPECT_EQ(failed.value("error").toString(), "cannot write the output");

    // A user password of 200 characters must be refused with an error that says so. Cutting it
    // short silently would produce a file whose password differs from the one asked for.
    QVariantMap tooLong = engine.run(lane, saveRequest(editor, 2, 4, QString(200, 'x'), "o", -4).bytes(), {}, { &sink });
    EXPECT_TRUE(tooLong.value("error").toString().contains("too long"));
}

TEST(EngineEditor, SaveEncryptsAndRemovesEncryption)
{
    QByteArray pdf = makePdf({ "one" });
    QByteArray locked = encryptPdf(pdf, 4, "user", "owner", -4);
    // Checks first that the input really is encrypted with algorithm 4. Without this the
    // unencrypted result further down would prove nothing about the save.
    QVariantMap facts = openFacts(locked, "user");
    EXPECT_EQ(facts.value("encryptionAlgorithm").toLongLong(), 4);

    Engine engine;
    int64_t lane = engine.spawn();
    Source src { locked };
    int64_t editor = openEditor(engine, lane, src, "user");
    Sink sink;
    // Mode 1 drops the encryption. The output is then opened without a password, and the page
    // count shows that its content can still be read.
    EXPECT_TRUE(engine.run(lane, saveRequest(editor, 1).bytes(), {}, { &sink }).isEmpty());
    QVariantMap plain = openFacts(sink.data);
    EXPECT_FALSE(plain.value("isEncrypted").toBool());
    EXPECT_EQ(plain.value("pageCount").toLongLong(), 1);
}

// Saving with keep must not weaken or change a file's protection.
TEST(EngineEditor, KeepSavesTheSameProtection)
{
    // The permission word as the PDF stores it, a signed 32-bit integer: 0xFFFFF0C0 | 0x004 is
    // 0xFFFFF0C4, or -3900. The value 4 is the print permission. The engine reports permissions in
    // its own numbering, where the same right is 0x01, the value expected below.
    int printOnly = int(0xFFFFF0C0u | 0x004u);
    // An empty user means the file opens without a password, and a null openWith means the editor
    // is opened without sending one. The two go together: a row with a user password must also
    // give an openWith, or the editor cannot open.
    struct Case {
        const char* user;
        const char* owner;
        int algorithm;
        const char* openWith;
    } cases[] = {
        { "", "owner", 4, nullptr },   // owner password only: opens freely
        { "", "owner", 2, nullptr },
        { "user", "owner", 4, "user" },  // opened with the user password
        { "user", "owner", 3, "owner" }, // opened with the owner password
    };
    for (const Case& c : cases) {
        QByteArray locked = encryptPdf(makePdf({ "kept" }), c.algorithm, c.user, c.owner, printOnly);
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { locked };
        // The null pointer has to become a null QString, not an empty one, for openEditor to leave
        // the password field out.
        int64_t editor = openEditor(engine, lane, src, c.openWith ? QString(c.openWith) : QString());
        Sink sink;
        QVariantMap saved = engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &sink });
        ASSERT_TRUE(saved.isEmpty()) << saved.value("error").toString().toStdString();

        bool needsUser = *c.user != 0;
        // With a user password set, the saved file must turn away both no password and a wrong
        // one. This would fail if the save had dropped the encryption or replaced the user
        // password by an empty one.
        if (needsUser) {
            EXPECT_TRUE(openFacts(sink.data).value("error").toString().contains("password"));
            EXPECT_TRUE(openFacts(sink.data, "wrong").value("error").toString().contains("password"));
        }
        // Each password of the original must still open the saved file, also the one the editor
        // was not opened with: a file opened as "user" must still accept "owner" afterwards. The
        // empty user password is skipped here and covered by the check after the loop.
        for (const char* password : { c.user, c.owner }) {
            if (!*password) continue;
            QVariantMap again = openFacts(sink.data, password);
            EXPECT_FALSE(again.contains("error")) << password << again.value("error").toString().toStdString();
            EXPECT_TRUE(again.value("isEncrypted").toBool());
            EXPECT_EQ(again.value("encryptionAlgorithm").toLongLong(), c.algorithm);
            // The bits must read 0x01 for the owner password too, so what is compared is the
            // restriction stored in the file and not the wider rights an owner has.
            EXPECT_EQ(again.value("permissionBits").toLongLong(), 0x01);
            EXPECT_EQ(again.value("requiresPassword").toBool(), needsUser);
        }
        // A file with an owner password alone opens freely, but its restriction to printing must
        // still be reported to someone who gives no password.
        if (!needsUser) {
            EXPECT_EQ(openFacts(sink.data).value("permissionBits").toLongLong(), 0x01);
        }
    }
}

// Merging changes the open editor in place and answers with an empty map. Metadata read from the
// same handle already counts the new pages, 2 + 1 = 3, before anything is saved.
TEST(EngineEditor, MergeAppendsEveryPageOfTheSource)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source first { makePdf({ "first A", "first B" }) };
    int64_t editor = openEditor(engine, lane, first);
    Source second { makePdf({ "second A" }) };
    QVariantMap merged = engine.run(lane,
        Request("editorMergeFrom").i("handleId", editor).i("sourceLength", second.data.size()).bytes(), { &second });
    EXPECT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    EXPECT_EQ(engine.run(lane, Request("editorGetMetadata").i("handleId", editor).bytes()).value("pageCount").toLongLong(), 3);
    Sink sink;
    engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &sink });
    // Index 2 is the third page: the merged page comes after both pages of the first file.
    EXPECT_TRUE(pageText(sink.data, 2).contains("second A"));

    // Data that is not a PDF must come back as an error in the answer, sent to the same editor
    // that has just merged successfully.
    Source broken { QByteArray("not a pdf") };
    QVariantMap failed = engine.run(lane,
        Request("editorMergeFrom").i("handleId", editor).i("sourceLength", broken.data.size()).bytes(), { &broken });
    EXPECT_TRUE(failed.contains("error"));
    // The merge request carries no password, so an encrypted source is refused, with an error that
    // mentions the password so that the caller can tell it from a broken file.
    QByteArray locked = encryptPdf(makePdf({ "x" }), 4, "u", "o", -4);
    Source lockedSrc { locked };
    QVariantMap refused = engine.run(lane,
        Request("editorMergeFrom").i("handleId", editor).i("sourceLength", locked.size()).bytes(), { &lockedSrc });
    EXPECT_TRUE(refused.value("error").toString().contains("password"));
}

namespace {

// Gives each page a text of its own, counted from 1: prefix "b" and 150 pages give b1 to b150. A
// page's text then tells which file and which place it came from.
std::vector<QString> labelled(const QString& prefix, int pages)
{
    std::vector<QString> texts;
    for (int i = 1; i <= pages; ++i) texts.push_back(QStringLiteral("%1%2").arg(prefix).arg(i));
    return texts;
}

// The most kids any node of the page tree holds, and the root's.
std::pair<int, int> widestNode(const QByteArray& pdf)
{
    // Walks the tree from Root/Pages. A leaf page has no Kids, so its length counts as 0 and the
    // walk ends there. The depth limit of 8 keeps a tree that refers back to itself from recursing
    // for ever; a node at that depth is still measured, but its kids are not visited.
    int widest = 0, root = 0;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        // The lambda calls itself, which needs a named std::function captured by reference; a
        // plain auto lambda cannot name itself in its own body.
        std::function<void(pdf_obj*, int)> walk = [&](pdf_obj* node, int depth) {
            pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
            widest = std::max(widest, pdf_array_len(ctx, kids));
            for (int i = 0; i < pdf_array_len(ctx, kids) && depth < 8; ++i) walk(pdf_array_get(ctx, kids, i), depth + 1);
        };
        pdf_obj* top = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
        root = pdf_array_len(ctx, pdf_dict_get(ctx, top, PDF_NAME(Kids)));
        walk(top, 0);
    });
    return { widest, root };
}

} // namespace

// Pages appended one by one go into small nodes, whatever the tree they are
// appended to: a flat tree made every append walk all pages before it.
TEST(EngineEditor, ManyAppendedPagesKeepTheirOrderInSmallNodes)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source first { makePdf(labelled("a", 100)) };
    // Makes sure the input is the flat tree the test is about, with all 100 pages directly under
    // the root. With another shape, the limits checked after the save would say little.
    ASSERT_EQ(widestNode(first.data).second, 100);
    int64_t editor = openEditor(engine, lane, first);
    Source second { makePdf(labelled("b", 150)) };
    // The same source is merged twice, so the second round appends to a tree that the first has
    // already extended. The total is 100 + 2 * 150 = 400 pages.
    for (int round = 0; round < 2; ++round) {
        QVariantMap merged = engine.run(lane,
            Request("editorMergeFrom").i("handleId", editor).i("sourceLength", second.data.size()).bytes(), { &second });
        ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    }
    Sink sink;
    QVariantMap saved = engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &sink });
    ASSERT_TRUE(saved.isEmpty()) << saved.value("error").toString().toStdString();
    EXPECT_EQ(openFacts(sink.data).value("pageCount").toLongLong(), 400);
    // The expected text follows from the index: 0 to 99 are a1 to a100, 100 to 249 the first round
    // and 250 to 399 the second. Page 164 is therefore b65 (164 - 100 + 1), and page 250 starts
    // again at b1.
    for (const auto& [page, text] : std::vector<std::pair<int, QString>> {
             { 0, "a1" }, { 99, "a100" }, { 100, "b1" }, { 164, "b65" }, { 165, "b66" }, { 249, "b150" }, { 250, "b1" },
             { 399, "b150" } })
        EXPECT_EQ(pageText(sink.data, page).trimmed(), text) << page;
    // The first file's pages stay under one node of their own.
    const auto [widest, root] = widestNode(sink.data);
    // The first file's flat node may keep its 100 kids, but nothing may grow wider. With fewer
    // than 10 kids at the root, the 300 appended pages must lie in nodes below it.
    EXPECT_LE(widest, 100);
    EXPECT_LT(root, 10);

    // Takes the odd indices from 399 down to 1, which is 200 pages, so output page n is input page
    // 399 - 2n. Page 0 is 399 (b150), page 150 is 99 (a100) and page 199 is 1 (a2). Descending
    // order shows that the list decides the order, not the tree.
    std::vector<int> backwards;
    for (int i = 399; i >= 0; i -= 2) backwards.push_back(i);
    Sink part;
    QVariantMap extracted = engine.run(lane,
        Request("editorExtractPages").i("handleId", editor).ints("pages", backwards).bytes(), {}, { &part });
    ASSERT_TRUE(extracted.isEmpty()) << extracted.value("error").toString().toStdString();
    EXPECT_EQ(openFacts(part.data).value("pageCount").toLongLong(), 200);
    EXPECT_EQ(pageText(part.data, 0).trimmed(), "b150");
    EXPECT_EQ(pageText(part.data, 150).trimmed(), "a100");
    EXPECT_EQ(pageText(part.data, 199).trimmed(), "a2");
    // The root keeps its first 64 pages beside the nodes of the others.
    EXPECT_LT(widestNode(part.data).first, 64 + 8);
}

namespace {

// pages pages that all draw one incompressible 64 KB image.
QByteArray sharedImagePdf(int pages)
{
    // 128 by 128 pixels with four 8-bit CMYK components take 65536 bytes. The fixed seed gives the
    // same noise on each run, and noise does not shrink under compression, so file sizes show how
    // many times the image was stored.
    QByteArray noise(128 * 128 * 4, '\0');
    QRandomGenerator random(7);
    for (char& c : noise) c = char(random.bounded(256));
    // The position in this list plus one is the object number: 1 catalog, 2 page tree, 3 shared
    // resources, 4 image, 5 content stream. The two empty entries hold the places of 2 and 3 and
    // are filled in at the end; inserting a body here would shift every reference.
    std::vector<QByteArray> bodies { "<< /Type /Catalog /Pages 2 0 R >>", "", "",
        streamObject("/Type /XObject /Subtype /Image /Width 128 /Height 128 /ColorSpace /DeviceCMYK"
                     " /BitsPerComponent 8",
            noise),
        streamObject("", "q 400 0 0 400 100 100 cm /Im0 Do Q") };
    QByteArray kids;
    // Five fixed objects come first, so page i is object 6 + i. Each page points at the same
    // resources and the same content stream.
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(6 + i) + " 0 R ";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents 5 0 R >>");
    }
    bodies[1] = "<< /Type /Pages /Count " + QByteArray::number(pages) + " /Kids [" + kids + "] >>";
    bodies[2] = "<< /XObject << /Im0 4 0 R >> >>";
    return makePdfObjects(bodies);
}

// The object numbers of the images the saved pages draw.
QSet<int> imagesDrawn(const QByteArray& pdf, int* pageCount)
{
    // A set of object numbers collapses pages that refer to the same image into one entry, while a
    // duplicated image shows up as a second number. It counts what the resources list and does not
    // read the content streams.
    QSet<int> images;
    inspectPdf(pdf, [&](fz_context* ctx, pdf_document* doc) {
        *pageCount = pdf_count_pages(ctx, doc);
        for (int i = 0; i < *pageCount; ++i) {
            pdf_obj* page = pdf_lookup_page_obj(ctx, doc, i);
            // Resources may sit on a parent node instead of the page, so the lookup has to follow
            // inheritance; otherwise such a page would seem to draw nothing.
            pdf_obj* xobjects = pdf_dict_getp(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources)), "XObject");
            for (int k = 0; k < pdf_dict_len(ctx, xobjects); ++k) images.insert(pdf_to_num(ctx, pdf_dict_get_val(ctx, xobjects, k)));
        }
    });
    return images;
}

} // namespace

// Sharing inside the source has to survive the merge, across its pages and across repeated copies.
// The page count is 1 + 20 * copies, giving 21 and 81, and the second half checks that copies
// outside the accepted range leave the editor untouched.
TEST(EngineEditor, MergedPagesShareWhatTheirSourceShares)
{
    const QByteArray input = sharedImagePdf(20);
    struct Case {
        int copies;
        int pages; // after the merge
    };
    for (const Case& c : { Case { 1, 21 }, Case { 4, 81 } }) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source first { makePdf({ "cover" }) };
        int64_t editor = openEditor(engine, lane, first);
        Source source { input };
        Request merge("editorMergeFrom");
        merge.i("handleId", editor).i("sourceLength", input.size());
        // The single copy is asked for by leaving the field out, which also checks that a request
        // without copies means one.
        if (c.copies != 1) merge.i("copies", c.copies);
        QVariantMap merged = engine.run(lane, merge.bytes(), { &source });
        ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
        Sink sink;
        engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &sink });
        // One image however many pages and copies draw it.
        int count = 0;
        EXPECT_EQ(imagesDrawn(sink.data, &count).size(), 1) << c.copies;
        EXPECT_EQ(count, c.pages);
        // The second guard against duplicates: one more stored image would add about 65536 bytes,
        // well over the 20000 allowed for the cover and 80 page dictionaries.
        EXPECT_LT(sink.data.size(), input.size() + 20000) << c.copies;
    }

    Engine engine;
    int64_t lane = engine.spawn();
    Source first { makePdf({ "cover" }) };
    int64_t editor = openEditor(engine, lane, first);
    // Zero, a negative number and 10001 must each be refused with an error that names copies, so
    // that a bad count is neither read as one copy nor left to produce a huge document.
    for (int copies : { 0, -1, 10001 }) {
        Source source { input };
        QVariantMap refused = engine.run(lane,
            Request("editorMergeFrom").i("handleId", editor).i("sourceLength", input.size()).i("copies", copies).bytes(),
            { &source });
        EXPECT_TRUE(refused.value("error").toString().contains("copies")) << copies;
    }
    // Still just the cover: none of the three refusals may have appended pages before giving up.
    EXPECT_EQ(engine.run(lane, Request("editorGetMetadata").i("handleId", editor).bytes()).value("pageCount").toLongLong(), 1);
}

// All three sets of fields come from the same form and so have the same names. Fields with one
// full name count as one field in a PDF, so each copy must be renamed to keep values of its own.
TEST(EngineEditor, MergeKeepsTheFormFieldsOfBothDocuments)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source first { makeFormPdf() };
    int64_t editor = openEditor(engine, lane, first);
    Source second { makeFormPdf() };
    // Two copies in one request: each copy keeps fields of its own.
    QVariantMap merged = engine.run(lane,
        Request("editorMergeFrom").i("handleId", editor).i("sourceLength", second.data.size()).i("copies", 2).bytes(),
        { &second });
    ASSERT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
    Sink sink;
    engine.run(lane, saveRequest(editor, 0).bytes(), {}, { &sink });

    // The saved file is opened with its own open request, because formFields needs the handle of
    // an open document and not just the facts openFacts returns.
    Source saved { sink.data };
    int64_t doc = engine.run(lane, Request("open").i("sourceLength", sink.data.size()).bytes(), { &saved }, {}, { 0 })
                      .value("handleId")
                      .toLongLong();
    QVariantList fields = engine.run(lane, Request("formFields").i("handleId", doc).bytes()).value("fields").toList();
    QStringList names;
    for (const QVariant& f : fields) names << f.toMap().value("name").toString();
    // The suffix goes on the top-level name, also for nested fields: address.street becomes
    // address_2.street, its parent renamed and its own name kept. The first file keeps its names,
    // and the two copies get _2 and _3 in order.
    EXPECT_EQ(names, QStringList({ "name", "agree", "colors", "address.street", "name_2", "agree_2", "colors_2",
                         "address_2.street", "name_3", "agree_3", "colors_3", "address_3.street" }));
    // Index 4 is name_2, the first field of the first copy; its value has to come along with it
    // under the new name.
    EXPECT_EQ(fields.value(4).toMap().value("text").toString(), "Ada");
}

// The list is taken as it stands: { 2, 0, 2 } gives three pages, in that order, with page two
// written twice. It is neither sorted nor cleared of repeats.
TEST(EngineEditor, ExtractPagesWritesTheListedPagesInOrder)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { makePdf({ "page zero", "page one", "page two" }) };
    int64_t editor = openEditor(engine, lane, src);
    Sink sink;
    QVariantMap answer = engine.run(lane,
        Request("editorExtractPages").i("handleId", editor).ints("pages", { 2, 0, 2 }).bytes(), {}, { &sink });
    EXPECT_TRUE(answer.isEmpty()) << answer.value("error").toString().toStdString();
    EXPECT_EQ(openFacts(sink.data).value("pageCount").toLongLong(), 3);
    EXPECT_TRUE(pageText(sink.data, 0).contains("page two"));
    EXPECT_TRUE(pageText(sink.data, 1).contains("page zero"));
    EXPECT_TRUE(pageText(sink.data, 2).contains("page two"));

    // One index is valid and one is not. The whole request must fail with nothing in the sink, so
    // a caller is never left with a file that holds just the pages before the bad index.
    Sink unused;
    QVariantMap bad = engine.run(lane,
        Request("editorExtractPages").i("handleId", editor).ints("pages", { 0, 7 }).bytes(), {}, { &unused });
    EXPECT_TRUE(bad.value("error").toString().contains("out of range"));
    EXPECT_TRUE(unused.data.isEmpty());
}

// A builder works on one open page at a time: builderAddPage opens it, builderPageOp draws on it
// and builderPageDone closes it. builderSave writes the pages, and builderDispose ends the handle.
TEST(EngineEditor, BuilderMakesImagePages)
{
    Engine engine;
    int64_t lane = engine.spawn();
    QVariantMap created = engine.run(lane, Request("builderCreate").bytes());
    int64_t builder = created.value("handleId").toLongLong();
    // A failed create has no handleId and would read as 0, so the test stops here instead of
    // sending every later request to a handle that does not exist.
    ASSERT_GT(builder, 0);
    for (int i = 0; i < 2; ++i) {
        QVariantMap page = engine.run(lane,
            Request("builderAddPage").i("handleId", builder).d("width", 595.28).d("height", 841.89).bytes());
        // A page gets no handle of its own; later page requests name the builder and apply to the
        // page that is open.
        EXPECT_FALSE(page.contains("handleId"));
        // The first page takes a JPEG and the second a PNG, so both formats go through the same
        // image step.
        Source image { i == 0 ? makeJpeg(64, 48) : makePng(32, 32) };
        QVariantMap placed = engine.run(lane,
            Request("builderPageOp").i("handleId", builder).s("pageOp", "image").i("sourceLength", image.data.size())
                .d("x", 50).d("y", 60).d("width", 400).d("height", 300).s("altText", "").bytes(),
            { &image });
        EXPECT_TRUE(placed.isEmpty()) << placed.value("error").toString().toStdString();
        EXPECT_TRUE(engine.run(lane, Request("builderPageDone").i("handleId", builder).bytes()).isEmpty());
    }
    // Both pages are closed by now, so closing once more has nothing to act on and must be an
    // error.
    QVariantMap noPage = engine.run(lane, Request("builderPageDone").i("handleId", builder).bytes());
    EXPECT_TRUE(noPage.contains("error"));
    Source junk { QByteArray("not an image") };
    // Opens a third page first, so that the bad image and the unknown operation below fail for
    // their own reasons and not for want of an open page.
    engine.run(lane, Request("builderAddPage").i("handleId", builder).d("width", 100).d("height", 100).bytes());
    QVariantMap badImage = engine.run(lane,
        Request("builderPageOp").i("handleId", builder).s("pageOp", "image").i("sourceLength", junk.data.size())
            .d("x", 0).d("y", 0).d("width", 10).d("height", 10).s("altText", "").bytes(),
        { &junk });
    EXPECT_TRUE(badImage.contains("error"));
    QVariantMap badOp = engine.run(lane, Request("builderPageOp").i("handleId", builder).s("pageOp", "text").bytes());
    EXPECT_TRUE(badOp.value("error").toString().contains("unsupported"));

    Sink sink;
    EXPECT_TRUE(engine.run(lane, Request("builderSave").i("handleId", builder).bytes(), {}, { &sink }).isEmpty());
    QVariantMap facts = openFacts(sink.data);
    // The third page was still open at the save and is kept.
    EXPECT_EQ(facts.value("pageCount").toLongLong(), 3);
    // The width has been written to the file as a decimal number and read back, so it is compared
    // with a small tolerance.
    QVariantMap a4 = facts.value("pages").toList().value(0).toMap();
    EXPECT_NEAR(a4.value("width").toDouble(), 595.28, 0.01);
    // The first dispose succeeds with an empty answer, and after it the handle is dead: the save
    // that follows must be an error.
    EXPECT_TRUE(engine.run(lane, Request("builderDispose").i("handleId", builder).bytes()).isEmpty());
    EXPECT_TRUE(engine.run(lane, Request("builderSave").i("handleId", builder).bytes()).contains("error"));
}

// Pages copied out of and into a file of 64 MiB or more have their large
// images set aside until the save writes them: each output holds the images
// byte for byte, keeps no mark of the set-aside, and a step that may draw
// them (here the metadata scrub) first takes them back.
TEST(EngineEditor, PagesCopiedFromALargeFileKeepTheirImagesWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("large.pdf");
    // 70 MiB is 73400320 bytes, above the 64 MiB (67108864) from which images are set aside. A
    // smaller file would pass without touching that path.
    const orvel::testing::LargePdf made = orvel::testing::writeLargePdf(file, qint64(70) << 20);
    ASSERT_GE(made.pages, 30);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    Source large { in.readAll() };
    // A sample of 4096 bytes starting a third of the way into the page's image. Finding it in an
    // output shows that the image data was copied as stored; the test after this one compares
    // whole images.
    const auto imageOf = [&](int page) {
        return large.data.mid(made.imageOffsets.at(size_t(page)) + made.imageBytes / 3, 4096);
    };
    Engine engine;
    int64_t lane = engine.spawn();

    int64_t editor = openEditor(engine, lane, large);
    Sink part;
    QVariantMap extracted = engine.run(lane,
        Request("editorExtractPages").i("handleId", editor).ints("pages", { made.pages - 1, 0 }).bytes(), {}, { &part });
    EXPECT_TRUE(extracted.isEmpty()) << extracted.value("error").toString().toStdString();
    EXPECT_EQ(openFacts(part.data).value("pageCount").toLongLong(), 2);
    EXPECT_TRUE(part.data.contains(imageOf(made.pages - 1)));
    EXPECT_TRUE(part.data.contains(imageOf(0)));
    EXPECT_FALSE(part.data.contains("OrvelSpill"));
    // The printed labels count from 1, so the last page, index pages - 1, reads "Page" followed by
    // the page count. It was listed first and must come first in the output.
    EXPECT_TRUE(pageText(part.data, 0).contains(QStringLiteral("Page %1").arg(made.pages)));

    Source small { makePdf({ "first" }) };
    // Each step gets an editor of its own on the small file with the large one merged in.
    // scrubMetadata is the step that takes the images back, and rotateAll is there to compare
    // with; both outputs must hold the images and keep no mark.
    for (const char* step : { "rotateAll", "scrubMetadata" }) {
        SCOPED_TRACE(step);
        int64_t merging = openEditor(engine, lane, small);
        QVariantMap merged = engine.run(lane,
            Request("editorMergeFrom").i("handleId", merging).i("sourceLength", large.data.size()).bytes(), { &large });
        EXPECT_TRUE(merged.isEmpty()) << merged.value("error").toString().toStdString();
        Request mutate("editorMutate");
        mutate.i("handleId", merging).s("editOp", step);
        if (QByteArray(step) == "rotateAll") mutate.i("degrees", 90);
        QVariantMap changed = engine.run(lane, mutate.bytes());
        EXPECT_TRUE(changed.isEmpty() || !changed.contains("error")) << changed.value("error").toString().toStdString();
        Sink saved;
        QVariantMap answer = engine.run(lane, saveRequest(merging, 0).bytes(), {}, { &saved });
        EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
        EXPECT_EQ(openFacts(saved.data).value("pageCount").toLongLong(), made.pages + 1);
        // An output this large goes to the sink as the file the save checked.
        EXPECT_EQ(saved.takenFiles, 1);
        EXPECT_TRUE(saved.data.contains(imageOf(made.pages / 2)));
        EXPECT_FALSE(saved.data.contains("OrvelSpill"));
    }
}

// Pages copied out of a file of 64 MiB or more write each large image from
// where it lies in the file: every byte of it, nothing more, also where the
// file is damaged around it, encrypted or cut short.
TEST(EngineEditor, PagesCopiedOutOfALargeFileHoldEachImageByteForByte)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("large.pdf");
    const orvel::testing::LargePdf made = orvel::testing::writeLargePdf(file, qint64(70) << 20);
    ASSERT_GE(made.pages, 30);
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray plain = in.readAll();
    const int last = made.pages - 1;
    // The whole image of a page as it lies in the plain file, used as the expected bytes for the
    // cases without encryption.
    const auto image = [&](int page) { return plain.mid(made.imageOffsets.at(size_t(page)), made.imageBytes); };
    // The stored data of the stream of pdf that holds page's pixels from
    // their start (deflated in stored blocks, a few bytes in), by its /Length.
    const auto storedImage = [&](const QByteArray& pdf, int page) {
        // Searches backwards from the pixels to the stream keyword, then to the /Length before it.
        // Each step passes on -1 when the one before failed, because lastIndexOf reads a start of
        // -1 as the end of the data and would find some other stream. A missing newline gives
        // start 0, which the <= 0 test catches.
        const qsizetype pixels = pdf.indexOf(image(page).left(4096));
        const qsizetype keyword = pixels < 0 ? -1 : pdf.lastIndexOf("stream", pixels);
        const qsizetype start = keyword < 0 ? -1 : pdf.indexOf('\n', keyword) + 1;
        const qsizetype key = start <= 0 ? -1 : pdf.lastIndexOf("/Length ", start);
        // The pixels have to begin within 64 bytes of the stream's start; farther in, the keyword
        // found belongs to something else. An empty result means not found.
        if (key < 0 || pixels - start > 64)
            return QByteArray();
        // The number may be followed by a space or directly by the next key, so it is cut at
        // either: "70000/Filter" and "70000 >>" both give 70000.
        const qint64 length = pdf.mid(key + 8, 12).split(' ').value(0).split('/').value(0).trimmed().toLongLong();
        return pdf.mid(start, length);
    };
    // An encrypted copy, and the same without its encryption: the copy's
    // stored data, decrypted.
    const QByteArray locked = encryptPdf(plain, 4, "user", "owner", -4);
    QByteArray unlocked;
    {
        // The block ends the engine and its editor before the cases begin, leaving just the
        // decrypted bytes. They are needed because the encrypted file's own bytes cannot be found
        // in an output without encryption.
        Engine engine;
        const int64_t lane = engine.spawn();
        Source source{locked};
        const int64_t editor = openEditor(engine, lane, source, "user");
        Sink sink;
        EXPECT_TRUE(engine.run(lane, saveRequest(editor, 1).bytes(), {}, {&sink}).isEmpty());
        unlocked = sink.data;
    }
    // The /Length of page's image changed by delta, written in as many digits.
    const auto withLength = [&](int page, qint64 delta) {
        QByteArray pdf = plain;
        // Rebuilds the exact text that ends right at the image's first byte, so its place follows
        // from the known offset without a search. The comparison below fails if the generated file
        // is laid out differently.
        const QByteArray was = "/Length " + QByteArray::number(made.imageBytes) + " >>\nstream\n";
        const qint64 at = made.imageOffsets.at(size_t(page)) - was.size();
        EXPECT_EQ(pdf.mid(at, was.size()), was);
        const QByteArray now = "/Length " + QByteArray::number(made.imageBytes + delta) + " >>\nstream\n";
        // The replacement must be as long as the original text. One digit more or less would shift
        // all that follows and make the offsets in the file's table wrong, which would be another
        // kind of damage than the one under test.
        EXPECT_EQ(now.size(), was.size());
        pdf.replace(at, was.size(), now);
        return pdf;
    };
    // whole can be shorter than pages: the pages left out are still copied and counted, but
    // nothing is promised about their images. A null stored means the expected bytes are those of
    // the plain file.
    struct Case {
        const char* name;
        QByteArray pdf;
        QString password;
        std::vector<int> pages;
        // The pages whose images the output must hold whole.
        std::vector<int> whole;
        bool mayFail = false;
        // Where the images are stored as the output must hold them, when
        // not as in the input.
        const QByteArray* stored = nullptr;
    };
    // In the case with the length 64 bytes too long, page 1 is damaged and page 2 is not, so just
    // page 2 is required whole. It is also listed first, which makes the first output page "Page
    // 3".
    const Case cases[] = {
        {"as written", plain, {}, {last, 0, last / 2}, {last, 0, last / 2}},
        // MuPDF reads on to the endstream past a length that stops short,
        // and the copy holds what it reads.
        {"length short of the data", withLength(1, -4096), {}, {1, 2}, {1, 2}},
        {"length past the data", withLength(1, 64), {}, {2, 1}, {2}},
        {"encrypted", locked, "user", {1, 0}, {1, 0}, false, &unlocked},
        // Cut inside the last image: the table is rebuilt; the first page
        // stays whole, the last may not copy.
        {"cut short", plain.left(made.imageOffsets.at(size_t(last)) + made.imageBytes / 2), {}, {0, last}, {0}, true},
    };
    Engine engine;
    int64_t lane = engine.spawn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each input must still be above the 64 MiB limit, the shortened one too; below it, the
        // case would run without the path being tested.
        ASSERT_GT(c.pdf.size(), qint64(64) << 20);
        Source source{c.pdf};
        const int64_t editor = openEditor(engine, lane, source, c.password.isEmpty() ? QString() : c.password);
        Sink part;
        const QVariantMap extracted = engine.run(
            lane, Request("editorExtractPages").i("handleId", editor).ints("pages", c.pages).bytes(), {}, {&part});
        // Only the cut file may be refused, and then with a message. If it does copy, it goes
        // through the same checks as the others.
        if (c.mayFail && extracted.contains("error")) {
            EXPECT_FALSE(extracted.value("error").toString().isEmpty());
        } else {
            ASSERT_TRUE(extracted.isEmpty()) << extracted.value("error").toString().toStdString();
            EXPECT_EQ(openFacts(part.data).value("pageCount").toLongLong(), qint64(c.pages.size()));
            EXPECT_FALSE(part.data.contains("OrvelSpill"));
            for (int page : c.whole) {
                const QByteArray data = c.stored ? storedImage(*c.stored, page) : image(page);
                // Also guards the search below: storedImage returns an empty array when it finds
                // nothing, and indexOf finds an empty array at 0, so the comparison would pass
                // without comparing anything.
                ASSERT_GT(data.size(), made.imageBytes / 2) << "page " << page;
                const qsizetype at = part.data.indexOf(data);
                ASSERT_GE(at, 0) << "page " << page;
                // The stream ends where the image does.
                const QByteArray after = part.data.mid(at + data.size(), 16);
                // Finding the image shows that no byte is missing; this shows that none was added.
                // Right after the data must come endstream, with or without a line break before
                // it.
                EXPECT_TRUE(after.startsWith("endstream") || after.startsWith("\nendstream")
                            || after.startsWith("\r\nendstream"))
                    << "page " << page << ": " << after.toStdString();
            }
            EXPECT_TRUE(pageText(part.data, 0).contains(QStringLiteral("Page %1").arg(c.pages.front() + 1)));
        }
        // All cases share one engine, so each editor on a file of some 70 MiB is closed before the
        // next is opened.
        EXPECT_TRUE(engine.run(lane, Request("editorDispose").i("handleId", editor).bytes()).isEmpty());
    }
}
