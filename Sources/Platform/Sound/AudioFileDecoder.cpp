#include "Platform/Sound/AudioFileDecoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Concurrency/TaskCancellation.hpp"

namespace tandrel::platform {

AudioFileDecodeError::AudioFileDecodeError(Kind kind, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(kind), std::move(description))
{
}

namespace {

constexpr std::size_t largestDecoderAllocation = 64u << 20;

using Kind = AudioFileDecodeError::Kind;

std::string avErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// FFmpeg reads through these from the descriptor we checked, so the path is never opened twice.
int readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    const int fd = *static_cast<int*>(opaque);
    for (;;) {
        const ssize_t count = ::read(fd, buffer, static_cast<std::size_t>(size));
        if (count > 0) {
            return static_cast<int>(count);
        }
        if (count == 0) {
            return AVERROR_EOF;
        }
        if (errno != EINTR) {
            return AVERROR(errno);
        }
    }
}

std::int64_t seekFile(void* opaque, std::int64_t offset, int whence)
{
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat status {};
        return ::fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

struct Decoding {
    ~Decoding()
    {
        swr_free(&resampler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    std::vector<float> samples;
};

void appendConverted(Decoding& decoding, const std::uint8_t** input, int inputFrames)
{
    const int room = swr_get_out_samples(decoding.resampler, inputFrames);
    if (room < 0) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The audio could not be resampled.");
    }
    const std::size_t before = decoding.samples.size();
    decoding.samples.resize(before + static_cast<std::size_t>(room));
    auto* output = reinterpret_cast<std::uint8_t*>(decoding.samples.data() + before);
    const int written = swr_convert(decoding.resampler, &output, room, input, inputFrames);
    if (written < 0) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The audio could not be resampled: " + avErrorText(written));
    }
    decoding.samples.resize(before + static_cast<std::size_t>(written));
}

void drainFrames(Decoding& decoding)
{
    for (;;) {
        const int received = avcodec_receive_frame(decoding.codec, decoding.frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        if (received < 0) {
            throw AudioFileDecodeError(Kind::decodeFailed, "The audio could not be decoded: " + avErrorText(received));
        }
        appendConverted(decoding, const_cast<const std::uint8_t**>(decoding.frame->extended_data),
                        decoding.frame->nb_samples);
        av_frame_unref(decoding.frame);
    }
}

}  // namespace

DecodedAudio decodeAudioFile(const std::filesystem::path& path)
{
    // FFmpeg's own log lines would go to standard error; every failure is reported by the error.
    // FFmpeg allocates what a header states (a metadata chunk of gigabytes in a file of a few
    // hundred bytes) before it reads a byte of it; no allocation that decoding audio needs comes
    // near the bound, so such a file fails as out of memory instead.
    static std::once_flag configured;
    std::call_once(configured, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_max_alloc(largestDecoderAllocation);
    });
    FileDescriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0) {
        if (errno == ELOOP) {
            throw AudioFileDecodeError(Kind::notRegularFile, "The selected path is a symbolic link, not an audio file.");
        }
        throw AudioFileDecodeError(Kind::unreadable, std::string("The file could not be opened: ") + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        throw AudioFileDecodeError(Kind::unreadable, std::string("The file could not be read: ") + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw AudioFileDecodeError(Kind::notRegularFile, "The selected path is not a regular file.");
    }
    // Reads of a regular file never block; clearing the flag keeps them plain.
    ::fcntl(file.fd, F_SETFL, ::fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);

    Decoding decoding;
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    decoding.io = buffer ? avio_alloc_context(buffer, bufferSize, 0, &file.fd, readPacket, nullptr, seekFile) : nullptr;
    if (!decoding.io) {
        av_free(buffer);
        throw std::bad_alloc();
    }
    decoding.format = avformat_alloc_context();
    if (!decoding.format) {
        throw std::bad_alloc();
    }
    decoding.format->pb = decoding.io;
    decoding.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int opened = avformat_open_input(&decoding.format, nullptr, nullptr, nullptr); opened < 0) {
        // avformat_open_input frees the context on failure.
        throw AudioFileDecodeError(Kind::decodeFailed, "The file is not in a format that can be read: " + avErrorText(opened));
    }
    if (const int found = avformat_find_stream_info(decoding.format, nullptr); found < 0) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The file's streams could not be read: " + avErrorText(found));
    }
    const AVCodec* decoder = nullptr;
    const int streamIndex = av_find_best_stream(decoding.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex == AVERROR_STREAM_NOT_FOUND) {
        throw AudioFileDecodeError(Kind::noAudioTrack, "The file holds no audio track.");
    }
    if (streamIndex < 0 || !decoder) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The file's audio track uses a codec that cannot be decoded.");
    }
    const AVStream* stream = decoding.format->streams[streamIndex];
    decoding.codec = avcodec_alloc_context3(decoder);
    if (!decoding.codec) {
        throw std::bad_alloc();
    }
    if (avcodec_parameters_to_context(decoding.codec, stream->codecpar) < 0 ||
        avcodec_open2(decoding.codec, decoder, nullptr) < 0) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The file's audio decoder could not be opened.");
    }
    // The header states the rate: a resampler set up for one far beyond any recording's takes
    // hundreds of megabytes before a sample is read, and one far below any makes each stored
    // sample thousands of decoded ones.
    if (decoding.codec->sample_rate < lowestSampleRate || decoding.codec->sample_rate > highestSampleRate) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The file's audio track states a sample rate of " +
                                                           std::to_string(decoding.codec->sample_rate) +
                                                           " Hz, which no audio has.");
    }
    if (decoding.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&decoding.codec->ch_layout, decoding.codec->ch_layout.nb_channels);
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&decoding.resampler, &mono, AV_SAMPLE_FMT_FLT, decodedSampleRate, &decoding.codec->ch_layout,
                            decoding.codec->sample_fmt, decoding.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(decoding.resampler) < 0) {
        throw AudioFileDecodeError(Kind::decodeFailed, "The audio could not be resampled.");
    }
    decoding.packet = av_packet_alloc();
    decoding.frame = av_frame_alloc();
    if (!decoding.packet || !decoding.frame) {
        throw std::bad_alloc();
    }

    for (;;) {
        checkCancellation();
        const int read = av_read_frame(decoding.format, decoding.packet);
        if (read == AVERROR_EOF) {
            break;
        }
        if (read < 0) {
            throw AudioFileDecodeError(Kind::unreadable, "The file could not be read to its end: " + avErrorText(read));
        }
        if (decoding.packet->stream_index == streamIndex) {
            const int sent = avcodec_send_packet(decoding.codec, decoding.packet);
            av_packet_unref(decoding.packet);
            // A damaged packet is skipped, as players do; a stream that yields nothing fails below.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                throw AudioFileDecodeError(Kind::decodeFailed, "The audio could not be decoded: " + avErrorText(sent));
            }
            drainFrames(decoding);
        } else {
            av_packet_unref(decoding.packet);
        }
    }
    avcodec_send_packet(decoding.codec, nullptr);
    drainFrames(decoding);
    appendConverted(decoding, nullptr, 0);

    DecodedAudio decoded;
    decoded.samples = std::move(decoding.samples);
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        decoded.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else if (decoding.format->duration != AV_NOPTS_VALUE && decoding.format->duration > 0) {
        decoded.durationSeconds = static_cast<double>(decoding.format->duration) / AV_TIME_BASE;
    } else {
        decoded.durationSeconds = static_cast<double>(decoded.samples.size()) / decodedSampleRate;
    }
    return decoded;
}

}  // namespace tandrel::platform
