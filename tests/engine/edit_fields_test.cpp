// Form values: text, choice, radio and checkbox fields set by name, their
// appearances drawn again, and the errors that leave every value as it was.
#include <gtest/gtest.h>

#include "edit_session.h"

using namespace engine_test;

namespace {

// The form of makeFormPdf plus a radio group "size" with the states S and L.
QByteArray radioPdf()
{
    // One empty stream, object 7, serves as the appearance of both widgets in every state. Only
    // the keys under /N matter here, as they name the states: S or Off for the first widget, L or
    // Off for the second.
    QByteArray on = "<< /Length 0 >>\nstream\n\nendstream";
    return makePdfObjects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R] >>",
        "<< /FT /Btn /Ff 49152 /T (size) /V /S /Kids [5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /S /Rect [50 700 70 720] /P 3 0 R"
        " /AP << /N << /S 7 0 R /Off 7 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /AS /Off /Rect [90 700 110 720] /P 3 0 R"
        " /AP << /N << /L 7 0 R /Off 7 0 R >> >> >>",
        on,
    });
}

// name -> value as the engine's formFields reports it.
QVariantMap fieldValues(const QByteArray& pdf)
{
    // The map orders its entries by name, so two results compare equal whatever order the fields
    // came in. A second field of the same name would overwrite the first.
    QVariantMap values;
    for (const QVariant& f : askDocument(pdf, Request("formFields")).value("fields").toList()) {
        QVariantMap field = f.toMap();
        QString kind = field.value("valueKind").toString();
        // The kind decides which key holds the value: a checkbox gives a boolean, a multiple
        // choice its list of choices, and everything else its text, the radio group included.
        values[field.value("name").toString()] = kind == "checked" ? field.value("checked")
            : kind == "multiChoice"                                 ? field.value("choices")
                                                                    : field.value("text");
    }
    return values;
}

} // namespace

TEST(EditFields, ValuesAreSetByNameAndDrawn)
{
    EditSession editor(makeFormPdf());
    EXPECT_EQ(editor.run(editor.step("setFormFieldValue").s("fieldName", "name").s("value", "Grace Hopper")), "");
    // A dot joins the partial names from parent to child, so this sets "street" under "address".
    EXPECT_EQ(editor.run(editor.step("setFormFieldValue").s("fieldName", "address.street").s("value", "42")), "");
    EXPECT_EQ(editor.run(editor.step("setCheckboxFieldValue").s("fieldName", "agree").b("checked", false)), "");
    QByteArray saved = editor.save();
    QVariantMap values = fieldValues(saved);
    EXPECT_EQ(values.value("name").toString(), "Grace Hopper");
    EXPECT_EQ(values.value("address.street").toString(), "42");
    EXPECT_EQ(values.value("agree").toBool(), false);
    // The widget shows the new value (its appearance was drawn again).
    EXPECT_TRUE(pageText(saved).contains("Grace Hopper")) << pageText(saved).toStdString();

    // The session goes on after a save, and the box has to find its way back to its on state after
    // having been switched off.
    EXPECT_EQ(editor.run(editor.step("setCheckboxFieldValue").s("fieldName", "agree").b("checked", true)), "");
    EXPECT_EQ(fieldValues(editor.save()).value("agree").toBool(), true);
}

TEST(EditFields, RadioValuesAreStatesOfTheGroup)
{
    EditSession editor(radioPdf());
    EXPECT_EQ(editor.run(editor.step("setFormFieldValue").s("fieldName", "size").s("value", "L")), "");
    QByteArray saved = editor.save();
    EXPECT_EQ(fieldValues(saved).value("size").toString(), "L");
    inspectPdf(saved, [](fz_context* ctx, pdf_document* doc) {
        pdf_obj* annots = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, 0), PDF_NAME(Annots));
        // The group's value and its widgets' states are stored apart. Going from S to L has to
        // switch the first widget off as well as the second one on, or both would show as chosen.
        EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, 0), PDF_NAME(AS))), "Off");
        EXPECT_STREQ(pdf_to_name(ctx, pdf_dict_get(ctx, pdf_array_get(ctx, annots, 1), PDF_NAME(AS))), "L");
    });
    // Neither widget has a state called XL, so the value is refused.
    EXPECT_TRUE(editor.run(editor.step("setFormFieldValue").s("fieldName", "size").s("value", "XL"))
                    .contains("not a choice"));
    // The refused request leaves L, the last value accepted, and does not fall back to the S of
    // the input.
    EXPECT_EQ(fieldValues(editor.save()).value("size").toString(), "L");
}

TEST(EditFields, BadRequestsLeaveEveryValue)
{
    QByteArray form = makeFormPdf();
    EditSession editor(form);
    // Taken from a save and not from the input, so that both sides of the final comparison have
    // gone through the same saving.
    QVariantMap before = fieldValues(editor.save());
    struct Case {
        Request request;
        // Only a part of the message is compared. The cases include a missing child of an existing
        // parent, an empty name, a value or checked flag left out, and a text of 21 characters,
        // which is too long for "name".
        const char* error;
    } cases[] = {
        { editor.step("setFormFieldValue").s("fieldName", "nobody").s("value", "x"), "no form field named \"nobody\"" },
        { editor.step("setFormFieldValue").s("fieldName", "address.nowhere").s("value", "x"), "no form field" },
        { editor.step("setFormFieldValue").s("fieldName", "").s("value", "x"), "no form field" },
        { editor.step("setFormFieldValue").s("fieldName", "name"), "no value" },
        { editor.step("setFormFieldValue").s("fieldName", "name").s("value", QString(21, 'x')), "longer" },
        { editor.step("setCheckboxFieldValue").s("fieldName", "name").b("checked", true), "not a checkbox" },
        { editor.step("setCheckboxFieldValue").s("fieldName", "ghost").b("checked", true), "no form field" },
        { editor.step("setCheckboxFieldValue").s("fieldName", "agree"), "no checked value" },
    };
    // All cases run in one session, so a single comparison afterwards covers any change that one
    // of them let through.
    for (const Case& c : cases) EXPECT_TRUE(editor.run(c.request).contains(c.error)) << c.error;
    EXPECT_EQ(fieldValues(editor.save()), before);
    // Two empty maps would also be equal; this shows that real values were read.
    EXPECT_EQ(before.value("name").toString(), "Ada");
}
