/*
 * Checks the functions that turn wire maps into typed PDF values and typed values back into wire
 * maps. The decoding tests build a map by hand, decode it and compare the result, with absent
 * keys, wrong number types and unknown names among the inputs. The writing tests start from an
 * empty map, let an encoder fill it, and then look at key order, numeric codes and omitted fields.
 * Some bad input throws and some falls back to an empty value, and the tests pin down which is
 * which.
 */
#include "bridge/protocol/value_codec.h"
#include "bridge/protocol/wire_codec.h"

#include <gtest/gtest.h>

using namespace sheaf;

namespace {
// A full image entry that tests copy before overriding a key or two, so a failure points at the
// changed key. Its height is a double while width is an integer, yet the decoded height must equal
// 480.
WireMap imageItem()
{
    return WireMap{{"ppiMin", 72.0}, {"action", "downsampled"}, {"keepReason", ""}, {"objectId", 12}, {"encoding", "jpeg"},
        {"color", "rgb"}, {"indexed", false}, {"bits", 8}, {"width", 640}, {"height", 480.0}, {"softMask", false},
        {"uses", 1}, {"bytesBefore", 1000}, {"bytesAfter", 400}, {"widthAfter", 320}, {"heightAfter", 240}};
}
} // namespace

TEST(ValueCodec, PermissionsFollowEncryption)
{
    // Encrypted with no bits given counts as unrestricted, so the absent key yields full
    // permissions.
    EXPECT_EQ(decodePermissionsFromMap(WireMap{{"isEncrypted", true}}), PdfPermissions::all());
    // Without encryption the bits are ignored, and the result is nullopt, not a set with
    // everything allowed.
    EXPECT_EQ(decodePermissionsFromMap(WireMap{{"isEncrypted", false}, {"permissionBits", 3}}), std::nullopt);
    EXPECT_EQ(decodePermissionsFromMap(WireMap{{"permissionBits", 3}}), std::nullopt);
    // 0x81 sets bits 0 and 7, and exactly print and assemble among the checked flags come out
    // true. This layout differs from the one toBits() produces, where bit 7 is set even for
    // none().
    const auto some = decodePermissionsFromMap(WireMap{{"isEncrypted", true}, {"permissionBits", 0x81}});
    ASSERT_TRUE(some);
    EXPECT_TRUE(some->print && some->assemble);
    EXPECT_FALSE(some->modify || some->copy || some->printHighQuality);
    // As 32-bit values, -4 is 0xFFFFFFFC and -3904 is 0xFFFFF0C0. They differ in eight bits, 2 to
    // 5 and 8 to 11; the remaining bits are the same whatever is allowed.
    EXPECT_EQ(PdfPermissions::all().toBits(), -4);
    EXPECT_EQ(PdfPermissions::none().toBits(), -3904);
}

TEST(ValueCodec, EncryptionAlgorithmByNumber)
{
    // Numbering starts at 1, so 0 is as unknown as 5, and both give nullopt instead of an
    // exception.
    struct Case {
        std::optional<qint64> wire;
        std::optional<PdfEncryptionAlgorithm> expected;
    } cases[] = {{0, std::nullopt}, {5, std::nullopt}, {std::nullopt, std::nullopt}, {1, PdfEncryptionAlgorithm::rc4_40},
        {4, PdfEncryptionAlgorithm::aes256}};
    for (const auto& c : cases) {
        WireMap m;
        // An empty case leaves the key out altogether, which is how absence is tested apart from a
        // bad number.
        if (c.wire) {
            m.set("encryptionAlgorithm", *c.wire);
        }
        EXPECT_EQ(decodeEncryptionAlgorithmFromMap(m), c.expected);
    }
}

TEST(ValueCodec, PageListAndBoxes)
{
    // A rotation of 90.7 is cut to 90, not rounded to 91, and a page without a rotation gets 0.
    const WireMap open{{"pages", WireMapList{WireMap{{"index", 0}, {"width", 612}, {"height", 792.5}, {"rotation", 90.7}},
                                     WireMap{{"index", 1}, {"width", 100.0}, {"height", 50.0}}}}};
    const auto pages = decodePageList(open);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0], (PdfPageInfo{612, 792.5, 90}));
    EXPECT_EQ(pages[1].rotation, 0);
    // The index is required inside a page entry, so leaving it out throws, while a map with no
    // page list at all just gives an empty list.
    EXPECT_THROW(decodePageList(WireMap{{"pages", WireMapList{WireMap{{"width", 1.0}, {"height", 1.0}}}}}), WireFormatError);
    EXPECT_TRUE(decodePageList(WireMap{}).isEmpty());

    const WireMap rect{{"x", 1}, {"y", 2.5}, {"width", 3}, {"height", 4}};
    EXPECT_EQ(decodeMediaBox(rect), (PdfRect{1, 2.5, 3, 4}));
    // A crop box counts only when "has" is true: the same rectangle without the flag, or with it
    // false, gives nullopt. The media box needs no such flag.
    EXPECT_EQ(decodeCropBox(rect), std::nullopt);
    WireMap withHas = rect;
    withHas.set("has", false);
    EXPECT_EQ(decodeCropBox(withHas), std::nullopt);
    withHas.set("has", true);
    EXPECT_EQ(decodeCropBox(withHas), (PdfRect{1, 2.5, 3, 4}));
    EXPECT_THROW(decodeMediaBox(WireMap{{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}}), WireFormatError);
}

TEST(ValueCodec, FormFields)
{
    // The wire marks an absent tooltip by empty text and an absent maximum length by -1. The last
    // entry has an unknown valueKind, which decodes to PdfNoValue without failing the list.
    const WireMap answer{{"fields",
        WireMapList{WireMap{{"type", "text"}, {"valueKind", "text"}, {"text", "hi"}, {"tooltip", ""}, {"maxLength", -1},
                        {"name", "a"}, {"hasBounds", true}, {"x", 1}, {"y", 1}, {"width", 1}, {"height", 1},
                        {"readOnly", true}},
            WireMap{{"type", "checkbox"}, {"valueKind", "checked"}, {"checked", true}, {"tooltip", "Tick"},
                {"maxLength", 4}},
            WireMap{{"type", "listBox"}, {"valueKind", "multiChoice"}, {"choices", QStringList{"x", "y"}}},
            WireMap{{"type", "button"}, {"valueKind", "strange"}}}}};
    const auto fields = decodeFormFields(answer);
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0].value, PdfFormFieldValue(PdfTextValue{"hi"}));
    EXPECT_FALSE(fields[0].tooltip);
    EXPECT_FALSE(fields[0].maxLength);
    EXPECT_TRUE(fields[0].readOnly);
    EXPECT_EQ(fields[1].value, PdfFormFieldValue(PdfCheckedValue{true}));
    EXPECT_EQ(fields[1].tooltip, QString("Tick"));
    EXPECT_EQ(fields[1].maxLength, 4);
    EXPECT_EQ(fields[2].value, PdfFormFieldValue(PdfMultiChoiceValue{{"x", "y"}}));
    EXPECT_EQ(fields[3].value, PdfFormFieldValue(PdfNoValue{}));
    // One capital letter makes the type name unknown, and unlike an unknown valueKind this throws.
    EXPECT_THROW(decodeFormFields(WireMap{{"fields", WireMapList{WireMap{{"type", "Text"}}}}}), PdfEngineError);
    // A whole-numbered double is still refused for maxLength, although page sizes and image
    // heights accept either number type.
    EXPECT_THROW(decodeFormFields(WireMap{{"fields", WireMapList{WireMap{{"type", "text"}, {"maxLength", 2.0}}}}}),
        WireFormatError);
}

TEST(ValueCodec, ImageReport)
{
    WireMap kept = imageItem();
    kept.set("action", "kept").set("keepReason", "tooSmall");
    const auto report = decodeImageReport(WireMap{{"images", WireMapList{imageItem(), kept}}});
    ASSERT_EQ(report.images.size(), 2);
    EXPECT_EQ(report.images[0].keepReason, std::nullopt);
    EXPECT_EQ(report.images[0].objectId, 12);
    EXPECT_EQ(report.images[0].height, 480);
    EXPECT_EQ(report.images[1].keepReason, PdfImageKeepReason::tooSmall);
    // The totals include kept images, 1000 + 1000 and 400 + 400, whereas changed() counts only the
    // downsampled one.
    EXPECT_EQ(report.bytesBefore(), 2000);
    EXPECT_EQ(report.bytesAfter(), 800);
    EXPECT_EQ(report.changed(), 1);

    WireMap badReason = imageItem();
    // The first entry is valid, so this shows that one bad entry fails the whole report.
    badReason.set("keepReason", "tooBig");
    try {
        decodeImageReport(WireMap{{"images", WireMapList{imageItem(), badReason}}});
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_EQ(e.message(), QString("unknown keep reason \"tooBig\" on the wire"));
    }
    WireMap noAction = imageItem();
    // A null action reads as empty text, hence the empty quotes in the message.
    noAction.set("action", nullptr);
    try {
        decodeImageReport(WireMap{{"images", WireMapList{noAction}}});
        FAIL();
    } catch (const PdfEngineError& e) {
        EXPECT_EQ(e.message(), QString("unknown action \"\" on the wire"));
    }
}

TEST(ValueCodec, ConversionWarnings)
{
    // Only the first bar splits the text, so later bars stay in the second part. With no bar the
    // whole text is the first part.
    const WireValue mixed = QStringList{"font|Arial|bold", "plain", "|x"};
    const auto warnings = decodeConversionWarnings(&mixed);
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_EQ(warnings[0], (PdfConversionWarning{"font", "Arial|bold"}));
    EXPECT_EQ(warnings[1], (PdfConversionWarning{"plain", ""}));
    EXPECT_EQ(warnings[2], (PdfConversionWarning{"", "x"}));
    const WireValue number = qint64(3);
    EXPECT_TRUE(decodeConversionWarnings(&number).isEmpty());
    EXPECT_TRUE(decodeConversionWarnings(nullptr).isEmpty());
}

TEST(ValueCodec, Writers)
{
    WireMap save;
    encodeSaveArgs(save, defaultSaveOptions);
    // List equality depends on order, so reordering the writes breaks this. Default options also
    // leave disposeAfter out.
    EXPECT_EQ(save.keys(), (QStringList{"saveMode", "compress", "garbageCollect", "encryptMode", "encryptAlgo",
                               "encryptUserPw", "encryptOwnerPw", "encryptPermissions"}));
    EXPECT_EQ(*save.find("encryptPermissions")->get<qint64>(), -1);

    WireMap config;
    // The owner password comes before the user password here; expecting "u" under encryptUserPw
    // catches a swap. Code 3 for aes128 fits the decoder's numbering, where 4 is aes256.
    encodeSaveArgs(config, PdfSaveFullRewrite{true, true, PdfEncryptionConfig{"o", "u", PdfEncryptionAlgorithm::aes128, PdfPermissions::all()}});
    EXPECT_EQ(*config.find("encryptMode")->get<qint64>(), 2);
    EXPECT_EQ(*config.find("encryptAlgo")->get<qint64>(), 3);
    EXPECT_EQ(*config.find("encryptUserPw")->get<QString>(), QString("u"));
    EXPECT_EQ(*config.find("encryptPermissions")->get<qint64>(), -4);

    WireMap last;
    PdfSaveOptions disposing;
    disposing.disposeAfter = true;
    encodeSaveArgs(last, disposing);
    EXPECT_EQ(*last.find("disposeAfter")->get<bool>(), true);

    WireMap tiled;
    encodeWatermarkArgs(tiled, "DRAFT", PdfWatermarkStyle{}, PdfWatermarkTiled{3, 4});
    // The style comes first, then posType, then the keys belonging to that kind of position, here
    // columns and rows.
    EXPECT_EQ(tiled.keys(), (QStringList{"text", "opacity", "fontSize", "rotation", "r", "g", "b", "layer", "posType",
                                "columns", "rows"}));
    EXPECT_EQ(*tiled.find("posType")->get<qint64>(), 2);
    WireMap corner;
    encodePosition(corner, PdfWatermarkCorner{PdfCorner::bottomRight, 10, 20});
    EXPECT_EQ(*corner.find("corner")->get<qint64>(), 3);
    EXPECT_EQ(*corner.find("posType")->get<qint64>(), 1);

    WireMap policy;
    PdfImagePolicy p;
    p.grayPpi = 150;
    encodeImagePolicy(policy, p);
    // encodeRequest drops null fields, so searching the bytes covers a limit that was never set as
    // well as one stored as null.
    const QByteArray bytes = encodeRequest("x", policy);
    EXPECT_FALSE(bytes.contains("colorPpi"));
    EXPECT_TRUE(bytes.contains("grayPpi"));
    EXPECT_EQ(*policy.find("chroma")->get<QString>(), QString("auto"));

    // Rectangles are flattened to four numbers each with no separator, so two give eight values
    // and order alone tells them apart.
    EXPECT_EQ(encodeRegions({PdfRect{1, 2, 3, 4}, PdfRect{5, 6, 7, 8}}), (WireDoubleList{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ValueCodec, PageSelectionAndTextForms)
{
    EXPECT_EQ(resolvePages(PdfPagesAll{}, 3), (QList<int>{0, 1, 2}));
    EXPECT_TRUE(resolvePages(PdfPagesAll{}, 0).isEmpty());
    // A single page is passed through unchecked, even page 7 of 3. A range excludes its end, so 1
    // to 4 gives 1, 2, 3.
    EXPECT_EQ(resolvePages(PdfPagesSingle{7}, 3), (QList<int>{7}));
    EXPECT_EQ(resolvePages(PdfPagesRange{1, 4}, 10), (QList<int>{1, 2, 3}));
    EXPECT_EQ(toString(PdfRect{1, 2, 3, 4}), QString("PdfRect(x: 1, y: 2, width: 3, height: 4)"));
    EXPECT_EQ(toString(PdfCorner::bottomLeft), QString("PdfCorner.bottomLeft"));
    // Text forms can end up in logs, so the password must not appear in them.
    const QString config = toString(PdfEncryption(PdfEncryptionConfig{"secret", "", PdfEncryptionAlgorithm::aes256, {}}));
    EXPECT_FALSE(config.contains("secret"));
}
