/*
 * Drives the PDF engine library from tests through its C entry points and builds the PDF and image
 * fixtures they use. A request is encoded as tagged binary fields and submitted to a lane with
 * channels for its inputs and outputs. Engine threads only put answers and callback numbers into
 * one mutex-guarded state; the thread that calls wait, pump or runOneCallback takes them out and
 * does the actual reading and writing. A job that needs data therefore stands still until one of
 * those calls is made. Channels marked as kept outlive their job until they are released or the
 * Engine is destroyed.
 */
#include "engine_harness.h"

#include "support/form_pdf.h"
#include "support/pdf_file.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

// The library this binary links; its path locates the file to copy.
extern "C" int64_t lane_spawn(void);

namespace engine_test {

// Loads a private copy of the engine on first use and binds its entry points. The initialiser of
// the static runs once; if it throws, the next call tries again.
const EngineApi& api()
{
    static const EngineApi loaded = [] {
        QString path = qEnvironmentVariable("ORVEL_PDF_ENGINE");
        if (path.isEmpty()) {
            Dl_info info {};
            if (dladdr(reinterpret_cast<void*>(&lane_spawn), &info) && info.dli_fname) path = info.dli_fname;
        }
        // Static, so the directory with the copied libraries stays on disk until the process exits
        // instead of vanishing when the lambda returns.
        static QTemporaryDir dir;
        QString copy = dir.filePath("engine_under_test.so");
        if (!QFile::copy(path, copy)) throw std::runtime_error("cannot copy the engine library");
        // qpdf's passes, which the engine loads from beside its own file.
        const QString passes = QStringLiteral("liborvel_pdf_repack.so");
        if (!QFile::copy(QFileInfo(path).dir().filePath(passes), dir.filePath(passes)))
            throw std::runtime_error("cannot copy the library of qpdf's passes");
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a test, and
        // RTLD_LOCAL keeps the copy's symbols out of the lookup for other libraries. The handle is
        // never closed, so the bound pointers stay valid.
        void* handle = dlopen(QFile::encodeName(copy).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        // Throws with the symbol's name, so a library lacking an entry point fails at load and not
        // through a call on a null pointer.
        auto bind = [handle](const char* name) {
            void* symbol = dlsym(handle, name);
            if (!symbol) throw std::runtime_error(std::string("missing entry point ") + name);
            return symbol;
        };
        EngineApi a;
        a.laneSpawn = reinterpret_cast<lane_spawn_fn>(bind("lane_spawn"));
        a.laneSubmit = reinterpret_cast<lane_submit_fn>(bind("lane_submit"));
        a.laneJobCancel = reinterpret_cast<lane_job_cancel_fn>(bind("lane_job_cancel"));
        a.laneKill = reinterpret_cast<lane_kill_fn>(bind("lane_kill"));
        a.laneChannelRelease = reinterpret_cast<lane_channel_release_fn>(bind("lane_channel_release"));
        a.channelInitRead = reinterpret_cast<channel_init_read_fn>(bind("channel_init_read"));
        a.channelInitWrite = reinterpret_cast<channel_init_write_fn>(bind("channel_init_write"));
        a.channelDestroyRead = reinterpret_cast<channel_destroy_read_fn>(bind("channel_destroy_read"));
        a.channelDestroyWrite = reinterpret_cast<channel_destroy_write_fn>(bind("channel_destroy_write"));
        a.channelSignalRead = reinterpret_cast<channel_signal_read_fn>(bind("channel_signal_read"));
        a.channelSignalWrite = reinterpret_cast<channel_signal_write_fn>(bind("channel_signal_write"));
        a.storePostCallback = reinterpret_cast<store_post_callback_fn>(bind("store_post_callback"));
        return a;
    }();
    return loaded;
}

namespace {

// Little-endian, as Reader::u16 expects: 0x1234 becomes the bytes 34 12.
void putU16(QByteArray& out, uint16_t v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void putU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}

// The low half goes first, which makes the eight bytes little-endian as a whole.
void putU64(QByteArray& out, uint64_t v)
{
    putU32(out, uint32_t(v));
    putU32(out, uint32_t(v >> 32));
}

// Posted answers and queued callback runs, shared with the engine threads.
struct Shared {
    // Guards both containers below; changed is notified after either of them grows.
    std::mutex mutex;
    std::condition_variable changed;
    // Keyed by the port of the posted message. submit passes the job id as the port, so wait finds
    // its answer under the job id.
    std::map<int64_t, QByteArray> answers;
    // Slot numbers in the order their callbacks fired; one entry stands for one run of runSlot.
    std::deque<int> events;
};

// A function-local static is initialised once even if several threads arrive together, so engine
// threads may be the first to call this.
Shared& shared()
{
    static Shared s;
    return s;
}

// Called by the engine to deliver an answer. The bytes are deep-copied before the lock is taken,
// so the stored answer does not depend on the message's buffer.
bool postAnswer(int64_t port, orvel_engine_message* message)
{
    QByteArray bytes(reinterpret_cast<const char*>(message->bytes), qsizetype(message->length));
    std::lock_guard lock(shared().mutex);
    shared().answers[port] = bytes;
    shared().changed.notify_all();
    return true;
}

// What a callback number refers to: the channel, and the Source or Sink that serves it, depending
// on read. The pointers are borrowed, so the Source or Sink must live as long as the slot is in
// use.
struct Slot {
    bool used = false;
    bool read = false;
    void* channel = nullptr;
    Source* source = nullptr;
    Sink* sink = nullptr;
};

// Upper limit for channels bound at one time, kept ones included, over all Engines in the process.
// A job with two sources and one sink takes three slots.
constexpr int kSlots = 128;
Slot g_slots[kSlots];

// The callback type carries no argument, so the slot number is compiled into the function itself.
// It only queues the number and leaves g_slots alone; the work happens later in runSlot on the
// thread that drains the queue.
template <int N>
void trampoline()
{
    std::lock_guard lock(shared().mutex);
    shared().events.push_back(N);
    shared().changed.notify_all();
}

// Expands 0 to kSlots - 1 into one function per slot, so that entry i of the table queues the
// number i.
template <int... N>
constexpr std::array<orvel_channel_callback, sizeof...(N)> makeTrampolines(std::integer_sequence<int, N...>)
{
    return { &trampoline<N>... };
}

const auto g_trampolines = makeTrampolines(std::make_integer_sequence<int, kSlots>());

// Takes the lowest free slot and returns its index, which also selects the trampoline to hand to
// the engine. Throws when all are taken.
int bindSlot(bool read, void* channel, Source* source, Sink* sink)
{
    for (int i = 0; i < kSlots; ++i) {
        if (!g_slots[i].used) {
            g_slots[i] = Slot { true, read, channel, source, sink };
            return i;
        }
    }
    throw std::runtime_error("no free callback slot");
}

// Channel fields are addressed by byte offset; memcpy reads them without alignment or aliasing
// trouble.
int64_t readI64(const void* base, size_t offset)
{
    int64_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 8);
    return v;
}

// Sets bits while leaving those already present in the flags word as they were.
void orFlags(void* base, size_t offset, uint32_t bits)
{
    uint32_t f;
    std::memcpy(&f, static_cast<uint8_t*>(base) + offset, 4);
    f |= bits;
    std::memcpy(static_cast<uint8_t*>(base) + offset, &f, 4);
}

// The bodies the application runs on its main thread for one callback.
void runSlot(int index)
{
    Slot& slot = g_slots[index];
    // A callback may still be queued when its job ends and the slot is given back; the channel is
    // freed by then, so the event is dropped.
    if (!slot.used) return;
    if (slot.read) {
        uint8_t* ch = static_cast<uint8_t*>(slot.channel);
        Source* src = slot.source;
        // Counted before the failure check, so refused reads are included.
        src->reads++;
        if (src->fail) {
            orFlags(ch, ORVEL_READ_FLAGS, ORVEL_CHANNEL_FLAG_FAILED);
        } else {
            int64_t offset = readI64(ch, ORVEL_READ_REQUEST_OFFSET);
            int64_t count = readI64(ch, ORVEL_READ_REQUEST_COUNT);
            // Clamps the request to what the source holds. With 100 bytes of data, offset 90 and
            // count 50 give min(50, 10) = 10, while offset 120 gives -20, raised to 0. A read at
            // or past the end is thus answered with length 0 and not as a failure.
            int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, src->data.size() - offset));
            // The channel's data area is fixed in size, so a larger request gets a short answer.
            n = std::min<int64_t>(n, ORVEL_READ_DATA_SIZE);
            if (n > 0) std::memcpy(ch + ORVEL_READ_DATA, src->data.constData() + offset, size_t(n));
            std::memcpy(ch + ORVEL_READ_RESPONSE_LENGTH, &n, 8);
            // Set after the data and the length are in place, and before the signal that tells the
            // engine to look.
            orFlags(ch, ORVEL_READ_FLAGS, ORVEL_READ_FLAG_ANSWERED);
        }
        // Signalled on failure too, since the engine has to learn of the failed flag as well.
        api().channelSignalRead(ch);
    } else {
        uint8_t* ch = static_cast<uint8_t*>(slot.channel);
        Sink* sink = slot.sink;
        sink->writes++;
        if (sink->fail) {
            orFlags(ch, ORVEL_WRITE_FLAGS, ORVEL_CHANNEL_FLAG_FAILED);
        } else {
            int64_t n = readI64(ch, ORVEL_WRITE_CHUNK_LENGTH);
            // This special chunk length means the data area holds no output bytes but a 64-bit
            // file length followed by a NUL-terminated UTF-8 path.
            if (n == ORVEL_WRITE_TAKE_FILE) {
                // A whole output in a file: taken by reading it, as a file
                // sink takes it by a link.
                const int64_t length = readI64(ch, ORVEL_WRITE_DATA);
                QFile file(QString::fromUtf8(reinterpret_cast<const char*>(ch + ORVEL_WRITE_DATA + 8)));
                const QByteArray whole = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                sink->takenFiles++;
                // The size must match the announced length; otherwise nothing is appended and the
                // channel is marked as failed.
                if (whole.size() == length) {
                    sink->data.append(whole);
                    orFlags(ch, ORVEL_WRITE_FLAGS, ORVEL_WRITE_FLAG_TAKEN);
                } else {
                    orFlags(ch, ORVEL_WRITE_FLAGS, ORVEL_CHANNEL_FLAG_FAILED);
                }
            } else {
                sink->data.append(reinterpret_cast<const char*>(ch + ORVEL_WRITE_DATA), qsizetype(n));
                orFlags(ch, ORVEL_WRITE_FLAGS, ORVEL_WRITE_FLAG_TAKEN);
            }
        }
        api().channelSignalWrite(ch);
    }
}

} // namespace

// One job and the memory lent to the engine for it. The read vectors, lengths and keep share one
// index per source, and the write vectors one per sink. A null entry in readChannels means that
// channel has been destroyed and freed.
struct Submitted {
    int64_t id = 0;
    int64_t lane = 0;
    QByteArray request;
    std::vector<void*> readChannels, writeChannels;
    std::vector<orvel_channel_callback> readCallbacks, writeCallbacks;
    std::vector<int> readSlots, writeSlots;
    std::vector<int64_t> lengths;
    std::vector<uint8_t> keep;
    bool answered = false;
    QByteArray answer;
};

Request::Request(const QByteArray& op) : op_(op) { }

// Starts a field: one length byte, the key, then the type tag. The length must fit that byte, so
// keys are limited to 255 bytes. Counting here means a setter must call this exactly once per
// field.
void Request::key(const char* k, uint8_t tag)
{
    fields_.append(char(std::strlen(k)));
    fields_.append(k);
    fields_.append(char(tag));
    count_++;
}

// Picks the narrower encoding that fits: 5 is sent as tag 1 with four bytes, 3000000000 as tag 2
// with eight. The lower bound is one above the 32-bit minimum, so -2147483648 also goes out as
// eight bytes.
Request& Request::i(const char* k, int64_t v)
{
    if (v >= -2147483647LL && v <= 2147483647LL) {
        key(k, 1);
        putU32(fields_, uint32_t(int32_t(v)));
    } else {
        key(k, 2);
        putU64(fields_, uint64_t(v));
    }
    return *this;
}

Request& Request::d(const char* k, double v)
{
    key(k, 3);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    putU64(fields_, bits);
    return *this;
}

Request& Request::b(const char* k, bool v)
{
    key(k, 4);
    fields_.append(char(v ? 1 : 0));
    return *this;
}

// The prefix counts UTF-8 bytes, not characters: a single "é" is sent with length 2.
Request& Request::s(const char* k, const QString& v)
{
    key(k, 5);
    QByteArray u = v.toUtf8();
    putU32(fields_, uint32_t(u.size()));
    fields_.append(u);
    return *this;
}

Request& Request::ints(const char* k, const std::vector<int>& values)
{
    key(k, 7);
    putU32(fields_, uint32_t(values.size()));
    for (int v : values) putU32(fields_, uint32_t(v));
    return *this;
}

Request& Request::reals(const char* k, const std::vector<double>& values)
{
    key(k, 8);
    putU32(fields_, uint32_t(values.size()));
    for (double v : values) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        putU64(fields_, bits);
    }
    return *this;
}

Request& Request::strings(const char* k, const QStringList& values)
{
    key(k, 9);
    putU32(fields_, uint32_t(values.size()));
    for (const QString& v : values) {
        QByteArray u = v.toUtf8();
        putU32(fields_, uint32_t(u.size()));
        fields_.append(u);
    }
    return *this;
}

// Puts the operation name and the field count in front of the fields. Request("open").i("n", 5)
// gives 04 "open", 01 00, then 01 "n" 01 05 00 00 00, 14 bytes in total.
QByteArray Request::bytes() const
{
    QByteArray out;
    out.append(char(op_.size()));
    out.append(op_);
    putU16(out, uint16_t(count_));
    out.append(fields_);
    return out;
}

namespace {

// Decodes the engine's binary answers, with the same tags and byte order as Request writes. It
// moves forward through its own QByteArray and throws instead of reading beyond the end, so a
// malformed answer shows up as an exception in the test.
class Reader {
public:
    explicit Reader(const QByteArray& b) : b_(b) { }
    void need(qsizetype n) const
    {
        if (n < 0 || pos_ + n > b_.size()) throw std::runtime_error("read past the end");
    }
    uint8_t u8()
    {
        need(1);
        return uint8_t(b_[pos_++]);
    }
    uint32_t u32()
    {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }
    uint64_t u64()
    {
        // Two statements, because the operands of | have no fixed evaluation order and the low
        // half must be read first.
        uint64_t lo = u32();
        uint64_t hi = u32();
        return lo | (hi << 32);
    }
    uint16_t u16()
    {
        need(2);
        uint16_t v = uint16_t(uint8_t(b_[pos_]) | (uint8_t(b_[pos_ + 1]) << 8));
        pos_ += 2;
        return v;
    }
    QByteArray take(qsizetype n)
    {
        need(n);
        QByteArray out = b_.mid(pos_, n);
        pos_ += n;
        return out;
    }
    QString utf8(qsizetype n)
    {
        QByteArray raw = take(n);
        QString s = QString::fromUtf8(raw);
        // fromUtf8 replaces malformed sequences with U+FFFD instead of failing, so encoding the
        // result again and comparing exposes them.
        if (s.toUtf8() != raw) throw std::runtime_error("invalid UTF-8");
        return s;
    }
    // Reads a 16-bit count and that many key and value pairs. A repeated key replaces the earlier
    // value.
    QVariantMap map()
    {
        QVariantMap out;
        uint16_t count = u16();
        for (int i = 0; i < count; ++i) {
            uint8_t kl = u8();
            QString k = utf8(kl);
            out.insert(k, value());
        }
        return out;
    }
    // Reads one tag and its payload. Tags 0, 6 and 10 (null, raw bytes, list of maps) have no
    // setter in Request and occur here only for decoding. An unknown tag must throw, since its
    // length cannot be known and the rest could not be located.
    QVariant value()
    {
        uint8_t tag = u8();
        switch (tag) {
        case 0: return {};
        // The cast through int32_t restores the sign before widening: ff ff ff ff becomes -1, not
        // 4294967295.
        case 1: return QVariant::fromValue<qint64>(int32_t(u32()));
        case 2: return QVariant::fromValue<qint64>(int64_t(u64()));
        case 3: {
            uint64_t bits = u64();
            double d;
            std::memcpy(&d, &bits, 8);
            return d;
        }
        case 4: return u8() != 0;
        case 5: return utf8(u32());
        case 6: return take(u32());
        case 7: {
            QVariantList l;
            uint32_t n = u32();
            for (uint32_t i = 0; i < n; ++i) l.append(QVariant::fromValue<qint64>(int32_t(u32())));
            return l;
        }
        case 8: {
            QVariantList l;
            uint32_t n = u32();
            for (uint32_t i = 0; i < n; ++i) {
                uint64_t bits = u64();
                double d;
                std::memcpy(&d, &bits, 8);
                l.append(d);
            }
            return l;
        }
        case 9: {
            QStringList l;
            uint32_t n = u32();
            for (uint32_t i = 0; i < n; ++i) l.append(utf8(u32()));
            return l;
        }
        case 10: {
            QVariantList l;
            uint32_t n = u32();
            for (uint32_t i = 0; i < n; ++i) {
                // Each map has its own length prefix and reader, so a map that overruns its bytes
                // throws instead of consuming the next one.
                Reader inner(take(u32()));
                l.append(inner.map());
            }
            return l;
        }
        default: throw std::runtime_error("unknown tag");
        }
    }

private:
    QByteArray b_;
    qsizetype pos_ = 0;
};

} // namespace

// The first byte is the status: 0 is followed by an error text, 2 means cancelled, and other
// values by a map of results. Errors come back as an "error" entry, which callers must check for;
// only malformed bytes throw.
QVariantMap decodeAnswer(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return { { "error", "empty response" } };
    Reader r(bytes);
    uint8_t status = r.u8();
    if (status == 0) return { { "error", r.utf8(r.u32()) } };
    if (status == 2) return { { "cancelled", true } };
    return r.map();
}

// Splits length-prefixed frames up to a zero length. The bytes 02 00 00 00 "ab" 00 00 00 00 give
// the single frame "ab". A stream that stops without the zero makes Reader throw, so truncated
// output is noticed.
std::vector<QByteArray> splitFrames(const QByteArray& stream)
{
    std::vector<QByteArray> frames;
    Reader r(stream);
    for (;;) {
        uint32_t n = r.u32();
        if (n == 0) return frames;
        frames.push_back(r.take(n));
    }
}

Engine::Engine()
{
    api().storePostCallback(&postAnswer);
}

// Kills the lanes first, then waits for open jobs, and frees the remaining channels last, so that
// an engine thread still finishing a job finds its memory in place.
Engine::~Engine()
{
    for (int64_t lane : lanes_) api().laneKill(lane);
    // Jobs not waited for keep their memory; the lanes of a test are killed
    // and answer them, so service what is left before freeing anything.
    for (auto& job : jobs_) {
        if (!job->answered) {
            // An exception leaving a destructor would end the process, so a job that never answers
            // is passed over.
            try {
                wait(job->id);
            } catch (...) {
            }
        }
    }
    for (auto& job : jobs_) {
        for (size_t i = 0; i < job->readChannels.size(); ++i) {
            // Null entries were already freed by wait or releaseKept; those left are mostly kept
            // channels.
            if (!job->readChannels[i]) continue;
            g_slots[job->readSlots[i]].used = false;
            api().channelDestroyRead(job->readChannels[i]);
            std::free(job->readChannels[i]);
        }
    }
}

int64_t Engine::spawn()
{
    int64_t lane = api().laneSpawn();
    lanes_.push_back(lane);
    return lane;
}

// Only passes the request on. The job's channels stay allocated, so it still has to be waited for.
void Engine::cancel(int64_t lane, int64_t jobId)
{
    api().laneJobCancel(lane, jobId);
}

void Engine::kill(int64_t lane)
{
    api().laneKill(lane);
}

// Runs exactly one queued callback, waiting up to 60 seconds for it. This lets a test stop a job
// between two reads or writes.
void Engine::runOneCallback()
{
    int event = -1;
    {
        std::unique_lock lock(shared().mutex);
        if (!shared().changed.wait_for(lock, std::chrono::seconds(60), [] { return !shared().events.empty(); }))
            throw std::runtime_error("no callback in time");
        event = shared().events.front();
        shared().events.pop_front();
    }
    runSlot(event);
}

// Waits until a callback is queued but leaves it there, so the job stays blocked on that read or
// write until something drains the queue.
void Engine::waitForCallback()
{
    std::unique_lock lock(shared().mutex);
    if (!shared().changed.wait_for(lock, std::chrono::seconds(60), [] { return !shared().events.empty(); }))
        throw std::runtime_error("no callback in time");
}

// Sets up channels, slots and callbacks, hands them to the lane and returns without waiting. keep
// lists indexes into sources: { 0 } keeps the first source's channel after the answer. Sources and
// sinks are borrowed and must outlive the job, or for a kept channel its release.
int64_t Engine::submit(int64_t lane, const QByteArray& request, std::vector<Source*> sources,
    std::vector<Sink*> sinks, std::vector<int> keep)
{
    auto job = std::make_unique<Submitted>();
    job->id = nextJob_++;
    job->lane = lane;
    job->request = request;
    for (size_t i = 0; i < sources.size(); ++i) {
        // Zeroed memory, so the flags and lengths start at 0 before the engine's own
        // initialisation.
        void* ch = std::calloc(1, ORVEL_READ_CHANNEL_SIZE);
        api().channelInitRead(ch);
        int slot = bindSlot(true, ch, sources[i], nullptr);
        job->readChannels.push_back(ch);
        job->readSlots.push_back(slot);
        job->readCallbacks.push_back(g_trampolines[size_t(slot)]);
        job->lengths.push_back(sources[i]->data.size());
        bool kept = std::find(keep.begin(), keep.end(), int(i)) != keep.end();
        job->keep.push_back(kept ? 1 : 0);
    }
    for (Sink* sink : sinks) {
        void* ch = std::calloc(1, ORVEL_WRITE_CHANNEL_SIZE);
        api().channelInitWrite(ch);
        int slot = bindSlot(false, ch, nullptr, sink);
        job->writeChannels.push_back(ch);
        job->writeSlots.push_back(slot);
        job->writeCallbacks.push_back(g_trampolines[size_t(slot)]);
    }
    // The pointers passed refer to the request bytes and arrays inside the job. Moving the
    // unique_ptr into jobs_ afterwards moves only the pointer, so these addresses stay valid.
    api().laneSubmit(lane, job->id, reinterpret_cast<const uint8_t*>(job->request.constData()),
        uint32_t(job->request.size()), int32_t(sources.size()), job->readChannels.data(), job->readCallbacks.data(),
        job->lengths.data(), job->keep.data(), int32_t(sinks.size()), job->writeChannels.data(),
        job->writeCallbacks.data(), job->id);
    int64_t id = job->id;
    jobs_.push_back(std::move(job));
    return id;
}

// Serves callbacks of whatever job is queued until this job's answer arrives, then frees its
// channels except the kept ones. Calling it again returns the stored answer. The 120 seconds cover
// the whole wait, not each callback.
QByteArray Engine::wait(int64_t jobId)
{
    Submitted* job = nullptr;
    for (auto& j : jobs_)
        if (j->id == jobId) job = j.get();
    if (!job) throw std::runtime_error("unknown job");
    if (job->answered) return job->answer;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        int event = -1;
        {
            std::unique_lock lock(shared().mutex);
            shared().changed.wait_until(lock, deadline,
                [&] { return shared().answers.count(jobId) || !shared().events.empty(); });
            // Checked before the events, so a finished job returns at once and leaves other jobs'
            // callbacks queued.
            if (shared().answers.count(jobId)) {
                job->answer = shared().answers[jobId];
                shared().answers.erase(jobId);
                break;
            }
            if (shared().events.empty()) throw std::runtime_error("no answer in time");
            event = shared().events.front();
            shared().events.pop_front();
        }
        // Runs outside the lock; otherwise trampolines and postAnswer on engine threads would be
        // blocked during the copy.
        runSlot(event);
    }
    job->answered = true;
    for (size_t i = 0; i < job->readChannels.size(); ++i) {
        if (job->keep[i]) continue;
        g_slots[job->readSlots[i]].used = false;
        api().channelDestroyRead(job->readChannels[i]);
        std::free(job->readChannels[i]);
        job->readChannels[i] = nullptr;
    }
    for (size_t i = 0; i < job->writeChannels.size(); ++i) {
        g_slots[job->writeSlots[i]].used = false;
        api().channelDestroyWrite(job->writeChannels[i]);
        std::free(job->writeChannels[i]);
    }
    // The pointers are dangling after the loop, so they are removed. Write channels cannot be
    // kept.
    job->writeChannels.clear();
    return job->answer;
}

// Submits, waits and decodes in one step. If wait throws, the job stays in jobs_ and the
// destructor deals with it.
QVariantMap Engine::run(int64_t lane, const QByteArray& request, std::vector<Source*> sources,
    std::vector<Sink*> sinks, std::vector<int> keep)
{
    const int64_t jobId = submit(lane, request, std::move(sources), std::move(sinks), std::move(keep));
    QVariantMap answer = decodeAnswer(wait(jobId));
    // Nobody can name this job again: forget it unless it keeps a channel,
    // so that long runs (the benchmarks) do not pile up answers.
    auto job = std::find_if(jobs_.begin(), jobs_.end(), [jobId](const auto& j) { return j->id == jobId; });
    if (job != jobs_.end()
        && std::all_of((*job)->readChannels.begin(), (*job)->readChannels.end(), [](void* ch) { return !ch; }))
        jobs_.erase(job);
    return answer;
}

// Serves callbacks for the given time without collecting answers, and does not return early when a
// job finishes. Useful for letting jobs progress while checking answered.
void Engine::pump(int milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int event = -1;
        {
            std::unique_lock lock(shared().mutex);
            if (!shared().changed.wait_until(lock, deadline, [] { return !shared().events.empty(); })) return;
            event = shared().events.front();
            shared().events.pop_front();
        }
        runSlot(event);
    }
}

// Looks in both places because wait moves the answer out of the shared map into the job. A job
// already forgotten by run gives false.
bool Engine::answered(int64_t jobId) const
{
    for (auto& j : jobs_)
        if (j->id == jobId && j->answered) return true;
    std::lock_guard lock(shared().mutex);
    return shared().answers.count(jobId) > 0;
}

// The lane must let go of the channel before it is destroyed and freed. The entry is then set to
// null so that neither the destructor nor a second call frees it again.
void Engine::releaseKept(int64_t lane, int64_t jobId)
{
    for (auto& job : jobs_) {
        if (job->id != jobId) continue;
        for (size_t i = 0; i < job->readChannels.size(); ++i) {
            if (!job->readChannels[i]) continue;
            api().laneChannelRelease(lane, job->readChannels[i]);
            g_slots[job->readSlots[i]].used = false;
            api().channelDestroyRead(job->readChannels[i]);
            std::free(job->readChannels[i]);
            job->readChannels[i] = nullptr;
        }
    }
}

int Engine::keptChannelCount() const
{
    int n = 0;
    for (auto& job : jobs_)
        for (void* ch : job->readChannels)
            if (ch) n++;
    return n;
}

QByteArray openRequest(qsizetype length, const QString& password)
{
    Request r("open");
    r.i("sourceLength", length);
    // Null and empty differ here: QString() sends no password field, while a non-null empty string
    // sends an empty one.
    if (!password.isNull()) r.s("password", password);
    return r.bytes();
}

QVariantMap openFacts(const QByteArray& pdf, const QString& password)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    return engine.run(lane, openRequest(pdf.size(), password), { &src }, {}, { 0 });
}

QString pageText(const QByteArray& pdf, int page)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    // The source is kept because wait would otherwise free its channel after the open, and the
    // extract that follows supplies no source of its own.
    int64_t handle = engine.run(lane, openRequest(pdf.size()), { &src }, {}, { 0 }).value("handleId").toLongLong();
    return engine.run(lane, Request("extract").i("handleId", handle).s("format", "text").i("page", page).bytes())
        .value("text")
        .toString();
}

// Returns the Request rather than its bytes, so a test can add more fields before encoding it.
Request saveRequest(int64_t handle, int mode, int algorithm, const QString& user, const QString& owner, int permissions)
{
    Request r("editorSave");
    r.i("handleId", handle).i("saveMode", 0).b("compress", true).b("garbageCollect", true).i("encryptMode", mode)
        .i("encryptAlgo", algorithm).s("encryptUserPw", user).s("encryptOwnerPw", owner)
        .i("encryptPermissions", permissions);
    return r;
}

// Builds a PDF with one line of text and a blue rectangle per page. Objects 1 to 3 are the
// catalog, page tree and font; page i is object 4 + 2i and its content 5 + 2i. Two pages thus have
// /Kids 4 and 6 and contents 5 and 7. Adding objects in another order would break these
// references.
QByteArray makePdf(const std::vector<QString>& pageTexts, double width, double height, int rotation)
{
    QList<QByteArray> objects;
    auto object = [&](const QByteArray& body) { objects << body; };
    const int n = int(pageTexts.size());
    object("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int i = 0; i < n; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    object("<< /Type /Pages /Count " + QByteArray::number(n) + " /Kids [" + kids + "] >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < n; ++i) {
        QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) + " "
            + QByteArray::number(height) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents "
            + QByteArray::number(5 + 2 * i) + " 0 R";
        if (rotation) page += " /Rotate " + QByteArray::number(rotation);
        object(page + " >>");
        QByteArray text = pageTexts[size_t(i)].toLatin1();
        // Backslashes are escaped first; done last, the ones added before the parentheses would be
        // doubled as well.
        text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
        QByteArray content = "BT /F1 12 Tf 72 " + QByteArray::number(height - 100) + " Td (" + text + ") Tj ET\n"
            + "0 0 1 rg 72 72 100 50 re f\n";
        // The content ends in a newline that /Length includes, so endstream follows directly.
        object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    return orvel::testing::pdfFromObjects(objects, " /Info << /Title (Fixture) /Author (Tests) >>",
        QByteArrayLiteral("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"));
}

QByteArray makePdfObjects(const std::vector<QByteArray>& bodies)
{
    return orvel::testing::pdfFromObjects(QList<QByteArray>(bodies.begin(), bodies.end()));
}

// The newline before endstream is not part of /Length: data of 10 bytes is declared as 10.
QByteArray streamObject(const QByteArray& dict, const QByteArray& data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Opens the PDF for editing and saves it encrypted on the same lane, as the handle from the open
// is used by the save. Throws with the engine's message if either step reports an error.
QByteArray encryptPdf(const QByteArray& pdf, int algorithm, const QString& userPassword,
    const QString& ownerPassword, int permissions)
{
    Engine engine;
    int64_t lane = engine.spawn();
    Source src { pdf };
    QVariantMap opened = engine.run(lane, Request("editorOpen").i("sourceLength", pdf.size()).bytes(), { &src }, {}, { 0 });
    if (opened.contains("error")) throw std::runtime_error(opened.value("error").toString().toStdString());
    Sink sink;
    QVariantMap saved = engine.run(lane,
        Request("editorSave").i("handleId", opened.value("handleId").toLongLong()).i("saveMode", 0)
            .b("compress", true).b("garbageCollect", true).i("encryptMode", 2).i("encryptAlgo", algorithm)
            .s("encryptUserPw", userPassword).s("encryptOwnerPw", ownerPassword)
            .i("encryptPermissions", permissions).bytes(),
        {}, { &sink });
    if (saved.contains("error")) throw std::runtime_error(saved.value("error").toString().toStdString());
    return sink.data;
}

QByteArray makeFormPdf()
{
    return orvel::testing::acroFormPdf();
}

// A gradient with red growing to the right and green downwards, so position and orientation can be
// told from pixel colours. Integer division stays below 255: at width 100 the last column has red
// 99 * 255 / 100 = 252.
static QImage testImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

static QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray makeJpeg(int width, int height)
{
    return encode(testImage(width, height), "JPEG");
}

QByteArray makePng(int width, int height)
{
    return encode(testImage(width, height), "PNG");
}

QByteArray makeNoisePng(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the image identical on every run. The unsigned arithmetic wraps at 32
    // bits, which the generator relies on.
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Uses the upper three bytes of the state; the lowest bits of such a generator repeat
            // after short cycles and would compress.
            image.setPixel(x, y, qRgb(int(state >> 24), int((state >> 16) & 0xff), int((state >> 8) & 0xff)));
        }
    }
    return encode(image, "PNG");
}

// Noise hardly compresses, so pixels controls the file size: 1000 gives roughly 3 MB of image data
// on a page of 400 by 400.
QByteArray makeNoisePdf(int pixels)
{
    return makeImagePdf(400, 400, { PlacedImage { makeNoisePng(pixels, pixels), 0, 0, 400, 400 } });
}

// Builds a one-page PDF through the engine's builder: create, add page, place images, finish the
// page, save. All steps share one handle and lane. Later images are placed after earlier ones, in
// the order of the vector.
QByteArray makeImagePdf(double pageWidth, double pageHeight, const std::vector<PlacedImage>& images)
{
    Engine engine;
    int64_t lane = engine.spawn();
    int64_t builder = engine.run(lane, Request("builderCreate").bytes()).value("handleId").toLongLong();
    engine.run(lane,
        Request("builderAddPage").i("handleId", builder).d("width", pageWidth).d("height", pageHeight).bytes());
    for (const PlacedImage& image : images) {
        // Lives for one iteration only, which suffices because the channel is not kept and run
        // frees it before returning.
        Source src { image.bytes };
        QVariantMap placed = engine.run(lane,
            Request("builderPageOp").i("handleId", builder).s("pageOp", "image").i("sourceLength", src.data.size())
                .d("x", image.x).d("y", image.y).d("width", image.width).d("height", image.height)
                .s("altText", "").bytes(),
            { &src });
        if (placed.contains("error")) throw std::runtime_error(placed.value("error").toString().toStdString());
    }
    engine.run(lane, Request("builderPageDone").i("handleId", builder).bytes());
    Sink sink;
    engine.run(lane, Request("builderSave").i("handleId", builder).bytes(), {}, { &sink });
    return sink.data;
}

} // namespace engine_test
