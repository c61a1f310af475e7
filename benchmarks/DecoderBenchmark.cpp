// Decoding MP3 and M4A (AAC) through our FFmpeg-based reader, block by block as the analysis
// reads, beside the ffmpeg program decoding the same file to nothing. The files are made from
// a generated five-minute master by the ffmpeg program.
//
//   bench_decoder [minutes]

#include "BenchSupport.h"

#include "io/CheckedAudioReader.h"

#include <cstdio>

namespace
{

// Opens the file through CheckedAudioReader and reads its whole length into one reused buffer;
// false when the open or any read fails, which bestOf turns into -1 for the whole measurement.
bool decodeAll (const juce::File& file)
{
    kst::CheckedAudioReader reader;
    if (! reader.open (file))
        return false;
    const int channels = reader.getNumChannels();
    // Each read asks for at most 65,536 frames, so the last read is shorter: a length of 100,000
    // frames reads 65,536 and then 34,464.
    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (channels, block);
    const int64_t length = reader.getLengthInSamples();
    for (int64_t p = 0; p < length; p += block)
        if (! reader.read (buffer.getArrayOfWritePointers(), channels, p,
                           static_cast<int> (std::min<int64_t> (block, length - p))))
            return false;
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    const double minutes = argc > 1 ? juce::jlimit (0.1, 60.0, juce::String (argv[1]).getDoubleValue()) : 5.0;
    // The run count is fixed at three here; only the length comes from the command line.
    constexpr int repeats = 3;

    // A temporary file's name is used as a folder; the master and both encoded files go inside it,
    // so the single recursive delete at the end removes them all.
    const auto dir = juce::File::createTempFile ("decode");
    dir.createDirectory();
    const auto master = dir.getChildFile ("master.wav");
    if (! kst::bench::writeMaster (master, minutes * 60.0))
    {
        std::fprintf (stderr, "could not write the master\n");
        return 1;
    }

    struct Kind
    {
        const char* name;
        const char* fileName;
        juce::StringArray codec;
    };
    // Each list of codec arguments is inserted after the input and before the output path when the
    // encode command is built.
    const Kind kinds[] = {
        { "MP3 320 kbit/s", "track.mp3", { "-c:a", "libmp3lame", "-b:a", "320k" } },
        { "M4A AAC 256 kbit/s", "track.m4a", { "-c:a", "aac", "-b:a", "256k" } },
    };

    std::printf ("%.1f min stereo 44.1 kHz, best of %d runs\n\n", minutes, repeats);
    std::printf ("%-20s %9s %9s %7s\n", "file", "ours s", "ffmpeg s", "ratio");
    for (const auto& kind : kinds)
    {
        const auto file = dir.getChildFile (kind.fileName);
        juce::StringArray encode { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                   master.getFullPathName() };
        encode.addArray (kind.codec);
        encode.add (file.getFullPathName());
        // When ffmpeg cannot make a file, that kind gets an n/a row and is not timed.
        if (! kst::bench::runProgram (encode))
        {
            std::printf ("%-20s %9s (ffmpeg could not make the file)\n", kind.name, "n/a");
            continue;
        }

        const double ours = kst::bench::bestOf (repeats, [&] { return decodeAll (file); });
        const double theirs = kst::bench::bestOf (repeats, [&] {
            return kst::bench::runProgram ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i",
                                             file.getFullPathName(), "-f", "null", "-" });
        });
        // A ratio above 1 means our reader took longer than ffmpeg; it prints 0 when the ffmpeg
        // timing failed, since bestOf then gives -1.
        std::printf ("%-20s %9.2f %9.2f %7.2f\n", kind.name, ours, theirs, theirs > 0.0 ? ours / theirs : 0.0);
    }

    dir.deleteRecursively();
    return 0;
}
