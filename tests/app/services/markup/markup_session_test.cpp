/*
 * Exercises the markup session as a document: reading and writing its JSON, handing out ids, undo
 * and redo, and finding the object under a point. Objects are immutable and shared, so an edit
 * swaps in a changed copy under the same id. Serialized bytes serve as the measure of equality for
 * whole sessions, which makes object order and member order part of what is checked. Reading has
 * three outcomes for odd input: it is refused, corrected, or kept untouched as an unknown object.
 */
#include "services/markup/markup_format_error.h"
#include "services/markup/markup_session.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace orvel;

namespace {

// Sets values that a lost member would not restore by chance, so the round trip notices if either
// is dropped.
MarkupTextStyle style()
{
    MarkupTextStyle s;
    s.bold = true;
    s.background = 0x80FF0000;
    return s;
}

QList<MarkupObjectPtr> everyKind()
{
    // The rect is given by its edges: left, top, right, bottom. The JSON holds left, top, width
    // and height instead.
    const MarkupRect r{0.1, 0.2, 0.4, 0.5};
    auto table = TableMarkup::blank(3, true, QStringLiteral("o4"), 1, r, 2)->withCell(0, 1, QStringLiteral("Zelle"));
    table = std::static_pointer_cast<const TableMarkup>(table);
    // The pages are deliberately out of order, 0, 0, 2, 0, 1, 1, 2, 2, to show how writing
    // regroups the objects. The text holds a line break and Hebrew letters to test escaping and
    // encoding.
    return {
        std::make_shared<const InkMarkup>("o0", 0, r, 0xFF112233u, 0.01, true, QList<QPointF>{{0, 0}, {0.5, 0.25}, {1, 1}}),
        ShapeMarkup::drag({0.1, 0.1}, {0.3, 0.6}, "o1", ShapeKind::arrow, 0, 0xFF0000FFu, 0.005, true),
        ShapeMarkup::drag({0.1, 0.1}, {0.3, 0.6}, "o1b", ShapeKind::ellipse, 2, 0xFF0000FFu, 0.005, false, 0x66FFFF00u),
        std::make_shared<const TextMarkup>("o2", 0, r, QStringLiteral("Hello\nשלום"), style()),
        std::make_shared<const ImageMarkup>("o3", 1, r, 0.5, QStringLiteral("img1.png"), 1.5, 0.4, false),
        table,
        std::make_shared<const LinkMarkup>("o5", 2, r, LinkKind::phone, QStringLiteral("+4912345"), LinkStyle::highlight,
                                           0xFF00FF00u),
        std::make_shared<const LinkMarkup>("o6", 2, r, LinkKind::page, QStringLiteral("3"), LinkStyle::none, 0xFF00FF00u),
    };
}

std::unique_ptr<MarkupSession> roundTrip(const MarkupSession& session)
{
    // Goes through the bytes and not just the JSON tree, so the serializer and the parser are
    // tested as well.
    return MarkupSession::fromJson(OrderedJson::parse(session.toJson().serialize()));
}

// Returns the reader's message, or "(read)" if the JSON was accepted, so that a failed case shows
// which of the two happened. Other exception types pass through and fail the test.
QString refusal(const QByteArray& json)
{
    try {
        MarkupSession::fromJson(OrderedJson::parse(json));
    } catch (const MarkupFormatError& e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

} // namespace

TEST(MarkupJson, EveryKindSurvivesARoundTrip)
{
    const auto objects = everyKind();
    MarkupSession session(objects);
    const auto back = roundTrip(session);
    // The loop below indexes the objects, so a wrong count has to stop the test first.
    ASSERT_EQ(back->objects().size(), objects.size());
    // Written page by page in the order the pages are first reached: 0, 2, 1.
    const QList<QString> order{"o0", "o1", "o2", "o1b", "o5", "o6", "o3", "o4"};
    // Originals are looked up by id because their positions differ after regrouping: o1b was third
    // and is read back fourth.
    for (int i = 0; i < order.size(); ++i) {
        const auto original = session.byId(order.at(i));
        const auto read = back->objects().at(i);
        EXPECT_TRUE(sameMarkup(original, read)) << order.at(i).toStdString();
    }
    // Once the objects are grouped by page, another round must give identical bytes.
    EXPECT_EQ(roundTrip(*back)->toJson().serialize(), back->toJson().serialize());
}

TEST(MarkupJson, UnknownObjectsKeepEveryMember)
{
    // Three ways to be unknown: a type that is not known, a known type with an unknown kind, and a
    // link whose phone value contains spaces. They are kept rather than refused, so loading and
    // saving does not lose them.
    const QByteArray json = R"({"version":1,"pages":{"0":[{"zeta":1,"type":"sticker","id":"x","page":0,"rect":[0,0,0.5,0.5],"alpha":[1,2]},)"
                            R"({"type":"shape","kind":"star","id":"y","page":0,"rect":[0,0,1,1]},)"
                            R"({"type":"link","kind":"phone","value":"12 34 56","id":"z","page":0,"rect":[0,0,1,1]}]}})";
    auto session = MarkupSession::fromJson(OrderedJson::parse(json));
    ASSERT_EQ(session->objects().size(), 3);
    for (const auto& o : session->objects()) {
        EXPECT_EQ(o->kind(), MarkupKind::unknown);
    }
    EXPECT_EQ(session->objects().first()->type(), QStringLiteral("sticker"));
    const QByteArray written = session->toJson().serialize();
    // The comparison covers the order of the members too, with zeta still in front of type.
    EXPECT_TRUE(written.contains(R"({"zeta":1,"type":"sticker","id":"x","page":0,"rect":[0,0,0.5,0.5],"alpha":[1,2]})"));
    // Moving an unknown object rewrites its rect member in place and leaves the rest alone. The
    // edges 0.1 to 0.2 are written as position 0.1 and size 0.1.
    session->replace(session->objects().first()->withRect({0.1, 0.1, 0.2, 0.2}));
    EXPECT_TRUE(session->toJson().serialize().contains(R"({"zeta":1,"type":"sticker","id":"x","page":0,"rect":[0.1,0.1,0.1,0.1],"alpha":[1,2]})"));
}

TEST(MarkupJson, RefusalsNameTheBrokenRule)
{
    const QByteArray obj = R"("id":"a","page":0,"rect":[0,0,1,1])";
    // The version must be a whole number, so 1.0 is refused as well as 2. In the third case the
    // page key is reported and not the incomplete ink object before it, which shows that the keys
    // are checked first. Image names may not contain a slash, a backslash or a NUL, nor be "..",
    // since they name a file inside the image folder. The table has eleven columns.
    const struct {
        QByteArray json;
        QString message;
    } cases[] = {
        {R"({"version":2,"pages":{}})", "Unsupported markup file"},
        {R"({"version":1.0,"pages":{}})", "Unsupported markup file"},
        {R"({"version":1,"pages":{"0":[{"type":"ink"}],"x":[]}})", "Bad page number"},
        {R"({"version":1,"pages":{"0":{}}})", "Bad page"},
        {R"({"version":1,"pages":{"0":[3]}})", "Bad object"},
        {R"({"version":1,"pages":{"1":[{"type":"zzz",)" + obj + "}]}}", "Object on the wrong page"},
        {R"({"version":1,"pages":{"0":[{"type":"zzz","id":"a","page":0,"rect":[0,0,1]}]}})", "rect needs 4 numbers"},
        {R"({"version":1,"pages":{"0":[{"type":"ink",)" + obj + R"(,"points":[1],"color":1,"width":1}]}})", "points needs x,y pairs"},
        {R"({"version":1,"pages":{"0":[{"type":"text",)" + obj + R"(,"text":"a","size":0,"color":1}]}})", "size must be positive"},
        {R"({"version":1,"pages":{"0":[{"type":"image",)" + obj + R"(,"image":"../x.png","ratio":1}]}})", "image needs a file name"},
        {R"({"version":1,"pages":{"0":[{"type":"image",)" + obj + R"(,"image":"a/b.png","ratio":1}]}})", "image needs a file name"},
        {R"({"version":1,"pages":{"0":[{"type":"image",)" + obj + R"(,"image":"..","ratio":1}]}})", "image needs a file name"},
        {R"({"version":1,"pages":{"0":[{"type":"image",)" + obj + R"(,"image":"a\u0000b","ratio":1}]}})", "image needs a file name"},
        {R"({"version":1,"pages":{"0":[{"type":"image",)" + obj + R"(,"image":"c:\\x","ratio":1}]}})", "image needs a file name"},
        {R"({"version":1,"pages":{"0":[{"type":"table",)" + obj + R"(,"colWidths":[1,1,1,1,1,1,1,1,1,1,1],"rowHeights":[1],"cells":[]}]}})", "table too large"},
        {R"({"version":1,"pages":{"0":[{"type":"text",)" + obj + R"(,"text":"a","size":0.02,"color":"red"}]}})", "Bad markup object: "},
    };
    for (const auto& c : cases) {
        const QString got = refusal(c.json);
        // Only the beginning is compared, because the last message goes on with details after its
        // colon.
        EXPECT_TRUE(got.startsWith(c.message)) << c.json.toStdString() << " -> " << got.toStdString();
    }
}

TEST(MarkupJson, ValuesAreNormalisedOnRead)
{
    const QByteArray obj = R"("id":"a","page":0,"rect":[0,0,1,1])";
    // Version 0 is accepted, and out-of-range values are corrected instead of refused.
    auto s = MarkupSession::fromJson(OrderedJson::parse(
        R"({"version":0,"pages":{"0":[{"type":"text",)" + obj + R"(,"text":"a","size":0.5,"color":-1},)"
        R"({"type":"image",)" + obj + R"(,"image":"p.png","ratio":2,"opacity":1.7},)"
        R"({"type":"link",)" + obj + R"(,"kind":"web","value":"https://a.b","color":"x"},)"
        R"({"type":"table",)" + obj + R"(,"colWidths":[1,3],"rowHeights":[0.04],"cells":[["a","b"]],"size":0.001,"color":1,"headerFill":1,"borderColor":1,"borderWidth":0}]}})"));
    const auto* text = s->objects().at(0)->as<TextMarkup>();
    // Text size is cut from 0.5 to 0.1, while the table's 0.001 further down is raised to 0.012.
    EXPECT_EQ(text->style.size, 0.1);
    // A negative colour is taken as its lower 32 bits, so -1 becomes opaque white.
    EXPECT_EQ(text->style.color, 0xFFFFFFFFu);
    EXPECT_EQ(s->objects().at(1)->as<ImageMarkup>()->opacity, 1);
    // After clamping 1.7 the opacity is the full 1, which is left out when writing.
    EXPECT_FALSE(s->objects().at(1)->toJson().find(QStringLiteral("opacity")));
    // A link with an unreadable colour gets the default, unlike a text, where the previous test
    // expects a refusal.
    EXPECT_EQ(s->objects().at(2)->as<LinkMarkup>()->color, LinkMarkup::defaultColor);
    const auto* table = s->objects().at(3)->as<TableMarkup>();
    // Column widths are scaled to add up to 1, so 1 and 3 become a quarter and three quarters.
    EXPECT_EQ(table->colWidths, (QList<double>{0.25, 0.75}));
    EXPECT_EQ(table->style.size, 0.012);
}

TEST(MarkupSession, IdsAreNeverReused)
{
    MarkupSession s;
    EXPECT_EQ(s.newId(), "o0");
    const QString id = s.newId();
    EXPECT_EQ(id, "o1");
    s.add(std::make_shared<const TextMarkup>(id, 0, MarkupRect{0, 0, 0.1, 0.1}, "x", MarkupTextStyle()));
    // Undo could bring o1 back, so its id must stay taken even after the removal.
    s.remove(id);
    EXPECT_EQ(s.newId(), "o2");

    auto loaded = MarkupSession::fromJson(OrderedJson::parse(
        R"({"version":1,"pages":{"0":[{"type":"q","id":"o0","page":0,"rect":[0,0,1,1]},{"type":"q","id":"o2","page":0,"rect":[0,0,1,1]}]}})"));
    // After loading, the numbering passes over ids that are in use: o1 is free between o0 and o2,
    // and then o2 is skipped to reach o3.
    EXPECT_EQ(loaded->newId(), "o1");
    EXPECT_EQ(loaded->newId(), "o3");
}

TEST(MarkupSession, TwoHundredMixedEditsUndoAndRedoExactly)
{
    MarkupSession s;
    // Entry i is the state after i edits, and entry 0 is the empty session. The undo and redo
    // loops rely on this numbering.
    QList<QByteArray> states{s.toJson().serialize()};
    int notified = 0;
    QObject::connect(&s, &MarkupSession::changed, [&notified] { ++notified; });
    // The fixed seed makes the run repeatable, so a failing step number leads back to the same
    // edits.
    QRandomGenerator random(7);
    for (int i = 0; i < 200; ++i) {
        // This is a copy of the list, so it stays valid while the session is edited below.
        const auto objects = s.objects();
        // An empty session can only be added to, as the other edits need an object to work on.
        const int choice = objects.isEmpty() ? 0 : int(random.bounded(4));
        const double x = random.bounded(0.8);
        if (choice == 0) {
            s.add(ShapeMarkup::drag({x, x}, {x + 0.1, x + 0.05}, s.newId(), ShapeKind(random.bounded(4)),
                                    int(random.bounded(3)), 0xFF000000u + i, 0.004, i % 2));
        } else if (choice == 1) {
            const auto target = objects.at(int(random.bounded(int(objects.size()))));
            s.replace(target->withRect({x, x, x + 0.2, x + 0.3}));
        } else if (choice == 2) {
            QStringList ids;
            for (const auto& o : objects) {
                if (random.bounded(3) == 0) {
                    ids.append(o->id);
                }
            }
            if (ids.isEmpty()) {
                // Each pass must make one real edit, or the recorded states and the undo steps
                // would drift apart. An empty choice therefore falls back to the first object.
                ids.append(objects.first()->id);
            }
            s.deleteAll(ids);
        } else {
            // Taking the page from an existing object makes sure there is something to clear.
            const int page = objects.at(0)->page;
            s.clearPage(page);
        }
        states.append(s.toJson().serialize());
    }
    // One notification per edit, also when deleteAll or clearPage removes several objects
    // together.
    EXPECT_EQ(notified, 200);
    for (int i = 199; i >= 0; --i) {
        s.undo();
        // Each undo takes back one whole edit: the first returns to state 199 and the last to the
        // empty session. The test stops at the first difference, since later states would differ
        // as well.
        ASSERT_EQ(s.toJson().serialize(), states.at(i)) << "undo to " << i;
    }
    EXPECT_FALSE(s.canUndo());
    for (int i = 1; i <= 200; ++i) {
        s.redo();
        ASSERT_EQ(s.toJson().serialize(), states.at(i)) << "redo to " << i;
    }
}

TEST(MarkupSession, HitTestFindsTheTopmostObject)
{
    MarkupSession s;
    s.add(std::make_shared<const TextMarkup>("a", 0, MarkupRect{0.1, 0.1, 0.5, 0.5}, "x", MarkupTextStyle()));
    s.add(std::make_shared<const TextMarkup>("b", 0, MarkupRect{0.3, 0.3, 0.6, 0.6}, "y", MarkupTextStyle()));
    // The point lies inside both rects, and the object added later wins.
    EXPECT_EQ(s.hitTest(0, {0.4, 0.4}, 0.7)->id, "b");
    // The point is 0.005 outside the left edge of a, so this hit depends on a small tolerance
    // around the rect.
    EXPECT_EQ(s.hitTest(0, {0.095, 0.2}, 0.7)->id, "a");
    // The same point on another page finds nothing and gives null.
    EXPECT_EQ(s.hitTest(1, {0.4, 0.4}, 0.7), nullptr);
}
