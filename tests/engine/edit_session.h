// An editor over one PDF on its own lane, for the editing-step tests: send
// mutations, save, and read the saved file back through MuPDF itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "engine_harness.h"

namespace engine_test {

class EditSession {
public:
    explicit EditSession(const QByteArray& pdf, const QString& password = {})
        : source_ { pdf }
    {
        lane_ = engine_.spawn();
        Request r("editorOpen");
        r.i("sourceLength", pdf.size());
        if (!password.isNull()) r.s("password", password);
        QVariantMap answer = engine_.run(lane_, r.bytes(), { &source_ }, {}, { 0 });
        EXPECT_FALSE(answer.contains("error")) << answer.value("error").toString().toStdString();
        handle_ = answer.value("handleId").toLongLong();
    }

    // A mutation request with its editOp; add the step's keys and run it.
    Request step(const char* editOp) const
    {
        Request r("editorMutate");
        r.i("handleId", handle_).s("editOp", editOp);
        return r;
    }
    // Runs a step; the error text, or empty on success.
    QString run(const Request& r)
    {
        return engine_.run(lane_, r.bytes()).value("error").toString();
    }
    QVariantMap call(const Request& r, std::vector<Source*> sources = {}, std::vector<Sink*> sinks = {})
    {
        return engine_.run(lane_, r.bytes(), sources, sinks);
    }
    // The same with the engine keeping the channel of the first source, as
    // the application keeps a large merge's source for the editor.
    QVariantMap callKeeping(const Request& r, std::vector<Source*> sources, std::vector<Sink*> sinks = {})
    {
        return engine_.run(lane_, r.bytes(), sources, sinks, {0});
    }
    int64_t handle() const { return handle_; }

    int pageCount()
    {
        return int(call(Request("editorGetMetadata").i("handleId", handle_)).value("pageCount").toLongLong());
    }

    // Saves keeping the document's protection.
    QByteArray save()
    {
        Request r("editorSave");
        r.i("handleId", handle_).i("saveMode", 0).b("compress", true).b("garbageCollect", true).i("encryptMode", 0);
        return saveTo(r);
    }
    // Runs an editorSave request; the written bytes.
    QByteArray saveTo(const Request& r)
    {
        Sink sink;
        QVariantMap saved = engine_.run(lane_, r.bytes(), {}, { &sink });
        EXPECT_TRUE(saved.isEmpty()) << saved.value("error").toString().toStdString();
        return sink.data;
    }

private:
    Engine engine_;
    int64_t lane_ = 0;
    Source source_;
    int64_t handle_ = 0;
};

// Runs one request on a document the engine opened over pdf.
inline QVariantMap askDocument(const QByteArray& pdf, Request request)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    int64_t doc = engine.run(lane, Request("open").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 })
                      .value("handleId")
                      .toLongLong();
    return engine.run(lane, request.i("handleId", doc).bytes());
}

// Opens pdf with MuPDF (authenticating with password) and hands it to body.
inline void inspectPdf(const QByteArray& pdf, const std::function<void(fz_context*, pdf_document*)>& body,
    const char* password = "")
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    ASSERT_NE(ctx, nullptr);
    pdf_document* doc = nullptr;
    fz_try(ctx)
    {
        fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(pdf.constData()),
            size_t(pdf.size()));
        fz_stream* stm = fz_open_buffer(ctx, buffer);
        fz_drop_buffer(ctx, buffer);
        fz_try(ctx) doc = pdf_open_document_with_stream(ctx, stm);
        fz_always(ctx) fz_drop_stream(ctx, stm);
        fz_catch(ctx) fz_rethrow(ctx);
        if (pdf_needs_password(ctx, doc)) pdf_authenticate_password(ctx, doc, password);
    }
    fz_catch(ctx)
    {
        ADD_FAILURE() << "MuPDF cannot open the saved file: " << fz_caught_message(ctx);
        fz_drop_context(ctx);
        return;
    }
    body(ctx, doc);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
}

} // namespace engine_test
