// The draft JSON: what is refused, what is clamped or dropped, and that a
// document within its ranges reads back equal.
#include "services/create/create_document.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

// Drives CreateDocument through JSON bytes in both directions. Text goes through
// OrderedJson::parse into tryFromJson, where an empty optional means the whole document was
// refused, while a bad field inside an accepted document falls back to a default, a limit or
// nothing. The other direction builds documents in memory, serialises them and reads the bytes
// again. The tests use no fixture and each builds its own input.
OrderedJson parse(const char* text) { return OrderedJson::parse(QByteArray(text)); }

std::optional<CreateDocument> read(const char* text) { return CreateDocument::tryFromJson(parse(text)); }

// A refusal is recorded as a non-fatal failure along with the text, and an empty document is
// returned so that the caller's checks can still run. Callers that index into blocks or stamps
// therefore need their own size check first.
CreateDocument readOk(const QByteArray& text)
{
    const auto document = CreateDocument::tryFromJson(OrderedJson::parse(text));
    EXPECT_TRUE(document.has_value()) << text.toStdString();
    return document.value_or(CreateDocument{});
}

// Holds one block of each kind, with values inside the ranges the reader keeps, such as a margin
// of 72 under the limit of 108. A value outside its range would come back changed and break the
// equality in the round trip.
CreateDocument fullDocument()
{
    CreateDocument document;
    document.name = QStringLiteral("Report");
    document.settings = CreatePageSettings{TemplatePaper::usLetter, 72, QStringLiteral("Head"), QStringLiteral("Foot"), false};
    document.minPages = 3;
    CreateBlock heading = CreateBlock::make(HeadingBlock{QStringLiteral("Title"), 2, CreateAlign::center, 0xFF2F55E8});
    // The line break inside the text has to survive JSON escaping.
    CreateBlock text = CreateBlock::make(TextBlock{QStringLiteral("a\nb"), true, true, true, CreateListStyle::numbered,
                                                   CreateAlign::right, 17.5, 0xFF112233});
    text.frame = CreateFrame{2, 0.25, 0.5, 0.5, 120.0};
    CreateBlock photo = CreateBlock::make(PhotoBlock{QStringLiteral("p1.png"), 0.5, CreateAlign::left, QStringLiteral("cap")});
    // This frame has no height while the text block's frame has 120, so both forms of the optional
    // are written and read.
    photo.frame = CreateFrame{0, 0.1, 0.2, 0.3, std::nullopt};
    CreateBlock table = CreateBlock::make(TableBlock{{{"a", "b"}, {"c", "d"}, {"e", ""}}, false});
    ChartBlock chartFields;
    chartFields.kind = CreateChartKind::pie;
    chartFields.cells = {{"", "S"}, {"x", "1"}};
    chartFields.title = QStringLiteral("T");
    chartFields.xLabel = QStringLiteral("X");
    chartFields.yLabel = QStringLiteral("Y");
    chartFields.showLegend = false;
    chartFields.palette = 2;
    chartFields.widthFraction = 0.6;
    chartFields.height = 300;
    chartFields.align = CreateAlign::right;
    document.blocks = {heading, text, photo, table, CreateBlock::make(chartFields), CreateBlock::make(SpacerBlock{30}),
                       CreateBlock::make(DividerBlock{}), CreateBlock::make(PageBreakBlock{})};
    // One stamp has just an image and the other just text. A stamp with both would not read back
    // equal, because the reader empties the text when there is an image.
    document.stamps = {CreateStamp{QStringLiteral("s1"), 4, 0.1, 0.2, 0.3, 2.5, QStringLiteral("sig.png"), QString()},
                       CreateStamp{QStringLiteral("s2"), 0, 0.5, 0.5, 0.2, 4, std::nullopt, QStringLiteral("Approved")}};
    return document;
}

} // namespace

TEST(CreateDocument, RefusesAnythingButAVersionOneObject)
{
    // The version has to be the integer 1: the string "1" and the double 1.0 are refused just like
    // 2 or a missing key.
    for (const char* text : {"{\"v\": 2, \"blocks\": []}", "{\"v\": \"1\"}", "[1]", "{\"v\": 1.0}", "{}", "null"}) {
        EXPECT_FALSE(read(text).has_value()) << text;
    }
    const auto bare = read("{\"v\": 1}");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, CreateDocument{});
    EXPECT_TRUE(bare->name.isEmpty());
    EXPECT_EQ(bare->minPages, 1);
}

TEST(CreateDocument, RoundTripsEveryKind)
{
    const CreateDocument document = fullDocument();
    const QByteArray json = document.toJson().serialize();
    EXPECT_EQ(readOk(json), document);
    // Written as the format says: key order, doubles with a fraction, null image.
    EXPECT_TRUE(json.startsWith("{\"v\":1,\"name\":\"Report\",\"settings\":{\"paper\":\"usLetter\",\"margin\":72.0,"))
        << json.toStdString();
    EXPECT_TRUE(json.contains("\"pages\":3"));
    EXPECT_TRUE(json.contains("\"image\":null,\"text\":\"Approved\""));
    EXPECT_TRUE(json.contains("{\"type\":\"pageBreak\",\"id\":"));
    // The names are gathered from photo blocks and from stamps alike.
    EXPECT_EQ(document.imageNames(), (QSet<QString>{"p1.png", "sig.png"}));
}

TEST(CreateDocument, KeepsTheFirst300BlocksAndRenamesRepeatedIds)
{
    // The unknown type is dropped before counting. If it took one of the 300 places, the last
    // block kept would be d298 instead of d299. It also lets each pass of the loop start with a
    // comma.
    QByteArray blocks = "[{\"type\":\"nothing\"}";
    for (int i = 0; i < 400; ++i) {
        blocks += ",{\"type\":\"divider\",\"id\":\"d" + QByteArray::number(i) + "\"}";
    }
    blocks += "]";
    const CreateDocument many = readOk("{\"v\":1,\"blocks\":" + blocks + "}");
    ASSERT_EQ(many.blocks.size(), 300);
    EXPECT_EQ(many.blocks.first().id, "d0");
    EXPECT_EQ(many.blocks.last().id, "d299");

    // The first holder of an id keeps it and later ones get a fresh id, as does a block with none.
    // Blocks and stamps are both covered.
    const CreateDocument twice = readOk(R"({"v":1,"blocks":[{"type":"spacer","id":"x"},{"type":"divider","id":"x"},
        {"type":"divider"}],"stamps":[{"id":"s","text":"A"},{"id":"s","text":"B"}]})");
    ASSERT_EQ(twice.blocks.size(), 3);
    EXPECT_EQ(twice.blocks[0].id, "x");
    EXPECT_TRUE(twice.blocks[1].is<DividerBlock>());
    EXPECT_NE(twice.blocks[1].id, "x");
    EXPECT_TRUE(twice.blocks[1].id.startsWith('b'));
    EXPECT_TRUE(twice.blocks[2].id.startsWith('b'));
    ASSERT_EQ(twice.stamps.size(), 2);
    EXPECT_EQ(twice.stamps[0].id, "s");
    EXPECT_NE(twice.stamps[1].id, "s");
    EXPECT_EQ(twice.stamps[1].text, "B");
}

TEST(CreateDocument, ReadsFieldsLeniently)
{
    // The check receives a document that was accepted as a whole, so each case is about single
    // fields and not about refusal.
    struct Case {
        const char* json;
        std::function<void(const CreateDocument&)> check;
    };
    const QList<Case> cases{
        {R"({"v":1,"pages":80})", [](const CreateDocument& d) { EXPECT_EQ(d.minPages, 50); }},
        {R"({"v":1,"pages":0})", [](const CreateDocument& d) { EXPECT_EQ(d.minPages, 1); }},
        {R"({"v":1,"pages":2.0})", [](const CreateDocument& d) { EXPECT_EQ(d.minPages, 1); }},
        {R"({"v":1,"settings":{"paper":"a3","margin":500,"pageNumbers":0}})",
         [](const CreateDocument& d) {
             // Three different fallbacks: an unknown paper gives a4, a margin of 500 is clamped to
             // 108, and the number 0 is no boolean, so page numbers stay on.
             EXPECT_EQ(d.settings.paper, TemplatePaper::a4);
             EXPECT_EQ(d.settings.margin, 108);
             EXPECT_TRUE(d.settings.pageNumbers);
         }},
        {R"({"v":1,"settings":"x","blocks":{}})",
         [](const CreateDocument& d) {
             EXPECT_EQ(d.settings, CreatePageSettings{});
             EXPECT_TRUE(d.blocks.isEmpty());
         }},
        {R"({"v":1,"blocks":[{"type":"pageBreak","frame":{"page":1}},{"type":"text","frame":{"width":0.9,"x":0.5,"y":3,"height":"a"}}]})",
         [](const CreateDocument& d) {
             ASSERT_EQ(d.blocks.size(), 2);
             // A page break takes no frame, even when the JSON gives one.
             EXPECT_FALSE(d.blocks[0].frame.has_value());
             ASSERT_TRUE(d.blocks[1].frame.has_value());
             // With a width of 0.9 the left edge can be at most 1 - 0.9 = 0.1, so 0.5 is pulled
             // back. The result is a floating-point difference, hence the tolerant comparison.
             EXPECT_DOUBLE_EQ(d.blocks[1].frame->x, 0.1);
             EXPECT_EQ(d.blocks[1].frame->y, 1);
             EXPECT_FALSE(d.blocks[1].frame->height.has_value());
         }},
        {R"({"v":1,"blocks":[{"type":"text","fontSize":"big","bold":1,"color":"red","list":"stars","align":"center"},
            {"type":"heading","level":3,"align":"nowhere"},{"type":"spacer","height":1e9}]})",
         [](const CreateDocument& d) {
             const auto* text = d.blocks[0].as<TextBlock>();
             ASSERT_NE(text, nullptr);
             // Each bad field falls back by itself, so the valid alignment beside them is still
             // read.
             EXPECT_EQ(text->fontSize, 12);
             EXPECT_FALSE(text->bold);
             EXPECT_EQ(text->color, createInkColor);
             EXPECT_EQ(text->list, CreateListStyle::none);
             EXPECT_EQ(text->align, CreateAlign::center);
             // An unsupported level becomes 1 and is not clamped to the nearest one: 3 does not
             // turn into 2.
             EXPECT_EQ(d.blocks[1].as<HeadingBlock>()->level, 1);
             EXPECT_EQ(d.blocks[1].as<HeadingBlock>()->align, CreateAlign::left);
             EXPECT_EQ(d.blocks[2].as<SpacerBlock>()->height, 400);
         }},
        {R"({"v":1,"blocks":[{"type":"chart","data":[["",1],["a",2]]},{"type":"chart","data":[["a","b"]]},
            {"type":"table","cells":[["a"],["b","c","d"],[1,"e"]]},{"type":"table","cells":[]}]})",
         [](const CreateDocument& d) {
             // Cells that are numbers become empty strings. A chart with a single row is replaced
             // by the sample data, table rows are padded to the widest row, here three cells, and
             // a table without rows becomes an empty 2 by 2 one.
             EXPECT_EQ(d.blocks[0].as<ChartBlock>()->cells, (CreateGrid{{"", ""}, {"a", ""}}));
             EXPECT_EQ(d.blocks[1].as<ChartBlock>()->cells, ChartBlock::sampleCells("Series 1"));
             EXPECT_EQ(d.blocks[2].as<TableBlock>()->cells, (CreateGrid{{"a", "", ""}, {"b", "c", "d"}, {"", "e", ""}}));
             EXPECT_EQ(d.blocks[3].as<TableBlock>()->cells, TableBlock::empty(2, 2));
         }},
        {R"({"v":1,"blocks":[{"type":"photo","image":"../x.png"},{"type":"photo","image":"a/b.png"},
            {"type":"photo","image":".hidden"},{"type":"photo","image":"a..b"},{"type":"photo","image":"ok-1.jpg"}]})",
         [](const CreateDocument& d) {
             // A refused name costs the block its image but not its place, so the fifth block
             // still has index 4.
             for (int i = 0; i < 4; ++i) {
                 EXPECT_FALSE(d.blocks[i].as<PhotoBlock>()->image.has_value()) << i;
             }
             EXPECT_EQ(d.blocks[4].as<PhotoBlock>()->image, QStringLiteral("ok-1.jpg"));
         }},
        {R"({"v":1,"stamps":[{"text":"   "},{"image":"bad/name"},{"image":"s.png","text":"both"},{"text":"t","page":2000,"aspect":99}]})",
         [](const CreateDocument& d) {
             // The blank text and the bad image name leave their stamps with nothing to show, so
             // both are dropped and the third entry moves to index 0.
             ASSERT_EQ(d.stamps.size(), 2);
             EXPECT_EQ(d.stamps[0].image, QStringLiteral("s.png"));
             EXPECT_EQ(d.stamps[0].text, "");
             EXPECT_EQ(d.stamps[1].page, 999);
             EXPECT_EQ(d.stamps[1].aspect, 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(readOk(QByteArray(c.json)));
    }
}

TEST(CreateDocument, CutsLongTexts)
{
    const QString header(60'000, QLatin1Char('h'));
    const QString cell(70, QLatin1Char('c'));
    // The long values are set directly in memory, so the cuts show up after the trip through JSON:
    // 60,000 to 50,000, 70 to 60 and 100 to 80.
    CreateDocument document;
    document.settings.header = header;
    ChartBlock chart;
    chart.cells = {{"", cell}, {"a", "1"}};
    document.blocks = {CreateBlock::make(chart)};
    document.stamps = {CreateStamp{"s", 0, 0, 0, 0.2, 3, std::nullopt, QString(100, QLatin1Char('t'))}};
    const CreateDocument back = readOk(document.toJson().serialize());
    EXPECT_EQ(back.settings.header.size(), 50'000);
    EXPECT_EQ(back.blocks[0].as<ChartBlock>()->cells[0][1].size(), 60);
    EXPECT_EQ(back.stamps[0].text.size(), 80);
}

TEST(CreateDocument, TableResizeAndIds)
{
    const TableBlock table{{{"a", "b"}, {"c", "d"}}, true};
    // The arguments are rows, then columns. Going from 2 by 2 to 3 by 1 drops the second column
    // and adds an empty row.
    EXPECT_EQ(table.resized(3, 1).cells, (CreateGrid{{"a"}, {"c"}, {""}}));
    // Sizes are clamped, so 0 rows gives 1 and 20 columns gives 8.
    EXPECT_EQ(table.resized(0, 20).cells.size(), 1);
    EXPECT_EQ(table.resized(0, 20).columns(), 8);
    EXPECT_EQ(ChartBlock{}.seriesCount(), 1);

    QSet<QString> ids;
    // The ids are made in a tight loop, where one taken from a coarse clock alone would repeat.
    for (int i = 0; i < 1000; ++i) {
        ids.insert(newBlockId());
    }
    EXPECT_EQ(ids.size(), 1000);
    const QString id = newBlockId();
    EXPECT_TRUE(id.startsWith('b'));
    for (const QChar c : id) {
        EXPECT_TRUE(c.isDigit() || (c >= 'a' && c <= 'z')) << id.toStdString();
    }
}
