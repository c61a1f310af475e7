#include "io/FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace kst
{

const char* const FfmpegAudioFormat::formatName = "FFmpeg supported file";

namespace
{

// Demuxers a file may be opened with (libavformat's names; "mov" covers MP4/M4A).
constexpr const char* allowedDemuxers = "mp3,aac,mov,caf";

// Longest length accepted from a container or a count (about 180 days at 768 kHz).
constexpr int64_t maxFrames = (int64_t) 1 << 43;

// A read that starts at most this far beyond the decoded position decodes forward instead of
// seeking.
constexpr int64_t forwardDecodeLimit = 1 << 16;

// Frames decoded and discarded before the wanted frame after a seek, so that the decoder's
// state (overlapping transforms, the MP3 bit reservoir, SBR history) is the same as in a
// decode from the start. Lossless codecs without state between packets (PCM, ALAC) need none.
constexpr int64_t lossyPreroll = 1 << 14;

struct FormatContextDeleter
{
    void operator() (AVFormatContext* c) const { avformat_close_input (&c); }
};
struct CodecContextDeleter
{
    void operator() (AVCodecContext* c) const { avcodec_free_context (&c); }
};
struct PacketDeleter
{
    void operator() (AVPacket* p) const { av_packet_free (&p); }
};
struct FrameDeleter
{
    void operator() (AVFrame* f) const { av_frame_free (&f); }
};
struct SwrDeleter
{
    void operator() (SwrContext* s) const { swr_free (&s); }
};
struct AvioDeleter
{
    void operator() (AVIOContext* c) const
    {
        if (c != nullptr)
            av_freep (&c->buffer);
        avio_context_free (&c);
    }
};

// The demuxers may not open other files or URLs (QuickTime data references, playlists).
int refuseIoOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

void quietenLibraryLogging()
{
    // Untrusted files make the libraries log freely to stderr; failures are reported through
    // return values instead.
    static std::once_flag once;
    std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
}

struct CafLengths
{
    bool present = false; // the file states its length (packet table or sized data chunk)
    bool packetTable = false;
    int64_t validFrames = 0;
    int64_t primingFrames = 0;
    int64_t remainderFrames = 0;
    int64_t numPackets = 0;
    int64_t bytesPerPacket = 0;    // 0: packets of varying size
    int64_t framesPerPacket = 0;   // 0: packets of varying length
    bool dataComplete = false;     // the data chunk states its size and the file holds all of it
    bool dataSized = false;        // the data chunk states its size (else it runs to the end)
    bool packetsPastTable = false; // constant-size packets hold more audio than the packet table states
    bool cutShort = false;         // a chunk runs past the end of the file
    bool noWholePacket = false;    // constant-size packets: the data chunk states one, the file holds none whole
    bool emptyConfig = false;      // the codec configuration chunk ("kuki") is empty
};

// Why a file whose packets hold more audio than it states is refused.
const char* const runsPast = "the audio runs past the length the file states";

// Why an MP3 or ADTS stream whose last frame holds fewer bytes than its header states fails.
const char* const lastFrameCut = "the last frame is cut short (the file is truncated)";

// The most frames one packet of a codec with fixed packet lengths is taken to hold.
constexpr int64_t maxPacketFrames = 1 << 24;

/** The framework's speaker for one of FFmpeg's; unknown for one it has no name for. */
juce::AudioChannelSet::ChannelType speakerOf (AVChannel channel) noexcept
{
    using Set = juce::AudioChannelSet;
    switch (channel)
    {
    case AV_CHAN_FRONT_LEFT:
        return Set::left;
    case AV_CHAN_FRONT_RIGHT:
        return Set::right;
    case AV_CHAN_FRONT_CENTER:
        return Set::centre;
    case AV_CHAN_LOW_FREQUENCY:
        return Set::LFE;
    case AV_CHAN_BACK_LEFT:
        return Set::leftSurround;
    case AV_CHAN_BACK_RIGHT:
        return Set::rightSurround;
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
        return Set::leftCentre;
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        return Set::rightCentre;
    case AV_CHAN_BACK_CENTER:
        return Set::centreSurround;
    case AV_CHAN_SIDE_LEFT:
        return Set::leftSurroundSide;
    case AV_CHAN_SIDE_RIGHT:
        return Set::rightSurroundSide;
    case AV_CHAN_TOP_CENTER:
        return Set::topMiddle;
    case AV_CHAN_TOP_FRONT_LEFT:
        return Set::topFrontLeft;
    case AV_CHAN_TOP_FRONT_CENTER:
        return Set::topFrontCentre;
    case AV_CHAN_TOP_FRONT_RIGHT:
        return Set::topFrontRight;
    case AV_CHAN_TOP_BACK_LEFT:
        return Set::topRearLeft;
    case AV_CHAN_TOP_BACK_CENTER:
        return Set::topRearCentre;
    case AV_CHAN_TOP_BACK_RIGHT:
        return Set::topRearRight;
    case AV_CHAN_WIDE_LEFT:
        return Set::wideLeft;
    case AV_CHAN_WIDE_RIGHT:
        return Set::wideRight;
    case AV_CHAN_LOW_FREQUENCY_2:
        return Set::LFE2;
    case AV_CHAN_TOP_SIDE_LEFT:
        return Set::topSideLeft;
    case AV_CHAN_TOP_SIDE_RIGHT:
        return Set::topSideRight;
    default:
        return Set::unknown;
    }
}

/** The framework's channel set for `layout`, or an empty set when a channel has no speaker it
    knows or the channels are not in the order the set keeps them (its speakers' order). */
juce::AudioChannelSet speakersOf (const AVChannelLayout& layout)
{
    std::vector<juce::AudioChannelSet::ChannelType> wanted;
    juce::AudioChannelSet speakers;
    for (int i = 0; i < layout.nb_channels; ++i)
    {
        const auto type = speakerOf (av_channel_layout_channel_from_index (&layout, (unsigned int) i));
        if (type == juce::AudioChannelSet::unknown)
            return {};
        wanted.push_back (type);
        speakers.addChannel (type);
    }
    for (int i = 0; i < layout.nb_channels; ++i)
        if (speakers.getTypeOfChannel (i) != wanted[(size_t) i])
            return {};
    return speakers;
}

// The bit depth the file declares: a lossless codec's sample size (ALAC's, or a PCM format's);
// none (0) for a lossy codec, whose decoded format says nothing of the source's depth.
unsigned int declaredBits (const AVCodecParameters& par, const AVCodecContext& decoder,
                           const AVCodecDescriptor* descriptor)
{
    if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSY) != 0
        || (descriptor->props & AV_CODEC_PROP_LOSSLESS) == 0)
        return 0;
    for (const int bits : { par.bits_per_raw_sample, decoder.bits_per_raw_sample,
                            av_get_exact_bits_per_sample (par.codec_id), par.bits_per_coded_sample })
        if (bits > 0 && bits <= 64)
            return (unsigned int) bits;
    return 0;
}

// FFmpeg's words for an error code.
juce::String describeAvError (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    if (av_strerror (code, text, sizeof (text)) < 0)
        return "error " + juce::String (code);
    return juce::String (text);
}

// The size in bytes an MPEG audio frame header states; 0 when it states none (free format,
// a reserved value or no header).
int mpegAudioFrameBytes (const uint8_t* p, int size)
{
    if (size < 4)
        return 0;
    const uint32_t h = ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | p[3];
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return 0;
    const int version = (int) ((h >> 19) & 3);   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int layer = 4 - (int) ((h >> 17) & 3); // 1, 2 or 3; 4 is reserved
    const int bitrateIndex = (int) ((h >> 12) & 15);
    const int rateIndex = (int) ((h >> 10) & 3);
    const int padding = (int) ((h >> 9) & 1);
    if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;

    static constexpr int kbps[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
          { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
          { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
          { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    static constexpr int rates[3] = { 44100, 48000, 32000 };
    const bool mpeg1 = version == 3;
    const int rate = rates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    const int bitrate = kbps[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000;
    if (layer == 1)
        return (12 * bitrate / rate + padding) * 4;
    if (layer == 3 && ! mpeg1)
        return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

// Whether the data begins with an MPEG audio frame header (of any bit rate, free format too).
bool isMpegAudioHeader (const uint8_t* p, int size)
{
    if (size < 4 || p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrateIndex != 15 && rateIndex != 3;
}

// The size in bytes an ADTS frame header states; 0 when there is no header.
int adtsFrameBytes (const uint8_t* p, int size)
{
    if (size < 7 || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
        return 0;
    return ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
}

// The size of a frame of MPEG audio or ADTS whose header starts at `p` (`size` bytes
// available), and the header bits every frame of the same stream repeats; 0 bytes when there
// is no such header.
int audioFrameAt (const uint8_t* p, int size, uint32_t& fixedBits)
{
    if (const int bytes = mpegAudioFrameBytes (p, size); bytes > 4)
    {
        fixedBits = ((uint32_t) (p[1] & 0xFE) << 8) | (p[2] & 0x0C); // version, layer, rate
        return bytes;
    }
    if (const int bytes = adtsFrameBytes (p, size); bytes > 7)
    {
        fixedBits = 0x10000u | ((uint32_t) (p[1] & 0xF6) << 8) | (p[2] & 0xFD); // profile, rate, channels
        return bytes;
    }
    return 0;
}

// Whether three frames of one stream follow each other from `at` in `data`, with nothing between
// them but whole ID3v2 tags (which the demuxers skip).
bool audioFramesBeginAt (const std::vector<uint8_t>& data, size_t at)
{
    uint32_t first = 0;
    for (int n = 0, tags = 0; n < 3; ++n)
    {
        for (; tags < 64 && at + 10 <= data.size() && std::memcmp (data.data() + at, "ID3", 3) == 0
               && data[at + 3] != 0xFF && data[at + 4] != 0xFF && (data[at + 6] | data[at + 7] | data[at + 8] | data[at + 9]) < 0x80;
             ++tags)
            at += 10 + (((size_t) data[at + 6] << 21) | ((size_t) data[at + 7] << 14) | ((size_t) data[at + 8] << 7) | data[at + 9])
                  + ((data[at + 3] == 3 || data[at + 3] == 4) && (data[at + 5] & 0x10) != 0 ? 10 : 0);
        uint32_t bits = 0;
        const int bytes = at < data.size() ? audioFrameAt (data.data() + at, (int) (data.size() - at), bits) : 0;
        if (bytes == 0 || (n > 0 && bits != first))
            return false;
        first = bits;
        at += (size_t) bytes;
    }
    return true;
}

// What is wrong with the ID3v2 tag at `base`, where the stream starts with one; empty when
// nothing is (or there is no tag). The demuxers skip the size the tag states: a size past the
// end of the file leaves no audio, and one past the tag's own frames skips the audio frames
// that begin there. A sound tag holds only zero padding after its frames. Leaves the stream
// where it was.
juce::String damagedId3Tag (juce::InputStream& in, int64_t base)
{
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    uint8_t h[10] {};
    const bool isTag = in.setPosition (base) && in.read (h, 10) == 10 && std::memcmp (h, "ID3", 3) == 0
                       && h[3] >= 2 && h[3] <= 4 && h[4] != 0xFF && (h[6] | h[7] | h[8] | h[9]) < 0x80;
    juce::String what;
    if (isTag && total >= 0)
    {
        const int64_t size = ((int64_t) h[6] << 21) | ((int64_t) h[7] << 14) | ((int64_t) h[8] << 7) | h[9];
        const int64_t end = base + 10 + size + ((h[3] == 4 && (h[5] & 0x10) != 0) ? 10 : 0);
        if (end > total)
        {
            what = "the ID3 tag's stated size runs past the end of the file";
        }
        else
        {
            // The tag's frames, then the rest of what it claims (and a little after it, where
            // the frames that begin inside it go on), looked at up to a limit.
            constexpr int64_t lookLimit = 1 << 20, lookAfter = 1 << 14;
            std::vector<uint8_t> tag ((size_t) (std::min (end, base + 10 + lookLimit) - (base + 10)));
            if (in.read (tag.data(), (int) tag.size()) == (int) tag.size())
            {
                const int version = h[3];
                const int headerBytes = version == 2 ? 6 : 10;
                size_t pos = 0;
                if (version >= 3 && (h[5] & 0x40) != 0 && tag.size() >= 4)
                {
                    const int64_t extended = version == 4 ? ((int64_t) tag[0] << 21) | (tag[1] << 14) | (tag[2] << 7) | tag[3]
                                                          : 4 + (((int64_t) tag[0] << 24) | (tag[1] << 16) | (tag[2] << 8) | tag[3]);
                    pos = (size_t) std::clamp<int64_t> (extended, 0, (int64_t) tag.size());
                }
                // Walks the tag's frames: an id of capitals and digits, then the frame's size.
                for (; pos + (size_t) headerBytes <= tag.size();)
                {
                    const int idBytes = version == 2 ? 3 : 4;
                    bool id = true;
                    for (int i = 0; i < idBytes; ++i)
                        id = id && ((tag[pos + (size_t) i] >= 'A' && tag[pos + (size_t) i] <= 'Z') || (tag[pos + (size_t) i] >= '0' && tag[pos + (size_t) i] <= '9'));
                    if (! id)
                        break;
                    const auto* b = tag.data() + pos + idBytes;
                    const int64_t frameBytes = version == 2   ? ((int64_t) b[0] << 16) | (b[1] << 8) | b[2]
                                               : version == 4 ? ((int64_t) (b[0] & 0x7F) << 21) | ((b[1] & 0x7F) << 14)
                                                                    | ((b[2] & 0x7F) << 7) | (b[3] & 0x7F)
                                                              : ((int64_t) b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
                    if (frameBytes > (int64_t) (tag.size() - pos) - headerBytes)
                    {
                        // A frame that goes on past what is looked at leaves nothing to look at.
                        if ((int64_t) (pos + (size_t) headerBytes) + frameBytes <= end - (base + 10))
                            pos = tag.size();
                        break;
                    }
                    pos += (size_t) headerBytes + (size_t) frameBytes;
                }
                const size_t padding = pos;
                const auto claimed = tag.size();
                tag.resize ((size_t) (std::min<int64_t> (total, base + 10 + (int64_t) claimed + lookAfter) - (base + 10)));
                if (in.read (tag.data() + claimed, (int) (tag.size() - claimed)) == (int) (tag.size() - claimed))
                    for (size_t at = padding; at < claimed; ++at)
                        if (tag[at] == 0xFF && audioFramesBeginAt (tag, at))
                        {
                            what = "the ID3 tag's stated size reaches into the audio (the tag is damaged)";
                            break;
                        }
            }
        }
    }
    in.setPosition (start);
    return what;
}

// The end of the ID3v2 tags that follow each other from `at` (`at` itself where none begins
// there), each taken at the size it states, as the demuxers skip them. Leaves the stream where
// it was.
int64_t endOfId3Tags (juce::InputStream& in, int64_t at)
{
    const auto start = in.getPosition();
    for (int tags = 0; tags < 64; ++tags)
    {
        uint8_t h[10] {};
        if (! in.setPosition (at) || in.read (h, 10) != 10 || std::memcmp (h, "ID3", 3) != 0 || h[3] == 0xFF
            || h[4] == 0xFF || (h[6] | h[7] | h[8] | h[9]) >= 0x80)
            break;
        const int64_t size = ((int64_t) h[6] << 21) | ((int64_t) h[7] << 14) | ((int64_t) h[8] << 7) | h[9];
        at += 10 + size + ((h[3] == 3 || h[3] == 4) && (h[5] & 0x10) != 0 ? 10 : 0);
    }
    in.setPosition (start);
    return at;
}

// Where the tags at the end of a file begin, looking back from `end` to no further than
// `from`: an ID3v1 tag (the last 128 bytes, beginning "TAG") and an APE tag (its footer last,
// stating the size of its items and footer), in either order.
int64_t startOfEndTags (juce::InputStream& in, int64_t from, int64_t end)
{
    for (int tags = 0; tags < 4; ++tags)
    {
        uint8_t b[32] {};
        if (end - from >= 128 && in.setPosition (end - 128) && in.read (b, 3) == 3 && std::memcmp (b, "TAG", 3) == 0)
        {
            end -= 128;
            continue;
        }
        if (end - from >= 32 && in.setPosition (end - 32) && in.read (b, 32) == 32 && std::memcmp (b, "APETAGEX", 8) == 0)
        {
            const int64_t size = AV_RL32 (b + 12);
            const int64_t start = end - size - ((AV_RL32 (b + 20) & 0x80000000u) != 0 ? 32 : 0);
            if (size >= 32 && start >= from)
            {
                end = start;
                continue;
            }
        }
        break;
    }
    return end;
}

// How the ADTS frames of a stream lie in the file.
struct AdtsChain
{
    int64_t frames = 0;          // frames that follow each other from the start
    std::vector<int64_t> starts; // where each of them begins
    bool cutShort = false;       // the last of them states more bytes than the file holds, or the file ends in a header
    bool tagPastEnd = false;     // an ID3v2 tag after the first frame states a size past the end of the file
    bool foreignAfter = false;   // after them come bytes that are neither tags nor zero padding
};

// Walks the ADTS frames from `base`: after the ID3v2 tags there, each frame begins where the
// one before it ends by its stated length, with nothing between them but whole ID3v2 tags. The
// walk ends at the first byte that begins neither; what follows may only be tags (ID3v2, APE,
// ID3v1) and zero padding. Leaves the stream where it was.
AdtsChain walkAdtsFrames (juce::InputStream& in, int64_t base)
{
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    AdtsChain chain;
    {
        juce::BufferedInputStream buffered (&in, 1 << 16, false);
        int64_t at = endOfId3Tags (buffered, base);
        uint8_t h[7] {};
        for (; at < total && buffered.setPosition (at);)
        {
            const int got = buffered.read (h, 7);
            if (got >= 3 && std::memcmp (h, "ID3", 3) == 0)
            {
                const auto after = endOfId3Tags (buffered, at);
                if (after == at)
                    break;
                chain.tagPastEnd = after > total;
                at = std::min<int64_t> (after, total);
                continue;
            }
            if (got < 7)
            {
                // The start of a frame header, cut off.
                chain.cutShort = h[0] == 0xFF && (got < 2 || (h[1] & 0xF0) == 0xF0);
                break;
            }
            const int bytes = adtsFrameBytes (h, 7);
            if (bytes < 7)
                break;
            ++chain.frames;
            chain.starts.push_back (at);
            at += bytes;
        }
        if (at > total)
            chain.cutShort = true;
        else if (! chain.cutShort && ! chain.tagPastEnd && at < total)
        {
            // Tags at the end, then tags and padding between them and the last frame.
            const auto tags = startOfEndTags (buffered, at, total);
            at = endOfId3Tags (buffered, at);
            chain.foreignAfter = at > tags;
            std::vector<uint8_t> padding (1 << 16);
            for (; ! chain.foreignAfter && at < tags && buffered.setPosition (at);)
            {
                const int n = buffered.read (padding.data(), (int) std::min<int64_t> (tags - at, (int64_t) padding.size()));
                if (n <= 0)
                    break;
                chain.foreignAfter = std::any_of (padding.begin(), padding.begin() + n, [] (uint8_t b) { return b != 0; });
                at += n;
            }
        }
    }
    in.setPosition (start);
    return chain;
}

// The time scale each track's media header ("mdhd") states in an MPEG-4 file, in the order of
// the tracks (the order of the demuxer's streams); empty for a file it cannot walk. Leaves the
// stream where it was.
std::vector<int64_t> mpeg4TimeScales (juce::InputStream& in, int64_t base)
{
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    std::vector<int64_t> scales;

    // Calls `visit` with the type, the content's position and its end for each box in [from, to).
    const auto boxes = [&] (int64_t from, int64_t to, const auto& visit) {
        for (int box = 0; box < 100000 && from + 8 <= to; ++box)
        {
            uint8_t header[16] {};
            if (! in.setPosition (from) || in.read (header, 8) != 8)
                return;
            int64_t size = ((int64_t) header[0] << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
            int64_t content = from + 8;
            if (size == 1)
            {
                if (in.read (header + 8, 8) != 8)
                    return;
                size = 0;
                for (int i = 8; i < 16; ++i)
                    size = (size << 8) | header[i];
                content += 8;
            }
            else if (size == 0)
            {
                size = to - from;
            }
            if (size < content - from || size > to - from)
                return;
            visit (reinterpret_cast<const char*> (header + 4), content, from + size);
            from += size;
        }
    };
    const auto is = [] (const char* type, const char* wanted) { return std::memcmp (type, wanted, 4) == 0; };

    if (total > base)
        boxes (base, total, [&] (const char* type, int64_t content, int64_t end) {
            if (! is (type, "moov"))
                return;
            boxes (content, end, [&] (const char* trakType, int64_t trak, int64_t trakEnd) {
                if (! is (trakType, "trak"))
                    return;
                int64_t scale = -1;
                boxes (trak, trakEnd, [&] (const char* mdiaType, int64_t mdia, int64_t mdiaEnd) {
                    if (! is (mdiaType, "mdia"))
                        return;
                    boxes (mdia, mdiaEnd, [&] (const char* mdhdType, int64_t mdhd, int64_t mdhdEnd) {
                        uint8_t v[24] {};
                        if (! is (mdhdType, "mdhd") || mdhdEnd - mdhd < 24 || ! in.setPosition (mdhd)
                            || in.read (v, 24) != 24)
                            return;
                        const int at = v[0] == 1 ? 20 : 12; // after the version, flags and two times
                        scale = ((int64_t) v[at] << 24) | (v[at + 1] << 16) | (v[at + 2] << 8) | v[at + 3];
                    });
                });
                scales.push_back (scale);
            });
        });
    in.setPosition (start);
    return scales;
}

// What a container's name is in a reason.
juce::String containerName (const AVInputFormat& format)
{
    const juce::String name (format.name);
    if (name == "mp3")
        return "MP3";
    if (name == "aac")
        return "AAC";
    if (name == "caf")
        return "CAF";
    return "MPEG-4";
}

// Whether `type` is one of the chunk types a CAF file may hold besides its description and
// audio data.
bool isCafChunkType (const char* type)
{
    for (const char* known : { "pakt", "chan", "kuki", "info", "mark", "regn", "inst", "midi", "ovvw", "peak",
                               "edct", "uuid", "strg", "umid", "ldsc", "free" })
        if (std::memcmp (type, known, 4) == 0)
            return true;
    return false;
}

// Whether whole CAF chunks of known types, one after the other from `pos`, end exactly at the
// end of the file (`total` bytes).
bool chunkChainEndsTheFile (juce::InputStream& in, int64_t pos, int64_t total)
{
    for (int chunk = 0; chunk < 4096 && pos + 12 <= total; ++chunk)
    {
        char type[4] {};
        if (! in.setPosition (pos) || in.read (type, 4) != 4 || ! isCafChunkType (type))
            return false;
        const int64_t size = in.readInt64BigEndian();
        if (size < 0 || size > total - (pos + 12))
            return false;
        pos += 12 + size;
        if (pos == total)
            return true;
    }
    return false;
}

// Where the audio of a data chunk of unknown size (a streamed file, the chunk running to the
// end) ends: at the first packet boundary from which a chain of known chunks (written after
// the audio when the stream ended) ends exactly at the end of the file; else at the end.
int64_t streamedAudioEnd (juce::InputStream& in, int64_t audioStart, int64_t total, int64_t bytesPerPacket)
{
    constexpr int64_t blockBytes = 1 << 16;
    juce::HeapBlock<char> block ((size_t) blockBytes + 4);
    int64_t candidate = audioStart; // the next packet boundary to look at
    for (int64_t from = audioStart; from + 12 <= total; from += blockBytes)
    {
        const auto wanted = (int) std::min<int64_t> (blockBytes + 4, total - from);
        if (! in.setPosition (from) || in.read (block.get(), wanted) != wanted)
            break;
        const int64_t blockEnd = std::min (from + blockBytes, total - 12 + 1);
        for (; candidate < blockEnd; candidate += bytesPerPacket)
            if (candidate + 4 <= from + wanted && isCafChunkType (block.get() + (candidate - from))
                && chunkChainEndsTheFile (in, candidate, total))
                return candidate;
        // (The chain check moved the stream: the next block is read from its own position.)
    }
    return total;
}

// Reads the length a CAF file states: the packet table ("pakt"), or for constant-size packets
// the size of the data chunk (for a streamed data chunk, the packets before any chunks that
// follow it). libavformat counts the priming and remainder frames as audio and measures a
// truncated data chunk by the bytes that are there, which would hide a cut file. Leaves the
// stream where it was; false for a CAF file whose values make no sense.
bool readCafLengths (juce::InputStream& in, int64_t base, CafLengths& lengths)
{
    const auto start = in.getPosition();
    const auto total = in.getTotalLength();
    bool ok = true;

    char magic[4] {};
    if (! in.setPosition (base) || in.read (magic, 4) != 4 || std::memcmp (magic, "caff", 4) != 0)
    {
        in.setPosition (start);
        return true; // not CAF: nothing to read
    }

    int64_t bytesPerPacket = 0, framesPerPacket = 0, dataBytes = -1;
    int64_t streamedAt = -1; // where the audio of a data chunk of unknown size begins
    int64_t heldBytes = -1;  // the audio bytes the file holds, when it holds its data chunk's start
    bool packetTable = false;
    int64_t pos = base + 8;
    for (int chunk = 0; chunk < 4096 && ok; ++chunk)
    {
        char type[4] {};
        if (! in.setPosition (pos) || in.read (type, 4) != 4)
            break;
        const int64_t size = in.readInt64BigEndian();
        if (std::memcmp (type, "desc", 4) == 0 && size >= 32)
        {
            in.readDoubleBigEndian(); // sample rate
            in.readIntBigEndian();    // format id
            in.readIntBigEndian();    // format flags
            bytesPerPacket = (uint32_t) in.readIntBigEndian();
            framesPerPacket = (uint32_t) in.readIntBigEndian();
            lengths.bytesPerPacket = bytesPerPacket;
            lengths.framesPerPacket = framesPerPacket;
        }
        else if (std::memcmp (type, "pakt", 4) == 0)
        {
            if (size < 24)
            {
                ok = false;
                break;
            }
            lengths.numPackets = in.readInt64BigEndian();
            lengths.validFrames = in.readInt64BigEndian();
            lengths.primingFrames = in.readIntBigEndian();
            const int64_t remainder = in.readIntBigEndian();
            lengths.remainderFrames = remainder;
            packetTable = true;
            // Every packet holds at least one frame, so no count may pass the longest length.
            ok = lengths.numPackets >= 0 && lengths.numPackets <= maxFrames && lengths.validFrames >= 0
                 && lengths.validFrames <= maxFrames && lengths.primingFrames >= 0 && remainder >= 0;
        }
        else if (std::memcmp (type, "kuki", 4) == 0)
        {
            lengths.emptyConfig = size == 0;
        }
        else if (std::memcmp (type, "data", 4) == 0)
        {
            dataBytes = size >= 4 ? size - 4 : -1; // after the edit count; -1: runs to the end
            lengths.dataSized = dataBytes >= 0;
            lengths.dataComplete = size >= 4 && total >= 0 && size <= total - (pos + 12);
            if (size < 0)
                streamedAt = pos + 16;
            else if (total >= 0 && total >= pos + 16)
                heldBytes = std::min<int64_t> (dataBytes, total - (pos + 16));
        }
        if (size < 0 || (total >= 0 && size > total - (pos + 12)) || size > INT64_MAX - 12 - pos)
        {
            // (A chunk of no known type is not taken for one cut short: the walk may have lost
            // its way after a damaged size.)
            lengths.cutShort = size >= 0 && (isCafChunkType (type) || std::memcmp (type, "data", 4) == 0);
            break; // a data chunk of unknown size (or cut short) runs to the end of the file
        }
        pos += 12 + size;
    }

    if (ok && streamedAt >= 0 && total >= streamedAt && bytesPerPacket > 0 && framesPerPacket > 0)
    {
        // A streamed data chunk runs to the end of the file, or to the chunks written after it.
        heldBytes = streamedAudioEnd (in, streamedAt, total, bytesPerPacket) - streamedAt;
        dataBytes = heldBytes;
    }

    if (ok && packetTable)
    {
        lengths.present = lengths.packetTable = true;
        // Constant-size packets: the packets in the file say how much audio it holds. More
        // packets than the table's frames fill (its last packet padded at most) is audio past
        // the stated length, as damaged as a variable-size table that lists too many packets.
        if (heldBytes >= 0 && bytesPerPacket > 0 && framesPerPacket > 0)
        {
            const int64_t stated = lengths.validFrames + lengths.primingFrames;
            lengths.packetsPastTable = heldBytes / bytesPerPacket > (stated + framesPerPacket - 1) / framesPerPacket;
        }
    }
    else if (ok && dataBytes >= 0 && bytesPerPacket > 0 && framesPerPacket > 0)
    {
        // Compared before multiplying: the product of two stated values may not fit.
        const int64_t packets = dataBytes / bytesPerPacket;
        lengths.noWholePacket = lengths.cutShort && packets > 0 && heldBytes < bytesPerPacket;
        ok = packets <= maxFrames / framesPerPacket;
        lengths.present = ok;
        lengths.validFrames = ok ? packets * framesPerPacket : 0;
    }
    in.setPosition (start);
    return ok;
}

//==============================================================================
class FfmpegReader final : public juce::AudioFormatReader, public DecoderErrorSource
{
public:
    explicit FfmpegReader (juce::InputStream* in)
        : juce::AudioFormatReader (in, FfmpegAudioFormat::formatName)
    {
    }

    ~FfmpegReader() override
    {
        // The demuxer reads through the AVIO context, which reads the stream: close it first.
        swr.reset();
        decoder.reset();
        format.reset();
        avio.reset();
        av_channel_layout_uninit (&swrLayout);
    }

    juce::String getLastError() const override { return lastError; }

    /** The speakers the stream's channel layout names (the decoder's, else the container's),
        when each channel names one that the framework's channel sets know, in an order they can
        hold; otherwise the usual layout for the channel count. */
    juce::AudioChannelSet getChannelLayout() override
    {
        for (const AVChannelLayout* stated : { decoder != nullptr ? &decoder->ch_layout : nullptr,
                                               stream != nullptr ? &stream->codecpar->ch_layout : nullptr })
            if (stated != nullptr && stated->nb_channels == (int) numChannels)
                if (const auto speakers = speakersOf (*stated); speakers.size() == (int) numChannels)
                    return speakers;
        return juce::AudioFormatReader::getChannelLayout();
    }

    bool open()
    {
        quietenLibraryLogging();

        base = input->getPosition();
        CafLengths caf;
        if (! readCafLengths (*input, base, caf))
            return failWith ("the CAF header states impossible lengths");
        if (caf.packetsPastTable)
            return failWith (runsPast);
        if (caf.noWholePacket)
            return failWith ("the CAF file is cut short (a chunk runs past the end of the file)");
        if (const auto id3 = damagedId3Tag (*input, base); id3.isNotEmpty())
            return failWith (id3);

        constexpr int ioBufferSize = 1 << 16;
        auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        avio.reset (avio_alloc_context (ioBuffer, ioBufferSize, 0, this, &readCallback, nullptr, &seekCallback));
        if (avio == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        AVFormatContext* ctx = avformat_alloc_context();
        if (ctx == nullptr)
            return false;
        ctx->pb = avio.get();
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        ctx->format_whitelist = av_strdup (allowedDemuxers);
        ctx->io_open = &refuseIoOpen;
        // The container is probed first, so that a file whose content shows an allowed
        // container (not only its name) and whose header then cannot be read is called damaged
        // rather than something else.
        const AVInputFormat* container = nullptr;
        const int score = av_probe_input_buffer2 (avio.get(), &container, probeName().toRawUTF8(), nullptr, 0, 0);
        if (score < 0 || container == nullptr || av_match_list (container->name, allowedDemuxers, ',') <= 0)
        {
            avformat_free_context (ctx);
            return failWith ("not an MP3, AAC, MPEG-4 or CAF file", score < 0 ? score : 0);
        }
        if (const int ret = avformat_open_input (&ctx, probeName().toRawUTF8(), container, nullptr); ret < 0)
        {
            // (The context is freed on failure.)
            if (score <= AVPROBE_SCORE_EXTENSION)
                return failWith ("not an MP3, AAC, MPEG-4 or CAF file", ret);
            const auto kind = containerName (*container);
            if (kind == "CAF" && caf.emptyConfig)
                return failWith ("the CAF file's codec configuration (kuki chunk) is empty");
            if (kind == "CAF" && caf.cutShort)
                return failWith ("the CAF file is cut short (a chunk runs past the end of the file)");
            if (ret == AVERROR (ENOMEM))
                return failWith ("the " + kind + " header is damaged (it states a table too large to hold)");
            return failWith ("the " + kind + " header is damaged", ret);
        }
        format.reset (ctx);

        if (const int ret = avformat_find_stream_info (ctx, nullptr); ret < 0)
            return failWith ("the streams could not be read", ret);

        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream (ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0 || codec == nullptr)
            return failWith (streamIndex == AVERROR_DECODER_NOT_FOUND ? "no decoder for its audio" : "no audio stream",
                             streamIndex < 0 ? streamIndex : 0);
        stream = ctx->streams[streamIndex];
        if (juce::String (ctx->iformat->name).startsWith ("mov,"))
        {
            // The demuxer takes a time scale of 0 as 1, which makes every time in the track a
            // whole second.
            const auto scales = mpeg4TimeScales (*input, base);
            if ((size_t) streamIndex < scales.size() && scales[(size_t) streamIndex] == 0)
                return failWith ("the MPEG-4 media header states a time scale of 0");
        }
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if ((int) i != streamIndex)
                ctx->streams[i]->discard = AVDISCARD_ALL;

        const auto* par = stream->codecpar;
        const int channels = par->ch_layout.nb_channels;
        if (par->sample_rate <= 0 || par->sample_rate > FfmpegAudioFormat::maxSampleRate
            || channels < 1 || channels > FfmpegAudioFormat::maxChannels
            || stream->time_base.num <= 0 || stream->time_base.den <= 0)
            return failWith ("unsupported stream: " + juce::String (channels) + " channels at "
                             + juce::String (par->sample_rate) + " Hz");

        decoderCodec = codec;
        if (! openDecoder())
            return failUnlessSaid ("the decoder could not be opened");

        packet.reset (av_packet_alloc());
        frame.reset (av_frame_alloc());
        if (packet == nullptr || frame == nullptr)
            return false;

        const auto* descriptor = avcodec_descriptor_get (par->codec_id);
        sampleRate = par->sample_rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = declaredBits (*par, *decoder, descriptor);
        usesFloatingPointData = true;
        sampleSeconds = { 1, par->sample_rate };

        const int stateless = AV_CODEC_PROP_INTRA_ONLY | AV_CODEC_PROP_LOSSLESS;
        preroll = (descriptor != nullptr && (descriptor->props & stateless) == stateless) ? 0 : lossyPreroll;
        preroll = std::max (preroll, (int64_t) par->seek_preroll);

        const juce::String demuxer (ctx->iformat->name);
        scanned = demuxer == "mp3" || demuxer == "aac";
        packetSizesStated = demuxer.startsWith ("mov,") || (demuxer == "caf" && caf.dataSized);

        int64_t primingFrames = 0;
        if (scanned)
        {
            if (! scanPackets (demuxer == "mp3"))
                return failUnlessSaid ("the frames could not be counted");
        }
        else if (caf.present && demuxer == "caf")
        {
            lengthInSamples = caf.validFrames;
            primingFrames = caf.primingFrames;
            trimRoundedCafEnd (caf);
        }
        else
        {
            if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
                return failWith ("the file states no length (an MPEG-4 file without its index?)");
            lengthInSamples = av_rescale_q (stream->duration, stream->time_base, sampleSeconds);
            countAacPackets();
        }
        if (lengthInSamples <= 0 || lengthInSamples > maxFrames)
            return failWith ("no audio, or an impossible length");

        // Sample 0 is the first sample the decoder gives from the start of the stream (after the
        // priming that the demuxer marks), less the priming of a CAF packet table.
        if (! rewind() || ! decodeNextFrame())
            return failUnlessSaid ("the first frame could not be decoded");
        originTs = frame->pts + av_rescale_q (primingFrames, sampleSeconds, stream->time_base);
        originFrame = decodedFrameAt (originTs);
        const int64_t firstFrames = frame->nb_samples;
        if (! convertFrame())
            return failWith ("the first frame could not be converted");
        if (! scanned && ! packetsFitTheLength (firstFrames, primingFrames))
            return false;
        lastError.clear();
        return true;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;

        lastError.clear();
        int64_t pos = startSampleInFile;
        const bool continues = ! broken && pos >= pendingStart && pos <= pendingEnd() + forwardDecodeLimit;
        if (! continues && ! seekTo (pos))
            return fail();

        int done = 0;
        while (done < numSamples)
        {
            if (pos >= pendingStart && pos < pendingEnd())
            {
                const int offset = (int) (pos - pendingStart);
                const int n = (int) std::min<int64_t> (pendingEnd() - pos, numSamples - done);
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (destChannels[ch] != nullptr)
                        std::memcpy (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer + done,
                                     pending.getReadPointer (ch, offset), (size_t) n * sizeof (float));
                pos += n;
                done += n;
                continue;
            }
            if (pos < pendingStart)
            {
                failWith ("the decoded frames skip frame " + juce::String (pos));
                return fail();
            }

            if (! decodeNextFrame() || ! convertFrame())
                return fail();
        }
        return true;
    }

private:
    // One packet of a stream whose length is counted when it is opened.
    struct IndexEntry
    {
        int64_t pos = 0;      // byte position in the file
        int64_t pts = 0;      // as the demuxer gave it when reading from the start
        uint32_t skip = 0;    // frames the decoder skips at this packet's start
        uint32_t discard = 0; // frames the decoder drops at its end
        bool cut = false;     // holds fewer bytes than its header states
        // Bytes the demuxer skipped before this packet since the first (whole ID3v2 tags between
        // ADTS frames). The positions it gives leave them out: it counts the bytes of the
        // packets it gave since it last began reading at a known position.
        int64_t skipped = 0;
    };

    // Where a packet's audio starts in the decoded stream: its timestamp, and the frames the
    // packets before it decode to, counted from the first packet.
    struct PacketStart
    {
        int64_t ts = 0;
        int64_t frame = 0;
    };

    static int readCallback (void* opaque, uint8_t* buffer, int size)
    {
        auto& in = *static_cast<FfmpegReader*> (opaque)->input;
        const int n = in.read (buffer, size);
        return n > 0 ? n : AVERROR_EOF;
    }

    static int64_t seekCallback (void* opaque, int64_t offset, int whence)
    {
        auto& self = *static_cast<FfmpegReader*> (opaque);
        auto& in = *self.input;
        const auto total = in.getTotalLength();
        whence &= ~AVSEEK_FORCE;
        if (whence == AVSEEK_SIZE)
            return total >= 0 ? total - self.base : -1;

        int64_t target = 0;
        if (whence == SEEK_SET)
            target = self.base + offset;
        else if (whence == SEEK_CUR)
            target = in.getPosition() + offset;
        else if (whence == SEEK_END && total >= 0)
            target = total + offset;
        else
            return -1;
        if (target < self.base || ! in.setPosition (target))
            return -1;
        return target - self.base;
    }

    int64_t pendingEnd() const noexcept { return pendingStart + pendingLength; }

    // The frame of the decoded stream at stream time `ts`, counted from the first packet.
    // Without a packet table the timestamps are the positions.
    int64_t decodedFrameAt (int64_t ts) const
    {
        if (packetStarts.empty())
            return av_rescale_q (ts, stream->time_base, sampleSeconds);
        auto it = std::upper_bound (packetStarts.begin(), packetStarts.end(), ts,
                                    [] (int64_t t, const PacketStart& p) { return t < p.ts; });
        if (it != packetStarts.begin())
            --it;
        return it->frame + av_rescale_q (ts - it->ts, stream->time_base, sampleSeconds);
    }

    // The position in the file (sample 0 being the first after the priming) of a frame that
    // starts at stream time `pts`.
    int64_t framePosition (int64_t pts) const
    {
        if (packetStarts.empty())
            return av_rescale_q (pts - originTs, stream->time_base, sampleSeconds);
        return decodedFrameAt (pts) - originFrame;
    }

    // Every AAC packet decodes to the same number of frames, but a file re-encoded from another
    // lossy source by the ffmpeg tool can carry packet durations that stray from it (1472 and
    // 576 among the 1024s, summing to the same total). When the durations are mostly that
    // frame count but not all of it, the packets are placed by counting instead.
    void countAacPackets()
    {
        const auto* par = stream->codecpar;
        const int entries = avformat_index_get_entries_count (stream);
        if (par->codec_id != AV_CODEC_ID_AAC || par->frame_size <= 0 || entries < 3)
            return;
        const int64_t frameSize = par->frame_size;

        int matching = 0, straying = 0;
        int64_t previous = avformat_index_get_entry (stream, 0)->timestamp;
        for (int i = 1; i < entries; ++i)
        {
            const int64_t ts = avformat_index_get_entry (stream, i)->timestamp;
            if (ts <= previous)
                return; // not in decoding order: keep the timestamps
            // (The last packet, whose duration may be cut to the audio's end, has no successor
            // and so is not looked at.)
            const int64_t duration = av_rescale_q (ts - previous, stream->time_base, sampleSeconds);
            (duration == frameSize ? matching : straying) += 1;
            previous = ts;
        }
        if (straying == 0 || matching <= straying)
            return;

        packetStarts.resize ((size_t) entries);
        for (int i = 0; i < entries; ++i)
            packetStarts[(size_t) i] = { avformat_index_get_entry (stream, i)->timestamp, (int64_t) i * frameSize };
    }

    // A name for the probe, carrying the file's extension: like the ffmpeg tool, the probe
    // then weighs the extension where the content alone scores low (an MP3 of one frame with
    // other data after it). Nothing is opened by this name.
    juce::String probeName() const
    {
        if (auto* file = dynamic_cast<juce::FileInputStream*> (input))
        {
            const auto extension = file->getFile().getFileExtension().toLowerCase();
            if (juce::StringArray { ".mp3", ".m4a", ".aac", ".caf" }.contains (extension))
                return "input" + extension;
        }
        return {};
    }

    // The frames every packet of the stream decodes to but the last (which holds from one frame
    // to that many), where the codec fixes the number: AAC (the decoder's frame size) and ALAC
    // (the frame length its configuration states). 0 for other codecs.
    int64_t framesPerPacket() const
    {
        const auto* par = stream->codecpar;
        if (par->codec_id == AV_CODEC_ID_AAC)
            return decoder->frame_size > 0 ? decoder->frame_size : par->frame_size;
        if (par->codec_id == AV_CODEC_ID_ALAC && par->extradata != nullptr && par->extradata_size >= 16
            && std::memcmp (par->extradata + 4, "alac", 4) == 0)
            return (int64_t) AV_RB32 (par->extradata + 12);
        return 0;
    }

    // MPEG-4 and CAF state their length apart from the packets (the sample table's durations,
    // the media header, a CAF packet table), and the decoder gives every packet's audio
    // whatever they state. After the first decoded frame (`firstFrames` long, reached after
    // `packetsSent` packets) the packets the demuxer keeps give at least one frame each for the
    // last and `framesPerPacket` for every other: when that is more than the stated length
    // leaves room for, the audio runs past it. Only the codec's own padding, the rest of the
    // last packet, may lie beyond the stated end.
    bool packetsFitTheLength (int64_t firstFrames, int64_t primingFrames)
    {
        const int64_t perPacket = framesPerPacket();
        const int entries = avformat_index_get_entries_count (stream);
        if (perPacket <= 0 || perPacket > maxPacketFrames || entries <= packetsSent)
            return true;

        int64_t whole = 0;
        bool last = false;
        for (int i = packetsSent; i < entries; ++i)
        {
            const bool kept = (avformat_index_get_entry (stream, i)->flags & AVINDEX_DISCARD_FRAME) == 0;
            if (i + 1 < entries)
                whole += kept ? 1 : 0;
            else
                last = kept;
        }
        const int64_t least = firstFrames + whole * perPacket + (last ? 1 : 0) - primingFrames;
        if (least > lengthInSamples)
            return failWith (runsPast);
        return true;
    }

    bool fail()
    {
        broken = true;
        if (lastError.isEmpty())
            lastError = "the audio ends before the length the file states";
        return false;
    }

    // Keeps the reason already given by a step below, else gives this one; returns false.
    bool failUnlessSaid (const juce::String& what)
    {
        if (lastError.isEmpty())
            lastError = what;
        return false;
    }

    // Remembers why something failed; returns false.
    bool failWith (const juce::String& what, int code = 0)
    {
        lastError = code != 0 ? what + " (" + describeAvError (code) + ")" : what;
        return false;
    }

    void forgetPending()
    {
        pendingStart = 0;
        pendingLength = 0;
    }

    // Counts the frames of an MP3 or ADTS stream from its packets, mirroring how the decoder
    // applies the skip and discard marks (a skip larger than a frame carries into the next).
    bool scanPackets (bool mpegAudio)
    {
        struct Scanned
        {
            IndexEntry entry;
            int64_t duration = 0;
            bool marked = false; // carries skip and discard marks
            uint32_t skip = 0;
            uint32_t discard = 0;
        };

        int64_t total = 0;
        int64_t rawTotal = 0;
        int64_t carry = 0;
        const auto take = [&] (const Scanned& p) {
            auto e = p.entry;
            uint32_t discard = 0;
            if (p.marked)
            {
                carry = p.skip;
                discard = p.discard;
            }
            const int64_t raw = p.duration;
            if (e.pos < 0 || e.pts == AV_NOPTS_VALUE || raw <= 0 || raw > (1 << 20) || carry < 0
                || carry > (1 << 20) || (! index.empty() && (e.pos <= index.back().pos || e.pts <= index.back().pts)))
                return false;

            e.skip = (uint32_t) carry;
            e.discard = discard;
            rawTotal += raw;
            int64_t out = raw;
            const int64_t skipped = std::min (carry, out);
            carry -= skipped;
            out -= skipped;
            if (out > 0 && discard > 0 && discard <= out)
                out -= discard;
            total += out;
            if (total > maxFrames)
                return false;
            index.push_back (e);
            return true;
        };

        // Packets that do not begin with a frame header are taken (and fail to decode) only
        // when a frame follows them: data after the last frame (a tag, padding) is no audio,
        // as the ffmpeg tool also finds.
        std::vector<Scanned> notFrames;
        int64_t adtsFrames = 0;
        for (;;)
        {
            const int ret = av_read_frame (format.get(), packet.get());
            if (ret == AVERROR_EOF)
                break;
            if (ret < 0)
            {
                // (The demuxer fails on an ADTS frame header cut short.)
                if (! mpegAudio && walkAdtsFrames (*input, base).cutShort)
                    return failWith (lastFrameCut);
                return failWith ("reading the file failed", ret);
            }
            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet.get());
                continue;
            }

            Scanned p;
            // A frame holding fewer bytes than its header states was cut off with the file.
            const int stated = mpegAudio ? mpegAudioFrameBytes (packet->data, packet->size)
                                         : adtsFrameBytes (packet->data, packet->size);
            p.entry.cut = stated > 0 && packet->size < stated;
            p.entry.pos = packet->pos;
            p.entry.pts = packet->pts;
            p.duration = packet->duration > 0 ? av_rescale_q (packet->duration, stream->time_base, sampleSeconds) : 0;
            size_t sideSize = 0;
            const uint8_t* side = av_packet_get_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
            if (side != nullptr && sideSize >= 10)
            {
                p.marked = true;
                p.skip = AV_RL32 (side);
                p.discard = AV_RL32 (side + 4);
            }
            const bool frameHeader = mpegAudio ? isMpegAudioHeader (packet->data, packet->size)
                                               : adtsFrameBytes (packet->data, packet->size) > 0;
            av_packet_unref (packet.get());

            if (! frameHeader)
            {
                notFrames.push_back (p);
                continue;
            }
            adtsFrames += mpegAudio ? 0 : 1;
            for (const auto& before : notFrames)
                if (! take (before))
                    return false;
            notFrames.clear();
            if (! take (p))
                return false;
        }
        if (index.empty())
            return failWith ("no audio frames");
        if (! mpegAudio)
        {
            // The demuxer skips bytes that begin no frame to the next sync word, and with them a
            // frame whose header is damaged, or the frame after one whose stated length is
            // wrong; a frame whose sync word is damaged may also come as a packet that decodes to
            // nothing, and bytes after the end of a frame are not decoded. Every frame must be
            // one of the chain, and nothing but tags may follow it. A last frame cut short in its
            // header, or before any of its data, is dropped by the demuxer without a word.
            const auto chain = walkAdtsFrames (*input, base);
            if (chain.cutShort && (adtsFrames < chain.frames || ! index.back().cut))
                return failWith (lastFrameCut);
            if (adtsFrames != chain.frames || index.size() != chain.starts.size())
                return failWith ("the ADTS frames do not follow each other (a frame is damaged, or other bytes lie "
                                 "between frames)");
            if (chain.tagPastEnd)
                return failWith ("the ID3 tag's stated size runs past the end of the file");
            if (chain.foreignAfter)
                return failWith ("bytes that are neither ADTS frames nor tags follow the frames (a frame is damaged)");
            // The frames are the chain's, one to one: the demuxer skipped only the tags between
            // them, whose bytes the positions it gave leave out. Seeks go to where the frames are.
            for (size_t i = 0; i < index.size(); ++i)
            {
                const int64_t at = chain.starts[i] - base;
                index[i].skipped = at - index[i].pos;
                index[i].pos = at;
                if (index[i].skipped < (i > 0 ? index[i - 1].skipped : 0))
                    return failWith ("the ADTS frames do not follow each other (a frame is damaged, or other bytes lie "
                                     "between frames)");
            }
        }
        lengthInSamples = total;

        // An MP3 whose Xing/Info or VBRI header counts more frames than the file holds was cut
        // off: it keeps the declared length, so the read of the missing part fails. One that
        // counts fewer holds audio past its stated end, and the demuxer would drop the end
        // padding there, in the middle of the audio: refused. (The demuxer takes the stream's
        // duration from that header; without one it only estimates.)
        if (mpegAudio && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM
            && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        {
            const int64_t declared = av_rescale_q (stream->duration, stream->time_base, sampleSeconds);
            if (declared < rawTotal)
                return failWith (runsPast);
            if (declared > rawTotal && declared <= maxFrames)
                lengthInSamples = total + (declared - rawTotal);
        }
        return true;
    }

    // Some encoders (the ffmpeg tool's CAF muxer for ALAC) state a length rounded up to whole
    // packets. When the final packet is in the file complete and decodes to fewer frames than
    // that rounding implies, the audio ends where that packet's audio ends. A file whose data
    // stops early lacks its final packet (or holds it cut) and keeps the stated length.
    void trimRoundedCafEnd (const CafLengths& caf)
    {
        if (! caf.packetTable || caf.framesPerPacket <= 0 || caf.remainderFrames != 0 || caf.numPackets < 1
            || caf.numPackets > maxFrames / caf.framesPerPacket
            || caf.validFrames + caf.primingFrames != caf.numPackets * caf.framesPerPacket)
            return;
        const int entries = avformat_index_get_entries_count (stream);
        if (entries < 1 || (int64_t) entries != caf.numPackets)
            return;
        const auto first = *avformat_index_get_entry (stream, 0);
        const auto last = *avformat_index_get_entry (stream, entries - 1);
        if (av_seek_frame (format.get(), streamIndex, last.timestamp, AVSEEK_FLAG_BACKWARD) < 0 || ! resetDecoder())
            return;

        bool complete = false;
        for (;;)
        {
            if (av_read_frame (format.get(), packet.get()) < 0)
                break;
            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet.get());
                continue;
            }
            // The demuxer sizes the final packet from the packet table; a data chunk cut short
            // would give fewer bytes, so the whole chunk must be in the file.
            complete = caf.dataComplete && packet->pts == last.timestamp && packet->size > 0
                       && (packet->flags & AV_PKT_FLAG_CORRUPT) == 0
                       && avcodec_send_packet (decoder.get(), packet.get()) >= 0;
            av_packet_unref (packet.get());
            break;
        }
        if (! complete || avcodec_send_packet (decoder.get(), nullptr) < 0)
            return;

        int64_t frames = 0;
        for (;;)
        {
            const int ret = avcodec_receive_frame (decoder.get(), frame.get());
            if (ret == AVERROR_EOF)
                break;
            if (ret < 0)
                return; // the final packet does not decode: keep the stated length
            frames += frame->nb_samples;
            av_frame_unref (frame.get());
        }

        const int64_t end = av_rescale_q (last.timestamp - first.timestamp, stream->time_base, sampleSeconds)
                            + frames - caf.primingFrames;
        if (frames > 0 && end < lengthInSamples && end > lengthInSamples - caf.framesPerPacket)
            lengthInSamples = end;
    }

    // Starts decoding again at the first packet of the stream.
    bool rewind()
    {
        if (scanned)
            return seekToEntry (0);

        const int64_t first = avformat_index_get_entries_count (stream) > 0
                                  ? avformat_index_get_entry (stream, 0)->timestamp
                                  : (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
        if (av_seek_frame (format.get(), streamIndex, first, AVSEEK_FLAG_BACKWARD) < 0
            && avformat_seek_file (format.get(), streamIndex, INT64_MIN, first, first, 0) < 0)
            return false;
        return resetDecoder();
    }

    bool seekToEntry (size_t entry)
    {
        if (av_seek_frame (format.get(), streamIndex, index[entry].pos, AVSEEK_FLAG_BYTE) < 0)
            return false;
        cursor = entry;
        seekEntry = entry;
        return resetDecoder();
    }

    // The position the demuxer gives for the packet of index entry `i` when it began reading
    // at entry `seekEntry`.
    int64_t givenPosition (size_t i) const
    {
        return index[i].pos - (index[i].skipped - index[seekEntry].skipped);
    }

    // A fresh decoder for every seek: flushing leaves some codecs' state (the AAC window
    // sequence and shape) from before the seek, so the same packets could decode differently.
    bool openDecoder()
    {
        const auto* par = stream->codecpar;
        decoder.reset (avcodec_alloc_context3 (decoderCodec));
        if (decoder == nullptr || avcodec_parameters_to_context (decoder.get(), par) < 0)
            return false;
        decoder->pkt_timebase = stream->time_base;
        decoder->thread_count = 1;
        if (const int ret = avcodec_open2 (decoder.get(), decoderCodec, nullptr); ret < 0)
            return failWith ("the decoder could not be opened", ret);
        return decoder->sample_rate == par->sample_rate
               && decoder->ch_layout.nb_channels == par->ch_layout.nb_channels;
    }

    bool resetDecoder()
    {
        if (! openDecoder())
            return false;
        demuxerDone = false;
        afterSeek = true;
        placed = false;
        packetsSent = 0;
        forgetPending();
        return true;
    }

    // Positions the decoder a little before `target` and decodes up to the frame holding it.
    bool seekTo (int64_t target)
    {
        broken = false;
        const int64_t wanted = target - preroll;
        bool ok = false;
        if (wanted <= 0)
        {
            ok = rewind();
        }
        else if (scanned)
        {
            // The last packet starting at or before the wanted frame.
            const int64_t ts = originTs + av_rescale_q (wanted, sampleSeconds, stream->time_base);
            auto it = std::upper_bound (index.begin(), index.end(), ts,
                                        [] (int64_t t, const IndexEntry& e) { return t < e.pts; });
            ok = seekToEntry (it == index.begin() ? 0 : (size_t) (it - index.begin() - 1));
        }
        else if (! packetStarts.empty())
        {
            // The last packet whose audio starts at or before the wanted frame.
            const int64_t wantedFrame = originFrame + wanted;
            auto it = std::upper_bound (packetStarts.begin(), packetStarts.end(), wantedFrame,
                                        [] (int64_t f, const PacketStart& p) { return f < p.frame; });
            if (it == packetStarts.begin() || it - 1 == packetStarts.begin())
                ok = rewind();
            else
                ok = av_seek_frame (format.get(), streamIndex, (it - 1)->ts, AVSEEK_FLAG_BACKWARD) >= 0 ? resetDecoder()
                                                                                                        : rewind();
        }
        else
        {
            const int64_t ts = originTs + av_rescale_q (wanted, sampleSeconds, stream->time_base);
            ok = av_seek_frame (format.get(), streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0 ? resetDecoder() : rewind();
        }
        if (! ok)
            return false;

        while (pendingEnd() <= target)
            if (! decodeNextFrame() || ! convertFrame())
                return false;
        return true;
    }

    // Replaces the demuxer's timing of an MP3/ADTS packet read after a byte seek (which it can
    // only estimate) by the timing recorded when the stream was scanned.
    bool restorePacketTiming()
    {
        const auto pos = packet->pos;
        if (cursor >= index.size() || pos != givenPosition (cursor))
        {
            size_t low = 0, high = index.size();
            while (low < high)
            {
                const size_t middle = low + (high - low) / 2;
                if (givenPosition (middle) < pos)
                    low = middle + 1;
                else
                    high = middle;
            }
            if (low == index.size() || givenPosition (low) != pos)
                return false;
            cursor = low;
        }
        const auto& e = index[cursor++];
        if (e.cut)
        {
            lastError = lastFrameCut;
            return false;
        }
        packet->pts = packet->dts = e.pts;
        av_packet_free_side_data (packet.get());
        // Always state the skip, so that nothing left over from before the seek carries on.
        auto* side = av_packet_new_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (side == nullptr)
            return false;
        AV_WL32 (side, e.skip);
        AV_WL32 (side + 4, e.discard);
        side[8] = side[9] = 0;
        return true;
    }

    // Receives the next decoded frame into `frame`, feeding packets as needed. False at the end
    // of the stream or on any demuxer or decoder error, and for a first frame after a seek that
    // has no timestamp to place it by.
    bool decodeNextFrame()
    {
        for (;;)
        {
            int ret = avcodec_receive_frame (decoder.get(), frame.get());
            if (ret == 0)
            {
                if (frame->nb_samples <= 0)
                    continue;
                return placed || frame->pts != AV_NOPTS_VALUE;
            }
            if (ret == AVERROR_EOF)
                return false; // the end of the stream: the caller says what that means
            if (ret != AVERROR (EAGAIN))
                return failWith ("decoding failed", ret);
            if (demuxerDone)
                return false;

            ret = av_read_frame (format.get(), packet.get());
            if (ret == AVERROR_EOF)
            {
                demuxerDone = true;
                if (avcodec_send_packet (decoder.get(), nullptr) < 0)
                    return false;
                continue;
            }
            if (ret < 0)
                return failWith ("reading the file failed", ret);
            if (packet->stream_index != streamIndex)
            {
                av_packet_unref (packet.get());
                continue;
            }

            if (scanned && ! index.empty() && packet->pos > givenPosition (index.size() - 1))
            {
                // Data after the last frame, which the scan found to hold no audio.
                av_packet_unref (packet.get());
                demuxerDone = true;
                if (avcodec_send_packet (decoder.get(), nullptr) < 0)
                    return false;
                continue;
            }

            bool ok = true;
            if (scanned)
            {
                ok = restorePacketTiming();
            }
            else if (packetSizesStated && (packet->flags & AV_PKT_FLAG_CORRUPT) != 0)
            {
                // The demuxer read fewer bytes than the file states for the packet.
                ok = failWith ("a packet lies past the end of the file (the file is cut short, or its sample "
                               "table is damaged)");
            }
            else if (afterSeek && av_packet_get_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, nullptr) == nullptr)
            {
                if (auto* side = av_packet_new_side_data (packet.get(), AV_PKT_DATA_SKIP_SAMPLES, 10))
                    std::memset (side, 0, 10);
                else
                    ok = false;
            }
            afterSeek = false;
            if (ok)
            {
                if (const int sent = avcodec_send_packet (decoder.get(), packet.get()); sent < 0)
                    ok = failWith ("the decoder refused a frame", sent);
                else
                    ++packetsSent;
            }
            av_packet_unref (packet.get());
            if (! ok)
                return false;
        }
    }

    // Converts `frame` to planar float in `pending` and gives it its position in the file.
    bool convertFrame()
    {
        const int n = frame->nb_samples;
        const int channels = (int) numChannels;
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != (int) sampleRate)
            return failWith ("the stream changes its channel count or sample rate midway");
        pending.setSize (channels, n, false, false, true);

        const auto fmt = (AVSampleFormat) frame->format;
        if (fmt == AV_SAMPLE_FMT_FLTP)
        {
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy (pending.getWritePointer (ch), frame->extended_data[ch], (size_t) n * sizeof (float));
        }
        else
        {
            if (swr == nullptr || swrFormat != fmt || av_channel_layout_compare (&swrLayout, &frame->ch_layout) != 0)
            {
                SwrContext* s = nullptr;
                if (swr_alloc_set_opts2 (&s, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate,
                                         &frame->ch_layout, fmt, frame->sample_rate, 0, nullptr)
                    < 0)
                    return false;
                swr.reset (s);
                if (swr_init (swr.get()) < 0)
                {
                    swr.reset();
                    return false;
                }
                swrFormat = fmt;
                av_channel_layout_uninit (&swrLayout);
                if (av_channel_layout_copy (&swrLayout, &frame->ch_layout) < 0)
                {
                    swr.reset();
                    return false;
                }
            }
            std::vector<uint8_t*> planes ((size_t) channels);
            for (int ch = 0; ch < channels; ++ch)
                planes[(size_t) ch] = reinterpret_cast<uint8_t*> (pending.getWritePointer (ch));
            if (swr_convert (swr.get(), planes.data(), n, const_cast<const uint8_t**> (frame->extended_data), n) != n)
                return failWith ("a frame could not be converted to float");
        }

        // Decoded audio runs on without gaps: a frame follows the one before it. Only the first
        // frame after a seek is placed by its timestamp.
        if (placed)
        {
            pendingStart += pendingLength;
            if (! packetStarts.empty() && frame->pts != AV_NOPTS_VALUE)
            {
                auto it = std::lower_bound (packetStarts.begin(), packetStarts.end(), frame->pts,
                                            [] (const PacketStart& p, int64_t t) { return p.ts < t; });
                if (it != packetStarts.end() && it->ts == frame->pts && it->frame - originFrame != pendingStart)
                    return failWith ("the decoded frames do not match the file's packets");
            }
        }
        else
        {
            pendingStart = framePosition (frame->pts);
            placed = true;
        }
        pendingLength = n;
        av_frame_unref (frame.get());
        return true;
    }

    int64_t base = 0;
    std::unique_ptr<AVIOContext, AvioDeleter> avio;
    std::unique_ptr<AVFormatContext, FormatContextDeleter> format;
    const AVCodec* decoderCodec = nullptr;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder;
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    std::unique_ptr<AVFrame, FrameDeleter> frame;
    AVSampleFormat swrFormat = AV_SAMPLE_FMT_NONE;
    AVChannelLayout swrLayout {};

    AVStream* stream = nullptr;
    int streamIndex = -1;
    AVRational sampleSeconds { 1, 1 };
    int64_t originTs = 0;                  // stream time of sample 0
    int64_t preroll = 0;                   // frames decoded before the wanted one after a seek
    std::vector<PacketStart> packetStarts; // only for AAC whose packet timing is uneven
    int64_t originFrame = 0;               // decodedFrameAt (originTs)

    juce::String lastError; // why the last open or read failed

    bool scanned = false;           // MP3/ADTS: counted at open, seeks by byte
    bool packetSizesStated = false; // MPEG-4 and CAF with a sized data chunk: a packet read short is missing data
    std::vector<IndexEntry> index;
    size_t cursor = 0;
    size_t seekEntry = 0; // the entry where the demuxer last began reading

    bool demuxerDone = false;
    int packetsSent = 0; // since the decoder was opened
    bool afterSeek = false;
    bool placed = false; // a frame has been placed since the last seek: the next one follows it
    bool broken = false; // the last read failed: the next one seeks afresh

    juce::AudioBuffer<float> pending; // the last decoded frame, planar float
    int64_t pendingStart = 0;
    int64_t pendingLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
};

} // namespace

//==============================================================================
FfmpegAudioFormat::FfmpegAudioFormat()
    : ReadOnlyAudioFormat (juce::String (formatName), juce::StringArray { ".mp3", ".m4a", ".aac", ".caf" })
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    return openReader<FfmpegReader> (sourceStream, deleteStreamIfOpeningFails);
}

} // namespace kst
