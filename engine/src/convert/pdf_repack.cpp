#include "convert/pdf_repack.h"
#include "convert/deflate_probe.h"
#include "convert/heap_trim.h"

// qpdf 11 without its deprecated PointerHolder.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Files up to this size are read by qpdf from a mapping of the file: read
// from the file, qpdf seeks and reads a few bytes per object, a system call
// each. Larger files are read from the file, so the mapping never holds
// more than this much of a large file in memory.
constexpr off_t mappedInputBytes = off_t(64) << 20;

// A read-only mapping of a whole file, or none (data null) when the file is
// larger than mappedInputBytes or cannot be mapped.
class MappedInput {
public:
    explicit MappedInput(const char *path)
    {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size <= mappedInputBytes) {
            void *data = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                _data = static_cast<const char *>(data);
                _length = size_t(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedInput()
    {
        if (_data)
            ::munmap(const_cast<char *>(_data), _length);
    }
    MappedInput(const MappedInput &) = delete;
    MappedInput &operator=(const MappedInput &) = delete;
    const char *data() const { return _data; }
    size_t length() const { return _length; }

private:
    const char *_data = nullptr;
    size_t _length = 0;
};

// Opens input in pdf: from mapped when it holds the file, else from the file.
void processInput(QPDF &pdf, const char *input, const MappedInput &mapped, const char *password)
{
    if (mapped.data())
        pdf.processMemoryFile(input, mapped.data(), mapped.length(), password);
    else
        pdf.processFile(input, password);
}

// qpdf's writer gathers each stream's data in a new string and copies it
// into a new buffer before it writes it, and frees both after: under the
// engine's trim threshold each such free gives the pages back (a heap of a
// thread's arena that falls empty goes whole), and the next stream faults
// them in, zeroed, again, twice its size: most of a pass over a large file
// of photos. While a pass over a large file runs, frees keep this much at
// the top of every arena, and the heaps that fall empty, for the next
// stream; when the last such pass ends the engine's settings come back and
// the heaps give their free memory back.
constexpr int keptFreedBytes = 64 << 20;

std::mutex keptFreedMutex;
int keptFreedPasses = 0;

class FreedBlocksKept {
public:
    explicit FreedBlocksKept(bool large) : _large(large)
    {
        if (_large)
            orvel_heap_keep_freed_begin();
    }
    ~FreedBlocksKept()
    {
        if (_large)
            orvel_heap_keep_freed_end();
    }
    FreedBlocksKept(const FreedBlocksKept&) = delete;
    FreedBlocksKept& operator=(const FreedBlocksKept&) = delete;

private:
    bool _large;
};

// A process-wide setting of qpdf: every save wants the best level.
void useBestFlateLevel()
{
    static std::once_flag level;
    std::call_once(level, [] { Pl_Flate::setCompressionLevel(9); });
}

// Takes the probe's samples of a stream's raw data as qpdf reads it,
// without holding the rest (see convert/deflate_probe.h). The samples are
// placed by the stream's /Length less a margin: an encrypted stream's
// /Length counts the cipher's own bytes (AES: 16 to 32), which the data
// read lacks.
class ProbeSamples : public Pipeline {
public:
    explicit ProbeSamples(size_t length)
        : Pipeline("deflate probe", nullptr), _span(length > cipherBytes ? length - cipherBytes : 0),
          _samples(orvel_deflate_probe_samples(_span) * DEFLATE_PROBE_SAMPLE_BYTES)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        // Each sample's part of [_at, _at + len).
        for (size_t i = 0; i * DEFLATE_PROBE_SAMPLE_BYTES < _samples.size(); ++i) {
            const size_t start = orvel_deflate_probe_offset(_span, i);
            const size_t from = std::max(start, _at);
            const size_t to = std::min(start + DEFLATE_PROBE_SAMPLE_BYTES, _at + len);
            if (from < to) {
                std::copy(data + (from - _at), data + (to - _at),
                          _samples.begin() + std::ptrdiff_t(i * DEFLATE_PROBE_SAMPLE_BYTES + (from - start)));
                _filled += to - from;
            }
        }
        _at += len;
    }
    void finish() override {}
    // False only when every sample was read and none shrinks.
    bool mayShrink() const
    {
        return _filled != _samples.size()
            || orvel_deflate_samples_may_shrink(_samples.data(), _samples.size() / DEFLATE_PROBE_SAMPLE_BYTES);
    }

private:
    static constexpr size_t cipherBytes = 64;
    size_t _span;
    size_t _at = 0;
    size_t _filled = 0;
    std::vector<unsigned char> _samples;
};

// A stream stored without a filter that deflate cannot shorten is written as
// it is: qpdf deflates every such stream and keeps the result, which is then
// longer than the data, under /FlateDecode.
void keepDenseStreams(QPDF& pdf)
{
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        QPDFObjectHandle filter = dict.getKey("/Filter");
        QPDFObjectHandle length = dict.getKey("/Length");
        if (!(filter.isNull() || (filter.isArray() && filter.getArrayNItems() == 0)) || !length.isInteger()
            || length.getIntValue() < DEFLATE_PROBE_MIN_BYTES)
            continue;
        ProbeSamples samples(size_t(length.getIntValue()));
        // A stream that does not read is left to the writer, which says so.
        if (object.pipeStreamData(&samples, nullptr, 0, qpdf_dl_none, true) && !samples.mayShrink())
            object.setFilterOnWrite(false);
    }
}

// A rewrite's document, read from its mapping, let go of on a thread of
// ahead's (see orvel_deflates_ahead::dispose) or, without ahead, here.
void disposeBeside(orvel_deflates_ahead* ahead, std::unique_ptr<QPDF> pdf, std::unique_ptr<const MappedInput> mapped);

// One rewrite by qpdf: the input read without recovery (a file qpdf has to
// repair is left as MuPDF has it), edit given the document (false: no
// rewrite), then written with its encryption and the given object streams.
// strict: a warning while reading or writing fails the rewrite too.
// With beside, the written document goes on one of its threads.
// Returns 1, or 0 when there is no usable output.
// large: the input is larger than mappedInputBytes.
template <typename Open, typename Edit>
int rewriteFrom(Open open, bool large, FILE* output, const char* password, qpdf_object_stream_e streams,
                bool recompress, bool strict, Edit edit, orvel_deflates_ahead* beside = nullptr)
{
    try {
        const FreedBlocksKept kept(large);
        useBestFlateLevel();
        // Made before pdf: qpdf reads it until pdf is gone.
        std::unique_ptr<const MappedInput> mapped;
        auto pdf = std::make_unique<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->setAttemptRecovery(false);
        open(*pdf, mapped, password ? password : "");
        if ((strict && pdf->anyWarnings()) || !edit(*pdf))
            return 0;
        keepDenseStreams(*pdf);
        {
            QPDFWriter writer(*pdf);
            writer.setOutputFile("saved document", output, false);
            writer.setObjectStreamMode(streams);
            // Streams stay compressed and general filters become Flate by
            // default; naming the decode level would make qpdf drop encryption.
            writer.setRecompressFlate(recompress);
            writer.setPreserveEncryption(true);
            writer.setLinearization(false);
            writer.write();
        }
        if (strict && pdf->anyWarnings())
            return 0;
        const int written = fflush(output) == 0 && !ferror(output);
        disposeBeside(beside, std::move(pdf), std::move(mapped));
        return written;
    } catch (const std::exception &) {
        return 0;
    }
}

// rewriteFrom the file at input, read from a mapping where it is small.
template <typename Edit>
int rewrite(const char* input, FILE* output, const char* password, qpdf_object_stream_e streams, bool recompress,
            bool strict, Edit edit, orvel_deflates_ahead* beside = nullptr)
{
    const auto open = [input](QPDF& pdf, std::unique_ptr<const MappedInput>& mapped, const char* key) {
        mapped = std::make_unique<const MappedInput>(input);
        processInput(pdf, input, *mapped, key);
    };
    struct stat info {};
    const bool large = ::stat(input, &info) == 0 && info.st_size > mappedInputBytes;
    return rewriteFrom(open, large, output, password, streams, recompress, strict, edit, beside);
}

// A document's bytes as the engine reads them (an editor's source, over its
// channel), for qpdf: a copy of a large source into a file of its own for
// qpdf would write every byte once more, a third of a turn's time.
class EngineInput : public InputSource {
public:
    EngineInput(orvel_input_read read, void* reader, long long length) : _read(read), _reader(reader), _length(length)
    {
    }
    std::string const& getName() const override { return _name; }
    qpdf_offset_t tell() override { return _at; }
    void seek(qpdf_offset_t offset, int whence) override
    {
        const qpdf_offset_t base = whence == SEEK_END ? _length : whence == SEEK_CUR ? _at : 0;
        if (offset > 0 ? base > LLONG_MAX - offset : base + offset < 0)
            throw std::runtime_error("a seek outside the document");
        _at = base + offset;
    }
    void rewind() override { _at = 0; }
    size_t read(char* buffer, size_t length) override
    {
        last_offset = _at;
        if (_at >= _length || length == 0)
            return 0;
        const size_t want = size_t(std::min<qpdf_offset_t>(qpdf_offset_t(length), _length - _at));
        const long long got = _read(_reader, _at, reinterpret_cast<unsigned char*>(buffer), want);
        if (got < 0 || size_t(got) > want)
            throw std::runtime_error("the document cannot be read");
        _at += got;
        return size_t(got);
    }
    void unreadCh(char) override
    {
        if (_at > 0)
            --_at;
    }
    // Where the next end of line is, leaving the source past it and every
    // end-of-line character after it (at the end: the end).
    qpdf_offset_t findAndSkipNextEOL() override
    {
        char block[4096];
        qpdf_offset_t found = -1;
        for (;;) {
            const qpdf_offset_t from = _at;
            const size_t got = read(block, sizeof block);
            if (got == 0) {
                _at = std::max(_at, _length);
                return found < 0 ? _at : found;
            }
            size_t i = 0;
            if (found < 0) {
                while (i < got && block[i] != '\r' && block[i] != '\n')
                    ++i;
                if (i == got)
                    continue;
                found = from + qpdf_offset_t(i);
            }
            while (i < got && (block[i] == '\r' || block[i] == '\n'))
                ++i;
            if (i < got) {
                _at = from + qpdf_offset_t(i);
                return found;
            }
        }
    }

private:
    orvel_input_read _read;
    void* _reader;
    qpdf_offset_t _length;
    qpdf_offset_t _at = 0;
    std::string _name = "editor's document";
};

// The first two bytes a stream stores, its zlib header when it is Flate.
class LeadingBytes : public Pipeline {
public:
    LeadingBytes() : Pipeline("stream head", nullptr) {}
    void write(unsigned char const* data, size_t len) override
    {
        for (size_t i = 0; i < len && _count < 2; ++i)
            _bytes[_count++] = data[i];
    }
    void finish() override {}
    // Whether the header says zlib wrote the data with its whole window at
    // levels 7 to 9.
    bool bestLevel() const { return _count == 2 && _bytes[0] == 0x78 && (_bytes[1] >> 6) == 3; }

private:
    unsigned char _bytes[2] = {0, 0};
    size_t _count = 0;
};

// Whether a stream's dictionary names Flate alone, without parameters.
bool plainFlate(QPDFObjectHandle dict)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (!filter.isName() || (filter.getName() != "/FlateDecode" && filter.getName() != "/Fl"))
        return false;
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    return parms.isNull() || (parms.isArray() && parms.getArrayNItems() == 0);
}

// A stream stored as plain Flate (no parameters) whose zlib header says it
// was deflated at the best levels already, as pdfTeX writes every stream:
// deflating it again at level 9 gives the same bytes (or, from levels 7 and
// 8, a fraction of a percent fewer) for the time of an inflate and a
// deflate, so the writer copies it as it is.
bool storedAtBestLevel(QPDFObjectHandle stream)
{
    QPDFObjectHandle dict = stream.getDict();
    if (!plainFlate(dict))
        return false;
    LeadingBytes head;
    try {
        stream.pipeStreamData(&head, nullptr, 0, qpdf_dl_none, true, false);
    } catch (const std::exception&) {
        return false; // the writer meets it as it would have
    }
    return head.bestLevel();
}

// The level the writer deflates at (see useBestFlateLevel).
constexpr int bestFlateLevel = 9;

// The decoded data waiting for its deflate is held at most this much at a
// time; the deflated data is held until the write.
constexpr size_t waitingDecodedBytes = size_t(64) << 20;

// At most this many threads deflate beside the lane.
constexpr unsigned maxDeflateHelpers = 3;

// A stream stored as plain Flate that the writer would inflate and deflate
// again at the best level, its decoded data and, once deflated, the result.
struct Redeflation {
    QPDFObjectHandle stream;
    long long stored = 0;
    std::shared_ptr<Buffer> decoded;
    std::string packed;
    bool ok = false;
};

// Whether the writer deflates stream anew: plain Flate, its filter applied
// on write, and neither a cross-reference or object stream (which the
// writer replaces) nor metadata (which it stores unfiltered).
bool deflatedAnew(QPDFObjectHandle stream)
{
    if (!stream.getFilterOnWrite())
        return false;
    QPDFObjectHandle dict = stream.getDict();
    if (!plainFlate(dict))
        return false;
    QPDFObjectHandle type = dict.getKey("/Type");
    if (type.isName() && (type.getName() == "/XRef" || type.getName() == "/ObjStm" || type.getName() == "/Metadata"))
        return false;
    return dict.getKey("/Length").isInteger();
}

// Deflates the streams the lane decodes, on helper threads as they come and
// on the lane once it has decoded them all. Touches no QPDF object: those
// are the lane's alone.
class DeflateQueue {
public:
    DeflateQueue()
    {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const unsigned usable = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus)) : 1;
        const unsigned helpers = std::min(usable > 1 ? usable - 1 : 0u, maxDeflateHelpers);
        try {
            for (unsigned k = 0; k < helpers; ++k)
                _helpers.emplace_back([this] { work(false); });
        } catch (const std::system_error&) {
            // Fewer helpers: the lane deflates what they leave.
        }
    }
    ~DeflateQueue() { finish(); }
    DeflateQueue(const DeflateQueue&) = delete;
    DeflateQueue& operator=(const DeflateQueue&) = delete;

    // Queues r (its decoded data set); while too much decoded data waits,
    // the lane deflates some itself.
    void add(Redeflation r)
    {
        const size_t size = r.decoded->getSize();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _items.push_back(std::move(r));
            _waiting += size;
        }
        _wake.notify_one();
        while (waitingBytes() > waitingDecodedBytes && deflateNext()) {}
    }

    // Deflates what is left with the helpers, then ends them.
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _closed = true;
        }
        _wake.notify_all();
        work(true);
        for (std::thread& helper : _helpers)
            helper.join();
        _helpers.clear();
    }

    // After finish: every stream queued, in order.
    std::deque<Redeflation>& items() { return _items; }

private:
    size_t waitingBytes()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _waiting;
    }

    // Deflates the next stream queued; false when none waits.
    bool deflateNext()
    {
        Redeflation* r = nullptr;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_next == _items.size())
                return false;
            r = &_items[_next++];
        }
        deflateOne(*r);
        return true;
    }

    void work(bool lane)
    {
        for (;;) {
            Redeflation* r = nullptr;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                if (!lane)
                    _wake.wait(lock, [this] { return _closed || _next < _items.size(); });
                if (_next == _items.size())
                    return;
                r = &_items[_next++];
            }
            deflateOne(*r);
        }
    }

    void deflateOne(Redeflation& r)
    {
        const Bytef* data = r.decoded->getBuffer();
        const size_t size = r.decoded->getSize();
        uLongf bound = compressBound(uLong(size));
        std::string packed;
        bool ok = false;
        try {
            packed.resize(bound);
            ok = compress2(reinterpret_cast<Bytef*>(packed.data()), &bound, data, uLong(size), bestFlateLevel) == Z_OK;
            packed.resize(ok ? bound : 0);
        } catch (const std::bad_alloc&) {
            ok = false; // left to the writer
        }
        r.decoded.reset();
        std::lock_guard<std::mutex> lock(_mutex);
        r.packed = std::move(packed);
        r.ok = ok;
        _waiting -= size;
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<Redeflation> _items; // a deque: the helpers hold references into it
    size_t _next = 0;
    size_t _waiting = 0;
    bool _closed = false;
    std::vector<std::thread> _helpers;
};

// A stream's stored data (decrypted) as a string, or none when it does
// not read.
std::optional<std::string> storedData(QPDFObjectHandle stream)
{
    Pl_Buffer raw("stored stream");
    try {
        // This overload answers whether the data read, the shorter one
        // whether it was decoded.
        if (!stream.pipeStreamData(&raw, nullptr, 0, qpdf_dl_none, true, false))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::shared_ptr<Buffer> buffer = raw.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// A stream's data fully decoded, or null when it does not decode: such a
// stream is left to the writer, which meets it as it would have.
std::shared_ptr<Buffer> decodedData(QPDFObjectHandle stream)
{
    Pl_Buffer decoded("decoded stream");
    try {
        if (!stream.pipeStreamData(&decoded, 0, qpdf_dl_generalized, true, true))
            return nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
    return decoded.getBufferSharedPointer();
}

} // namespace

// The deflates done ahead (see pdf_repack.h): for each plain Flate stream
// of the earlier file that the rewrite would deflate anew and whose data
// decodes, its stored data and the outcome of its deflate, found by the
// stored data.
struct orvel_deflates_ahead {
    struct Done {
        std::string stored;
        std::string packed;
        bool ok = false;
    };

    std::thread worker;
    std::vector<Done> done;
    std::unordered_map<std::string_view, size_t> byStored;

    // The deflate of a stream stored as stored, or null.
    const Done* find(const std::string& stored) const
    {
        const auto it = byStored.find(std::string_view(stored));
        return it == byStored.end() ? nullptr : &done[it->second];
    }

    void run(const std::string& input, const std::string& password, const volatile int* abort);

    // Lets go of a written document on a thread of its own, beside the
    // check of the written file (the one before first).
    std::thread disposing;
    void dispose(std::unique_ptr<QPDF> pdf, std::unique_ptr<const MappedInput> mapped)
    {
        if (disposing.joinable())
            disposing.join();
        auto held = std::make_shared<std::pair<std::unique_ptr<QPDF>, std::unique_ptr<const MappedInput>>>(
            std::move(pdf), std::move(mapped));
        try {
            // The document goes before the mapping it reads.
            disposing = std::thread([held]() mutable {
                held->first.reset();
                held.reset();
            });
        } catch (const std::system_error&) {
            held->first.reset(); // no thread: here
        }
    }
};

namespace {

// The deflates the writer would do one after another, done beforehand on
// several threads as the lane reads the streams (the writer then copies
// their results): the largest part of a recompressing pass, on files whose
// streams some other program stored at a lower level, with those done
// ahead over an earlier file taken where they fit. A stream whose data
// does not decode is left to the writer; one whose deflate comes out no
// shorter keeps its stored data.
void redeflateAhead(QPDF& pdf, const orvel_deflates_ahead* ahead)
{
    DeflateQueue queue;
    std::vector<Redeflation> taken;
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream() || !deflatedAnew(object))
            continue;
        if (ahead && !ahead->done.empty()) {
            const std::optional<std::string> stored = storedData(object);
            const orvel_deflates_ahead::Done* found = stored ? ahead->find(*stored) : nullptr;
            if (found) {
                Redeflation r;
                r.stream = object;
                r.stored = object.getDict().getKey("/Length").getIntValue();
                r.packed = found->packed;
                r.ok = found->ok;
                taken.push_back(std::move(r));
                continue;
            }
        }
        std::shared_ptr<Buffer> decoded = decodedData(object);
        if (!decoded)
            continue;
        Redeflation r;
        r.stream = object;
        r.stored = object.getDict().getKey("/Length").getIntValue();
        r.decoded = std::move(decoded);
        queue.add(std::move(r));
    }
    queue.finish();
    const auto apply = [](Redeflation& r) {
        if (!r.ok)
            return;
        if (r.packed.size() < size_t(r.stored)) {
            auto buffer = std::make_shared<Buffer>(r.packed.size());
            std::copy(r.packed.begin(), r.packed.end(), buffer->getBuffer());
            r.packed = std::string();
            r.stream.replaceStreamData(buffer, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        }
        r.stream.setFilterOnWrite(false);
    };
    for (Redeflation& r : queue.items())
        apply(r);
    for (Redeflation& r : taken)
        apply(r);
}

// The streams of pdf the writer deflates anew: plain Flate that a best
// level did not write (see storedAtBestLevel).
bool redeflatable(QPDFObjectHandle object)
{
    return object.isStream() && deflatedAnew(object) && !storedAtBestLevel(object);
}

// A written document of at most this many objects goes beside the check
// of the file (see orvel_deflates_ahead::dispose): that of a larger one
// would hold its memory beside the check's document of the file.
constexpr size_t disposedBesideMaxObjects = 10000;

void disposeBeside(orvel_deflates_ahead* ahead, std::unique_ptr<QPDF> pdf, std::unique_ptr<const MappedInput> mapped)
{
    if (ahead && pdf->getObjectCount() <= disposedBesideMaxObjects)
        ahead->dispose(std::move(pdf), std::move(mapped));
    else
        pdf.reset(); // before its mapping
}

int repack(const char* input, FILE* output, const char* password, int recompress, orvel_deflates_ahead* ahead)
{
    struct stat info {};
    const bool small = ::stat(input, &info) == 0 && info.st_size <= mappedInputBytes;
    return rewrite(
        input, output, password, qpdf_o_generate, recompress != 0, false,
        [recompress, small, ahead](QPDF& pdf) {
            if (recompress) {
                for (QPDFObjectHandle object : pdf.getAllObjects())
                    if (object.isStream() && storedAtBestLevel(object))
                        object.setFilterOnWrite(false);
                // What it holds until the write weighs as much as the file.
                if (small) {
                    if (ahead)
                        orvel_deflates_ahead_wait(ahead);
                    redeflateAhead(pdf, ahead);
                }
            }
            return true;
        },
        ahead);
}

} // namespace

void orvel_deflates_ahead::run(const std::string& input, const std::string& password, const volatile int* abort)
{
    try {
        useBestFlateLevel();
        const MappedInput mapped(input.c_str());
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        processInput(pdf, input.c_str(), mapped, password.c_str());
        // Only content, which the deep clean copies: a font program it
        // subsets, or a map it cuts, would be deflated for nothing, and
        // the pass waits for these.
        std::set<QPDFObjGen> content;
        for (QPDFObjectHandle page : pdf.getAllPages()) {
            QPDFObjectHandle contents = page.getKey("/Contents");
            if (contents.isStream())
                content.insert(contents.getObjGen());
            for (int i = 0; contents.isArray() && i < contents.getArrayNItems(); ++i)
                content.insert(contents.getArrayItem(i).getObjGen());
        }
        DeflateQueue queue;
        std::vector<std::string> stored;
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (abort && *abort)
                break;
            const bool form = object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form");
            if (!form && !content.count(object.getObjGen()))
                continue;
            if (!redeflatable(object))
                continue;
            std::optional<std::string> raw = storedData(object);
            if (!raw)
                continue;
            std::shared_ptr<Buffer> decoded = decodedData(object);
            if (!decoded)
                continue;
            Redeflation r;
            r.decoded = std::move(decoded);
            queue.add(std::move(r));
            stored.push_back(std::move(*raw));
        }
        queue.finish();
        std::deque<Redeflation>& items = queue.items();
        done.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            Done d;
            d.stored = std::move(stored[i]);
            d.packed = std::move(items[i].packed);
            d.ok = items[i].ok;
            done.push_back(std::move(d));
        }
        // Keys into done's strings, which stay where they are from here on.
        for (size_t i = 0; i < done.size(); ++i)
            byStored.emplace(std::string_view(done[i].stored), i);
    } catch (const std::exception&) {
        byStored.clear();
        done.clear(); // the rewrite deflates everything itself
    }
}

orvel_deflates_ahead* orvel_deflates_ahead_start(const char* input, const char* password,
                                                 const volatile int* abort_flag)
{
    struct stat info {};
    // Only where the rewrite deflates ahead itself (see orvel_repack_pdf).
    if (::stat(input, &info) != 0 || info.st_size > mappedInputBytes)
        return nullptr;
    try {
        auto ahead = std::make_unique<orvel_deflates_ahead>();
        ahead->worker = std::thread(&orvel_deflates_ahead::run, ahead.get(), std::string(input),
                                    std::string(password ? password : ""), abort_flag);
        return ahead.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void orvel_deflates_ahead_wait(orvel_deflates_ahead* ahead)
{
    if (ahead && ahead->worker.joinable())
        ahead->worker.join();
}

void orvel_deflates_ahead_drop(orvel_deflates_ahead* ahead)
{
    orvel_deflates_ahead_wait(ahead);
    if (ahead && ahead->disposing.joinable())
        ahead->disposing.join();
    delete ahead;
}

void orvel_heap_keep_freed_begin(void)
{
    std::lock_guard<std::mutex> lock(keptFreedMutex);
    if (keptFreedPasses++ == 0) {
        mallopt(M_TOP_PAD, keptFreedBytes);
        mallopt(M_TRIM_THRESHOLD, keptFreedBytes);
    }
}

void orvel_heap_keep_freed_end(void)
{
    std::lock_guard<std::mutex> lock(keptFreedMutex);
    if (--keptFreedPasses == 0) {
        mallopt(M_TRIM_THRESHOLD, ORVEL_HEAP_TRIM_THRESHOLD);
        mallopt(M_TOP_PAD, ORVEL_HEAP_TOP_PAD);
        malloc_trim(0);
    }
}

int orvel_repack_pdf(const char* input, FILE* output, const char* password, int recompress)
{
    return repack(input, output, password, recompress, nullptr);
}

int orvel_repack_pdf_ahead(const char* input, FILE* output, const char* password, orvel_deflates_ahead* ahead)
{
    return repack(input, output, password, 1, ahead);
}

namespace {

// A stream of at least this many stored bytes is read through the caller's
// reader: below it the call costs more than qpdf's own read.
constexpr long long readStreamMinBytes = 64 << 10;

// The filters whose data the turn's writer copies as stored: Flate (not
// recompressed) and the image filters (not decoded at its level).
bool copiedAsStored(QPDFObjectHandle dict)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (!filter.isName())
        return false;
    static const std::set<std::string> copied = {"/FlateDecode", "/Fl",          "/DCTDecode",      "/DCT",
                                                 "/JPXDecode",   "/JBIG2Decode", "/CCITTFaxDecode", "/CCF"};
    return copied.count(filter.getName()) != 0;
}

// The stored data of the marked streams, as the caller's reader hands it.
class ReaderStreams : public QPDFObjectHandle::StreamDataProvider {
public:
    ReaderStreams(orvel_stream_read read, void* reader) : _read(read), _reader(reader) {}
    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override
    {
        Into into{pipeline, nullptr};
        if (!_read(_reader, og.getObj(), &ReaderStreams::write, &into)) {
            if (into.failed)
                std::rethrow_exception(into.failed);
            throw std::runtime_error("a stream does not read");
        }
        pipeline->finish();
    }

private:
    struct Into {
        Pipeline* pipeline;
        std::exception_ptr failed;
    };
    // Called from C: nothing is thrown through it.
    static int write(void* sink, const unsigned char* data, size_t count)
    {
        Into* into = static_cast<Into*>(sink);
        try {
            into->pipeline->write(data, count);
            return 1;
        } catch (...) {
            into->failed = std::current_exception();
            return 0;
        }
    }
    orvel_stream_read _read;
    void* _reader;
};

} // namespace

int orvel_turn_pages_pdf(orvel_input_read read, void* reader, long long length, FILE* output, const char* password,
                         int pages, const int* turns, orvel_stream_read streams, void* stream_reader)
{
    const auto open = [read, reader, length](QPDF& pdf, std::unique_ptr<const MappedInput>&, const char* key) {
        pdf.processInputSource(std::make_shared<EngineInput>(read, reader, length), key);
    };
    // A file qpdf reads only with a complaint may read otherwise in MuPDF:
    // the MuPDF save writes it (checked before the write too, so such a file
    // costs no write). Written as qpdf's own rotation writes it: the input's
    // object streams and Flate data stay, other general filters become Flate.
    const auto turn = [pages, turns, streams, stream_reader](QPDF& pdf) {
        const std::vector<QPDFObjectHandle>& all = pdf.getAllPages();
        if (int(all.size()) != pages)
            return false;
        if (streams) {
            // The same stored data under the same filters, written as it is.
            auto provider = std::make_shared<ReaderStreams>(streams, stream_reader);
            for (QPDFObjectHandle object : pdf.getAllObjects()) {
                if (!object.isStream())
                    continue;
                QPDFObjectHandle dict = object.getDict();
                QPDFObjectHandle stored = dict.getKey("/Length");
                if (!copiedAsStored(dict) || !stored.isInteger() || stored.getIntValue() < readStreamMinBytes)
                    continue;
                object.replaceStreamData(provider, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
                object.setFilterOnWrite(false);
            }
        }
        for (int i = 0; i < pages; ++i) {
            if (turns[i] < 0)
                continue;
            QPDFObjectHandle page = all[size_t(i)];
            QPDFObjectHandle own = page.getKey("/Rotate");
            if (!own.isInteger() || own.getIntValue() != turns[i])
                page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(turns[i]));
        }
        return true;
    };
    return rewriteFrom(open, length > mappedInputBytes, output, password, qpdf_o_preserve, false, true, turn);
}

namespace {

// The raw data of each marked stream, read from the spill file or the
// source a block at a time when the writer asks for it.
class SpilledStreams : public QPDFObjectHandle::StreamDataProvider {
public:
    SpilledStreams(FILE* file, orvel_source_read readSource, void* source)
        : _file(file), _readSource(readSource), _source(source)
    {
    }
    // source: the index of the source the data lies in, -1: the spill file.
    void add(QPDFObjGen og, long long offset, long long length, int source) { _parts[og] = {offset, length, source}; }
    void provideStreamData(QPDFObjGen const &og, Pipeline *pipeline) override
    {
        const Part part = _parts.at(og);
        if (part.source < 0 && (!_file || fseeko(_file, part.offset, SEEK_SET) != 0))
            throw std::runtime_error("the spill file cannot be read");
        // The writer gathers each stream's data in a buffer of its own before
        // it writes it: a stream handed over whole lands there in one copy,
        // where blocks of a megabyte grew that buffer again and again.
        // The block is not cleared: every byte handed on is read first.
        const size_t size = size_t(std::clamp<long long>(part.length, 1 << 20, 16 << 20));
        if (_blockSize < size) {
            _block.reset();
            _block = std::make_unique_for_overwrite<unsigned char[]>(size);
            _blockSize = size;
        }
        unsigned char* block = _block.get();
        long long at = part.offset;
        long long left = part.length;
        while (left > 0) {
            const size_t want = size_t(std::min<long long>(left, (long long)size));
            if (part.source >= 0) {
                if (!_readSource || !_readSource(_source, part.source, at, block, want))
                    throw std::runtime_error("the source ends early");
            } else if (std::fread(block, 1, want, _file) != want) {
                throw std::runtime_error("the spill file ends early");
            }
            pipeline->write(block, want);
            at += (long long)want;
            left -= (long long)want;
        }
        pipeline->finish();
    }

private:
    struct Part {
        long long offset = 0;
        long long length = 0;
        int source = -1;
    };
    FILE *_file;
    orvel_source_read _readSource;
    void* _source;
    std::map<QPDFObjGen, Part> _parts;
    std::unique_ptr<unsigned char[]> _block; // one block for every stream
    size_t _blockSize = 0;
};

} // namespace

int orvel_fill_spilled_pdf(const char* input, const char* spill, orvel_source_read read_source, void* source,
                           FILE* output, const char* password)
{
    FILE* file = spill ? std::fopen(spill, "rb") : nullptr;
    if (spill && !file)
        return -1;
    const auto close = [file] {
        if (file)
            std::fclose(file);
    };
    int filled = 0;
    try {
        // Only large files set streams aside.
        const FreedBlocksKept kept(true);
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        pdf.processFile(input, password ? password : "");
        auto streams = std::make_shared<SpilledStreams>(file, read_source, source);
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            if (!dict.hasKey("/OrvelSpill"))
                continue;
            QPDFObjectHandle mark = dict.getKey("/OrvelSpill");
            const int items = mark.isArray() ? mark.getArrayNItems() : 0;
            const bool inSource = items == 6 && mark.getArrayItem(4).isNameAndEquals("/Source")
                && mark.getArrayItem(5).isInteger() && mark.getArrayItem(5).getIntValue() >= 0
                && mark.getArrayItem(5).getIntValue() <= INT_MAX;
            if ((items != 4 && !inSource) || !mark.getArrayItem(0).isInteger() || !mark.getArrayItem(1).isInteger()
                || (inSource ? !read_source : !file))
                throw std::runtime_error("a stream's mark is damaged");
            streams->add(object.getObjGen(), mark.getArrayItem(0).getIntValue(), mark.getArrayItem(1).getIntValue(),
                         inSource ? int(mark.getArrayItem(5).getIntValue()) : -1);
            QPDFObjectHandle filter = mark.getArrayItem(2);
            QPDFObjectHandle parms = mark.getArrayItem(3);
            dict.removeKey("/OrvelSpill");
            object.replaceStreamData(streams, filter, parms);
            ++filled;
        }
        QPDFWriter writer(pdf);
        writer.setOutputFile("saved document", output, false);
        // Everything else stays as MuPDF wrote it, the filled data included.
        writer.setCompressStreams(false);
        if (!pdf.isEncrypted())
            writer.setDecodeLevel(qpdf_dl_none);
        writer.setPreserveEncryption(true);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setLinearization(false);
        writer.write();
        close();
        return std::fflush(output) == 0 && !std::ferror(output) ? filled : -1;
    } catch (const std::exception &) {
        close();
        return -1;
    }
}
