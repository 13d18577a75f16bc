// Read operations on opened documents: text, search, form fields, images and
// encrypted files.
#include <gtest/gtest.h>

#include "engine_harness.h"

using namespace engine_test;

namespace {

// The answer to an open as the tests read it. When the open is refused there is no handleId in the
// facts and handle ends up 0, so a test that expects a refusal looks at facts only.
struct Opened {
    QVariantMap facts;
    int64_t job = 0;
    int64_t handle = 0;
};

// Opens src and blocks until the answer is there. The request carries the length of the data and
// the password; the bytes themselves come from the source, which is passed by pointer, so the
// tests keep it in scope for as long as they use the handle.
Opened openDoc(Engine& engine, int64_t lane, Source& src, const QString& password = {})
{
    Opened o;
    o.job = engine.submit(lane, openRequest(src.data.size(), password), { &src }, {}, { 0 });
    o.facts = decodeAnswer(engine.wait(o.job));
    // A key that is missing from the map gives an invalid QVariant, which converts to 0.
    o.handle = o.facts.value("handleId").toLongLong();
    return o;
}

} // namespace

TEST(EngineDocument, ExtractGivesThePageText)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // Parentheses delimit strings in PDF syntax, so the second text also checks that they come
    // back out of the page as typed.
    Source src { makePdf({ "Hello first page", "Second (page) here" }) };
    Opened doc = openDoc(engine, lane, src);
    QVariantMap second = engine.run(lane, Request("extract").i("handleId", doc.handle).s("format", "text").i("page", 1).bytes());
    EXPECT_TRUE(second.value("text").toString().contains("Second (page) here")) << second.value("text").toString().toStdString();
    // Pages count from 0: page 1 is the second page, and 2 is the first index past the end of this
    // document.
    QVariantMap outside = engine.run(lane, Request("extract").i("handleId", doc.handle).s("format", "text").i("page", 2).bytes());
    EXPECT_TRUE(outside.value("error").toString().contains("out of range"));
}

// An open for the count alone leaves the page list out; the rest is there.
TEST(EngineDocument, AnOpenWithoutPageFactsKeepsTheCount)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { makePdf({ "one", "two", "three" }) };
    QVariantMap full = engine.run(lane, openRequest(src.data.size()), { &src }, {}, { 0 });
    Source again { src.data };
    QVariantMap counted = engine.run(lane,
        Request("open").i("sourceLength", again.data.size()).i("pageFacts", 0).bytes(), { &again }, {}, { 0 });
    // An answer with an error would have no page list either, so the error is ruled out before the
    // empty list is taken as a result.
    ASSERT_FALSE(counted.contains("error")) << counted.value("error").toString().toStdString();
    EXPECT_EQ(full.value("pages").toList().size(), 3);
    EXPECT_TRUE(counted.value("pages").toList().isEmpty());
    EXPECT_EQ(counted.value("pageCount").toLongLong(), 3);
    EXPECT_EQ(counted.value("isEncrypted"), full.value("isEncrypted"));
}

TEST(EngineDocument, SearchHitsAreInUnrotatedUserSpace)
{
    Engine engine;
    int64_t lane = engine.spawn();
    // The same numbers are expected for both rotations. That is the point of the test: the hit is
    // given in the page's own coordinates and does not move when the page is displayed turned.
    for (int rotation : { 0, 90 }) {
        Source src { makePdf({ "nothing here", "find the needle now" }, 612, 792, rotation) };
        Opened doc = openDoc(engine, lane, src);
        // Only the second page holds the word, so there is one hit and its page index is 1.
        QVariantMap answer = engine.run(lane, Request("search").i("handleId", doc.handle).s("query", "needle").bytes());
        QVariantList hits = answer.value("hits").toList();
        ASSERT_EQ(hits.size(), 1) << rotation;
        QVariantMap hit = hits[0].toMap();
        EXPECT_EQ(hit.value("page").toLongLong(), 1);
        // The text starts at x 72 with its baseline at y 692 (lower-left origin).
        double x = hit.value("x").toDouble(), y = hit.value("y").toDouble();
        // The words before the needle push the hit to the right of the text's start, so x has to
        // lie between 102 and 192.
        EXPECT_GT(x, 72 + 30) << rotation;
        EXPECT_LT(x, 72 + 120) << rotation;
        // This is the lower edge of the box, a little below the baseline because of the descent.
        // An upper edge would be about 15 higher and outside the tolerance.
        EXPECT_NEAR(y, 690, 6) << rotation;
        // The box spans the font's ascent and descent.
        EXPECT_NEAR(hit.value("height").toDouble(), 15, 4) << rotation;
        EXPECT_GT(hit.value("width").toDouble(), 20) << rotation;
    }
}

TEST(EngineDocument, FormFieldsListTerminalFieldsWithTheirValues)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { makeFormPdf() };
    Opened doc = openDoc(engine, lane, src);
    ASSERT_FALSE(doc.facts.contains("error")) << doc.facts.value("error").toString().toStdString();
    QVariantList fields = engine.run(lane, Request("formFields").i("handleId", doc.handle).bytes()).value("fields").toList();
    // The checks below go by position, so the order of the fields matters as well as their number.
    // The four are name, the checkbox, the list box and address.street; the parent "address" gets
    // no entry of its own.
    ASSERT_EQ(fields.size(), 4);
    QVariantMap name = fields[0].toMap();
    EXPECT_EQ(name.value("type").toString(), "text");
    EXPECT_EQ(name.value("valueKind").toString(), "text");
    EXPECT_EQ(name.value("text").toString(), "Ada");
    EXPECT_EQ(name.value("tooltip").toString(), "Your name");
    EXPECT_EQ(name.value("maxLength").toLongLong(), 20);
    EXPECT_EQ(name.value("alignment").toLongLong(), 1);
    EXPECT_EQ(name.value("name").toString(), "name");
    EXPECT_TRUE(name.value("hasBounds").toBool());
    EXPECT_DOUBLE_EQ(name.value("width").toDouble(), 200);
    EXPECT_TRUE(name.value("required").toBool());
    EXPECT_FALSE(name.value("readOnly").toBool());

    QVariantMap agree = fields[1].toMap();
    EXPECT_EQ(agree.value("type").toString(), "checkbox");
    EXPECT_EQ(agree.value("valueKind").toString(), "checked");
    EXPECT_TRUE(agree.value("checked").toBool());
    EXPECT_TRUE(agree.value("readOnly").toBool());
    EXPECT_EQ(agree.value("tooltip").toString(), "");
    // A maximum length belongs to text fields. A field without one reports -1, and a missing
    // tooltip reads as an empty string.
    EXPECT_EQ(agree.value("maxLength").toLongLong(), -1);

    QVariantMap colors = fields[2].toMap();
    EXPECT_EQ(colors.value("type").toString(), "listBox");
    EXPECT_EQ(colors.value("valueKind").toString(), "multiChoice");
    // A list box with several selected entries gives them all, as a list and not as one joined
    // text.
    EXPECT_EQ(colors.value("choices").toStringList(), QStringList({ "red", "blue" }));

    QVariantMap street = fields[3].toMap();
    // The name is the full one: the partial names from the parent down, joined with periods, as
    // PDF defines it.
    EXPECT_EQ(street.value("name").toString(), "address.street");
    EXPECT_EQ(street.value("text").toString(), "Main");
}

TEST(EngineDocument, ExtractImagesStreamsJpegRawAndOthersAsPng)
{
    // Kept in a variable so that the streamed bytes can be compared with what went into the PDF.
    QByteArray jpeg = makeJpeg(40, 30);
    // A page drawing a JPEG and a PNG image.
    QByteArray pdf = makeImagePdf(300, 300, { { jpeg, 10, 10, 100, 80 }, { makePng(20, 10), 10, 10, 100, 80 } });
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    Opened doc = openDoc(engine, lane, src);
    Sink sink;
    // The images arrive in the sink, one frame for each, so the answer of the run itself is not
    // looked at.
    engine.run(lane, Request("extractImages").i("handleId", doc.handle).i("page", 0).b("hasSink", true).bytes(), {},
        { &sink });
    std::vector<QByteArray> frames = splitFrames(sink.data);
    ASSERT_EQ(frames.size(), 2u);
    QVariantMap first = decodeAnswer(frames[0]);
    QVariantMap second = decodeAnswer(frames[1]);
    EXPECT_EQ(first.value("format").toString(), "jpeg");
    // Equal bytes show that the JPEG was handed over as stored; decoding and encoding it again
    // would not normally reproduce them.
    EXPECT_EQ(first.value("data").toByteArray(), jpeg);
    // Width and height are those of the image in pixels, 40 by 30, not the 100 by 80 it takes up
    // on the page.
    EXPECT_EQ(first.value("width").toLongLong(), 40);
    EXPECT_EQ(first.value("height").toLongLong(), 30);
    EXPECT_EQ(first.value("bitsPerComponent").toLongLong(), 8);
    EXPECT_FALSE(first.value("colorSpace").toString().isEmpty());
    EXPECT_EQ(second.value("format").toString(), "png");
    // The hex escape ends before the P, which is no hex digit, so this compares the byte 0x89 and
    // then the letters.
    EXPECT_TRUE(second.value("data").toByteArray().startsWith("\x89PNG"));
    EXPECT_EQ(second.value("width").toLongLong(), 20);

    Sink outside;
    // The document has one page, so page 3 does not exist. The error comes through the sink too,
    // as the single frame.
    engine.run(lane, Request("extractImages").i("handleId", doc.handle).i("page", 3).b("hasSink", true).bytes(), {},
        { &outside });
    frames = splitFrames(outside.data);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(decodeAnswer(frames[0]).contains("error"));
}

TEST(EngineDocument, EncryptedFilesNeedTheirPassword)
{
    QByteArray plain = makePdf({ "secret text" });
    struct Case {
        int algorithm;
    } cases[] = { { 1 }, { 2 }, { 3 }, { 4 } };
    for (const Case& c : cases) {
        // As a 32-bit number -4 is 0xFFFFFFFC: every permission bit is set and only the two
        // lowest, reserved ones are clear. That is why the compact mask below is 255, all eight
        // bits.
        QByteArray locked = encryptPdf(plain, c.algorithm, "user", "owner", -4);
        Engine engine;
        int64_t lane = engine.spawn();
        Source a { locked }, b { locked }, d { locked }, e { locked };
        QString none = openDoc(engine, lane, a).facts.value("error").toString();
        // A wrong password is refused with a message about the password, just as a missing one is.
        QString wrong = openDoc(engine, lane, b, "nope").facts.value("error").toString();
        EXPECT_TRUE(none.contains("password", Qt::CaseInsensitive)) << none.toStdString();
        EXPECT_TRUE(wrong.contains("password", Qt::CaseInsensitive)) << wrong.toStdString();
        Opened user = openDoc(engine, lane, d, "user");
        EXPECT_TRUE(user.facts.value("isEncrypted").toBool());
        EXPECT_TRUE(user.facts.value("requiresPassword").toBool());
        // The number the file was encrypted with has to come back, so each of the four cases is
        // recognised as itself.
        EXPECT_EQ(user.facts.value("encryptionAlgorithm").toLongLong(), c.algorithm);
        EXPECT_EQ(user.facts.value("permissionBits").toLongLong(), 255);
        QVariantMap text = engine.run(lane, Request("extract").i("handleId", user.handle).s("format", "text").i("page", 0).bytes());
        EXPECT_TRUE(text.value("text").toString().contains("secret text"));
        // The owner password opens the file as well as the user password does.
        EXPECT_EQ(openDoc(engine, lane, e, "owner").facts.value("pageCount").toLongLong(), 1);
        // The editor refuses the same way.
        Source f { locked };
        QVariantMap editor = engine.run(lane, Request("editorOpen").i("sourceLength", locked.size()).bytes(), { &f }, {}, { 0 });
        EXPECT_TRUE(editor.value("error").toString().contains("password", Qt::CaseInsensitive));
    }
}

TEST(EngineDocument, PermissionsTravelAsTheCompactMask)
{
    // print (0x004) and copy (0x010) over the required bits.
    int p = int(0xFFFFF0C0u | 0x004u | 0x010u);
    // With an empty user password the file opens without asking, so it is encrypted and yet needs
    // no password.
    QByteArray locked = encryptPdf(makePdf({ "x" }), 4, "", "owner", p);
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { locked };
    Opened doc = openDoc(engine, lane, src);
    EXPECT_TRUE(doc.facts.value("isEncrypted").toBool());
    EXPECT_FALSE(doc.facts.value("requiresPassword").toBool());
    // Print goes from 0x004 to 0x01 but copy from 0x010 to 0x08, so the mask is not simply the PDF
    // value shifted down.
    EXPECT_EQ(doc.facts.value("permissionBits").toLongLong(), 0x01 | 0x08);
}

TEST(EngineDocument, AnyFailureToOpenAnEncryptedFileNamesThePassword)
{
    QByteArray locked = encryptPdf(makePdf({ "x" }), 3, "user", "owner", -4);
    QByteArray unknownHandler = locked;
    // The replacement is as long as the original, so the offsets in the cross-reference table stay
    // right and the handler's name is the only thing wrong with the file.
    unknownHandler.replace("/Standard", "/Mystery0");
    QByteArray badRevision = locked;
    // replace() does nothing when the pattern is missing. The file would then be intact and would
    // open, so the pattern is checked for first.
    ASSERT_TRUE(badRevision.contains("/R 4"));
    badRevision.replace("/R 4", "/R 9");
    for (const QByteArray& bytes : { unknownHandler, badRevision }) {
        Engine engine;
        int64_t lane = engine.spawn();
        Source src { bytes };
        // The password given is the right one: the open fails because of the handler or the
        // revision, and the message still has to mention the password.
        QString error = openDoc(engine, lane, src, "user").facts.value("error").toString();
        EXPECT_TRUE(error.contains("password", Qt::CaseInsensitive)) << error.toStdString();
    }
}
