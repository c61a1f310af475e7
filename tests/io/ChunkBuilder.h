#pragma once

// Builds WAV, AIFF and AIFF-C file images chunk by chunk, so metadata tests can place, pad,
// mis-size and reorder chunks freely. Only small PCM payloads; everything is made in memory.

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kst::test
{

inline juce::MemoryBlock bytesOf (const std::string& s)
{
    return { s.data(), s.size() };
}

inline juce::MemoryBlock zeros (size_t n)
{
    return juce::MemoryBlock (n, true);
}

/** A RIFF/WAVE or FORM/AIFF(C) image: the form header, then the chunks in the order added.
    Each chunk is written with its real size (or a declared override) and a pad byte after an
    odd body, unless the pad is suppressed. */
class ChunkFile
{
public:
    static ChunkFile wav() { return ChunkFile ("RIFF", "WAVE", false); }
    static ChunkFile aiff() { return ChunkFile ("FORM", "AIFF", true); }
    static ChunkFile aifc() { return ChunkFile ("FORM", "AIFC", true); }

    ChunkFile& add (const char* id, const juce::MemoryBlock& body, int64_t declaredSize = -1, bool pad = true)
    {
        out.append (id, 4);
        put32 (declaredSize >= 0 ? (uint32_t) declaredSize : (uint32_t) body.getSize());
        out.append (body.getData(), body.getSize());
        if (pad && body.getSize() % 2 == 1)
            out.append ("", 1);
        return *this;
    }

    ChunkFile& add (const char* id, const std::string& text) { return add (id, bytesOf (text)); }

    /** Raw bytes after the chunks (junk, a torn header). */
    ChunkFile& raw (const juce::MemoryBlock& b)
    {
        out.append (b.getData(), b.getSize());
        return *this;
    }

    /** Overrides the size in the form header (e.g. 0xFFFFFFFF for a streamed recording). */
    ChunkFile& formSize (uint32_t size)
    {
        declaredFormSize = size;
        return *this;
    }

    juce::MemoryBlock bytes() const
    {
        juce::MemoryOutputStream file;
        file.write (magic.c_str(), 4);
        const auto size = declaredFormSize >= 0 ? (uint32_t) declaredFormSize : (uint32_t) (4 + out.getSize());
        if (bigEndian)
            file.writeIntBigEndian ((int) size);
        else
            file.writeInt ((int) size);
        file.write (form.c_str(), 4);
        file.write (out.getData(), out.getSize());
        return { file.getData(), file.getDataSize() };
    }

    bool writeTo (const juce::File& f) const
    {
        const auto b = bytes();
        return f.replaceWithData (b.getData(), b.getSize());
    }

    // ---- audio chunks -------------------------------------------------------------------

    /** 16-bit PCM frames of a quiet ramp-modulated sine, interleaved, little- or big-endian. */
    static juce::MemoryBlock pcm16 (int channels, int frames, bool bigEndianSamples)
    {
        juce::MemoryOutputStream o;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto v = (short) std::lround (8000.0 * std::sin (0.05 * i * (c + 1)));
                if (bigEndianSamples)
                    o.writeShortBigEndian (v);
                else
                    o.writeShort (v);
            }
        return { o.getData(), o.getDataSize() };
    }

    static juce::MemoryBlock fmt16 (int channels, int rate = 48000)
    {
        juce::MemoryOutputStream o;
        o.writeShort (1);
        o.writeShort ((short) channels);
        o.writeInt (rate);
        o.writeInt (rate * channels * 2);
        o.writeShort ((short) (channels * 2));
        o.writeShort (16);
        return { o.getData(), o.getDataSize() };
    }

    /** A 16-bit 48 kHz COMM chunk; AIFF-C adds the "NONE" compression type and its name. */
    static juce::MemoryBlock comm (int channels, int frames, bool aifcForm)
    {
        juce::MemoryOutputStream o;
        o.writeShortBigEndian ((short) channels);
        o.writeIntBigEndian (frames);
        o.writeShortBigEndian (16);
        const unsigned char rate[10] = { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 }; // 48000
        o.write (rate, 10);
        if (aifcForm)
        {
            o.write ("NONE", 4);
            o.writeByte (14);
            o.write ("not compressed", 14);
            o.writeByte (0);
        }
        return { o.getData(), o.getDataSize() };
    }

    static juce::MemoryBlock ssnd (int channels, int frames)
    {
        juce::MemoryOutputStream o;
        o.writeIntBigEndian (0);
        o.writeIntBigEndian (0);
        const auto pcm = pcm16 (channels, frames, true);
        o.write (pcm.getData(), pcm.getSize());
        return { o.getData(), o.getDataSize() };
    }

    // ---- metadata chunks ----------------------------------------------------------------

    /** A bext body of `size` bytes with description and originator written at their offsets. */
    static juce::MemoryBlock bext (const std::string& description, const std::string& originator,
                                   size_t size = 602)
    {
        juce::MemoryBlock b (size, true);
        auto put = [&] (const std::string& s, size_t at) {
            if (at < size)
                b.copyFrom (s.data(), (int) at, std::min (s.size(), size - at));
        };
        put (description, 0);
        put (originator, 256);
        return b;
    }

    /** A LIST body: the list type, then sub-chunks (id, bytes) each padded to even length. */
    static juce::MemoryBlock list (const char* type, const std::vector<std::pair<std::string, juce::MemoryBlock>>& items)
    {
        juce::MemoryOutputStream o;
        o.write (type, 4);
        for (auto& [id, body] : items)
        {
            o.write (id.data(), 4);
            o.writeInt ((int) body.getSize());
            o.write (body.getData(), body.getSize());
            if (body.getSize() % 2 == 1)
                o.writeByte (0);
        }
        return { o.getData(), o.getDataSize() };
    }

    /** An INFO item as a writer usually stores it: the text and one terminating zero byte. */
    static juce::MemoryBlock zText (const std::string& s)
    {
        auto b = bytesOf (s);
        b.append ("", 1);
        return b;
    }

private:
    ChunkFile (std::string m, std::string f, bool be)
        : magic (std::move (m)), form (std::move (f)), bigEndian (be) {}

    void put32 (uint32_t v)
    {
        const unsigned char b[4] = { (unsigned char) (bigEndian ? v >> 24 : v), (unsigned char) (bigEndian ? v >> 16 : v >> 8),
                                     (unsigned char) (bigEndian ? v >> 8 : v >> 16), (unsigned char) (bigEndian ? v : v >> 24) };
        out.append (b, 4);
    }

    std::string magic, form;
    bool bigEndian;
    int64_t declaredFormSize = -1;
    juce::MemoryBlock out;
};

/** A playable 16-bit stereo WAV: fmt, the given chunks, then data (and `after` after it). */
inline ChunkFile basicWav (const std::vector<std::pair<std::string, juce::MemoryBlock>>& before = {},
                           const std::vector<std::pair<std::string, juce::MemoryBlock>>& after = {},
                           int frames = 480)
{
    auto f = ChunkFile::wav();
    f.add ("fmt ", ChunkFile::fmt16 (2));
    for (auto& [id, body] : before)
        f.add (id.c_str(), body);
    f.add ("data", ChunkFile::pcm16 (2, frames, false));
    for (auto& [id, body] : after)
        f.add (id.c_str(), body);
    return f;
}

} // namespace kst::test
