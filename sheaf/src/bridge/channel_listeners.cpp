#include "bridge/channel_listeners.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace sheaf {

QCoro::Task<void> readListener(std::shared_ptr<ReadChannelState> channel, ChannelSignal signal)
{
    bool answered = false;
    try {
        const int64_t offset = channel->buffer.requestOffset();
        const int64_t count = std::min<int64_t>(channel->buffer.requestCount(), ORVEL_READ_DATA_SIZE);
        if (offset < 0 || count < 0) {
            throw std::out_of_range("negative read request");
        }
        QByteArray bytes;
        if (count > 0) {
            bytes = co_await channel->source->readAt(offset, count);
        }
        if (!channel->alive) {
            co_return;
        }
        if (bytes.size() > count) {
            bytes.truncate(qsizetype(count));
        }
        const int64_t copied = channel->buffer.writeResponseData(bytes);
        channel->buffer.setResponseLength(copied);
        channel->buffer.setFlags(ORVEL_READ_FLAG_ANSWERED);
        answered = true;
    } catch (...) {
        // told to the engine: the channel is flagged failed below and the request fails there
    }
    if (!channel->alive) {
        co_return;
    }
    if (!answered) {
        channel->buffer.setFlags(ORVEL_CHANNEL_FLAG_FAILED);
    }
    try {
        signal(channel->buffer.ptr());
    } catch (const std::exception& e) {
        qWarning() << "signalling a read channel failed:" << e.what();
    }
}

bool answerHeldRead(ReadChannelState& channel, ChannelSignal signal)
{
    const int64_t offset = channel.buffer.requestOffset();
    const int64_t count = std::min<int64_t>(channel.buffer.requestCount(), ORVEL_READ_DATA_SIZE);
    if (offset < 0 || count <= 0) {
        return false;
    }
    std::optional<qint64> copied;
    try {
        copied = channel.source->readHere(offset, count, channel.buffer.responseData());
    } catch (...) {
        // readListener asks the source again and reports what it says.
        return false;
    }
    if (!copied) {
        return false;
    }
    channel.buffer.setResponseLength(std::clamp<int64_t>(*copied, 0, count));
    channel.buffer.setFlags(ORVEL_READ_FLAG_ANSWERED);
    signal(channel.buffer.ptr());
    return true;
}

bool answerWriteHere(WriteChannelState& channel, ChannelSignal signal)
{
    const int64_t length = channel.buffer.chunkLength();
    if (length == ORVEL_WRITE_TAKE_FILE) {
        // Always answered here: the data area holds the file's length and path.
        const char* data = static_cast<const char*>(channel.buffer.ptr()) + ORVEL_WRITE_DATA;
        qint64 fileLength = 0;
        std::memcpy(&fileLength, data, sizeof fileLength);
        DataSink::FileTake taken = DataSink::FileTake::declined;
        if (std::memchr(data + 8, 0, ORVEL_WRITE_DATA_SIZE - 8)) {
            try {
                taken = channel.sink->takeFileHere(data + 8, fileLength);
            } catch (...) {
                taken = DataSink::FileTake::failed;
            }
        }
        channel.buffer.setFlags(taken == DataSink::FileTake::taken          ? ORVEL_WRITE_FLAG_TAKEN
                                    : taken == DataSink::FileTake::declined ? ORVEL_WRITE_FLAG_DECLINED
                                                                            : ORVEL_CHANNEL_FLAG_FAILED);
        signal(channel.buffer.ptr());
        return true;
    }
    if (length < 0 || length > ORVEL_WRITE_DATA_SIZE) {
        return false;
    }
    try {
        const QByteArray chunk = channel.buffer.chunkView(length);
        if (!channel.sink->writeHere(chunk.constData(), chunk.size())) {
            return false;
        }
    } catch (...) {
        // writeListener hands the chunk over again and reports what happens.
        return false;
    }
    channel.buffer.setFlags(ORVEL_WRITE_FLAG_TAKEN);
    signal(channel.buffer.ptr());
    return true;
}

QCoro::Task<void> writeListener(std::shared_ptr<WriteChannelState> channel, ChannelSignal signal)
{
    bool taken = false;
    try {
        // The engine reuses the data area once signalled: a sink that keeps
        // the bytes gets a copy; one done with them when its write completes
        // (a file) writes them from the channel, which the listener holds.
        const int64_t length = channel->buffer.chunkLength();
        if (length == ORVEL_WRITE_TAKE_FILE) {
            // Answered on the engine's thread; never a chunk.
            channel->buffer.setFlags(ORVEL_WRITE_FLAG_DECLINED);
            signal(channel->buffer.ptr());
            co_return;
        }
        QByteArray chunk = channel->sink->keepsChunks() ? channel->buffer.readChunkData(length)
                                                        : channel->buffer.chunkView(length);
        co_await channel->sink->write(std::move(chunk));
        taken = true;
    } catch (...) {
        // told to the engine: the channel is flagged failed below and the write fails there
    }
    if (!channel->alive) {
        co_return;
    }
    channel->buffer.setFlags(taken ? ORVEL_WRITE_FLAG_TAKEN : ORVEL_CHANNEL_FLAG_FAILED);
    try {
        signal(channel->buffer.ptr());
    } catch (const std::exception& e) {
        qWarning() << "signalling a write channel failed:" << e.what();
    }
}

} // namespace sheaf
