// Test-side stand-in for the application's half of the engine contract: it
// allocates zero-filled channels, answers read callbacks from byte arrays,
// collects written chunks, and captures posted answers. Callbacks only queue
// an event, as the real ones do; the test thread that waits for an answer
// runs the queued bodies, playing the main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "orvel_abi/engine_abi.h"

namespace engine_test {

// The engine's entry points, bound from a private copy of the engine library
// so that this harness's posting function never replaces the one a bridge in
// the same process registered.
struct EngineApi {
    lane_spawn_fn laneSpawn;
    lane_submit_fn laneSubmit;
    lane_job_cancel_fn laneJobCancel;
    lane_kill_fn laneKill;
    lane_channel_release_fn laneChannelRelease;
    channel_init_read_fn channelInitRead;
    channel_init_write_fn channelInitWrite;
    channel_destroy_read_fn channelDestroyRead;
    channel_destroy_write_fn channelDestroyWrite;
    channel_signal_read_fn channelSignalRead;
    channel_signal_write_fn channelSignalWrite;
    store_post_callback_fn storePostCallback;
};
const EngineApi& api();

// Limits a lane reads when it is spawned.
class LaneLimits {
public:
    LaneLimits(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
    ~LaneLimits() { unsetenv(name_); }
    LaneLimits(const LaneLimits&) = delete;
    LaneLimits& operator=(const LaneLimits&) = delete;

private:
    const char* name_;
};

// Request encoder: fields are written in the order they are added.
class Request {
public:
    explicit Request(const QByteArray& op);
    Request& i(const char* key, int64_t value);
    Request& d(const char* key, double value);
    Request& b(const char* key, bool value);
    Request& s(const char* key, const QString& value);
    Request& ints(const char* key, const std::vector<int>& values);
    Request& reals(const char* key, const std::vector<double>& values);
    Request& strings(const char* key, const QStringList& values);
    QByteArray bytes() const;

private:
    void key(const char* key, uint8_t tag);
    QByteArray op_;
    QByteArray fields_;
    int count_ = 0;
};

// Answer decoder: status 0 gives {"error": text}, status 2 {"cancelled": true},
// the empty answer {"error": "empty response"}. Lists of maps become lists of
// QVariantMap. Throws std::runtime_error on malformed bytes.
QVariantMap decodeAnswer(const QByteArray& bytes);
// Splits a frame stream; throws when it is not complete or ends early.
std::vector<QByteArray> splitFrames(const QByteArray& stream);

struct Source {
    QByteArray data;
    bool fail = false;
    int reads = 0;
};

struct Sink {
    QByteArray data;
    bool fail = false;
    int writes = 0;
    // Whole outputs the engine handed over as a file (ORVEL_WRITE_TAKE_FILE).
    int takenFiles = 0;
};

struct Submitted;

class Engine {
public:
    Engine();
    ~Engine();

    int64_t spawn();
    void cancel(int64_t lane, int64_t jobId);
    void kill(int64_t lane);
    // Submits and returns the job id; keep lists source indexes the engine keeps.
    int64_t submit(int64_t lane, const QByteArray& request, std::vector<Source*> sources = {},
        std::vector<Sink*> sinks = {}, std::vector<int> keep = {});
    // Services callbacks until the job's answer has arrived.
    QByteArray wait(int64_t jobId);
    QVariantMap run(int64_t lane, const QByteArray& request, std::vector<Source*> sources = {},
        std::vector<Sink*> sinks = {}, std::vector<int> keep = {});
    // Services callbacks for the given time (or until none arrive).
    void pump(int milliseconds);
    bool answered(int64_t jobId) const;
    // Waits until a callback is queued, without running it.
    void waitForCallback();
    // Waits for one queued callback and runs it.
    void runOneCallback();

    // Releases every channel a job kept (after its document was disposed).
    void releaseKept(int64_t lane, int64_t jobId);
    int keptChannelCount() const;

private:
    std::vector<std::unique_ptr<Submitted>> jobs_;
    std::vector<int64_t> lanes_;
    int64_t nextJob_ = 1;
};

// An "open" request over a source of length bytes.
QByteArray openRequest(qsizetype length, const QString& password = {});
// What the engine says on opening pdf on a fresh lane: the document's facts,
// or {"error": text}.
QVariantMap openFacts(const QByteArray& pdf, const QString& password = {});
// The text the engine extracts from one page of pdf.
QString pageText(const QByteArray& pdf, int page = 0);
// An "editorSave" request, compressed and garbage-collected; mode is the
// encryptMode (0 keep, 1 remove, 2 encrypt).
Request saveRequest(int64_t handle, int mode, int algorithm = 0, const QString& user = "", const QString& owner = "",
    int permissions = -1);

// Builds a small valid PDF: one page per entry, each with its text drawn in
// Helvetica at 12 pt; sizes in points. Optional rotation per page.
QByteArray makePdf(const std::vector<QString>& pageTexts, double width = 612, double height = 792,
    int rotation = 0);

// A PDF from raw object bodies: object i + 1 is bodies[i], object 1 the
// catalog. Streams are written by the caller.
QByteArray makePdfObjects(const std::vector<QByteArray>& bodies);
// A stream object body with the right /Length.
QByteArray streamObject(const QByteArray& dict, const QByteArray& data);

// One page with a text field, a checkbox, a multi-select list and a nested
// text field ("address.street").
QByteArray makeFormPdf();

// Encrypts pdf with the engine (editorOpen + editorSave, encryptMode 2).
QByteArray encryptPdf(const QByteArray& pdf, int algorithm, const QString& userPassword,
    const QString& ownerPassword, int permissions);

// A tiny opaque JPEG and PNG image built with Qt.
QByteArray makeJpeg(int width, int height);
QByteArray makePng(int width, int height);
// A PNG of random pixels, which compresses badly.
QByteArray makeNoisePng(int width, int height);
// A one-page PDF showing a noise image over the whole page.
QByteArray makeNoisePdf(int pixels);

// An image and where it goes on the page, in points.
struct PlacedImage {
    QByteArray bytes;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
// A one-page PDF that the engine's builder makes from the images, in order;
// throws when the engine refuses one.
QByteArray makeImagePdf(double pageWidth, double pageHeight, const std::vector<PlacedImage>& images);

} // namespace engine_test
