// libFuzzer target for the decoding front end as the analysis opens a file: the first byte picks
// the extension (and so the decoder), the rest is the file. An opened file has its metadata read
// and every frame decoded in blocks, up to a cap; a WAV also goes through the metadata writer,
// and its rewritten copy is opened and read again.
// Run:  build-fuzz/tests/fuzz/fuzz_decoding_front_end -max_total_time=600 \
//           -dict=tests/fuzz/riff.dict tests/fuzz/corpus/fuzz_decoding_front_end

#include "io/CheckedAudioReader.h"
#include "io/MetadataReader.h"
#include "io/MetadataWriter.h"
#include "model/Types.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{

constexpr std::array<const char*, 6> extensions = { ".wav", ".aif", ".flac", ".mp3", ".m4a", ".caf" };

// Enough frames for several blocks and every decoder's own buffering, few enough that a header
// declaring hours of audio does not turn one input into seconds of work.
constexpr int blockFrames = 4096;
constexpr int64_t frameCap = 1 << 18;

juce::String folderPath;

/** This process's scratch folder: libFuzzer's -jobs/-workers run several processes at once. */
const juce::File& scratchFolder()
{
    static const juce::File folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kst_fuzz_decoding_" + juce::String ((int) getpid()));
        f.createDirectory();
        folderPath = f.getFullPathName();
        std::atexit ([] { juce::File (folderPath).deleteRecursively(); });
        return f;
    }();
    return folder;
}

bool writeBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    // Plain stdio: the framework's file stream syncs to disk on every close.
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    return static_cast<bool> (out);
}

/** Opens `file` as the analysis does, reads its metadata and decodes it block by block. */
void openAndDecode (const juce::File& file)
{
    kst::CheckedAudioReader reader;
    if (! reader.open (file))
        return;

    kst::TrackRecord record;
    kst::MetadataReader::read (file, reader.getReader(), record);

    const int channels = reader.getNumChannels();
    const int64_t length = std::min (reader.getLengthInSamples(), frameCap);
    std::vector<std::vector<float>> storage ((size_t) channels, std::vector<float> (blockFrames));
    std::vector<float*> pointers;
    for (auto& channel : storage)
        pointers.push_back (channel.data());

    for (int64_t start = 0; start < length; start += blockFrames)
    {
        const auto frames = (int) std::min<int64_t> (blockFrames, length - start);
        if (! reader.read (pointers.data(), channels, start, frames))
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const char* extension = extensions[data[0] % extensions.size()];
    const auto file = scratchFolder().getChildFile (juce::String ("input") + extension);
    if (! writeBytes (file, data + 1, size - 1))
        return 0;

    openAndDecode (file);

    if (juce::String (extension) == ".wav")
    {
        kst::MetadataWriter::Edits edits;
        edits.title = "Title";
        edits.artist = juce::CharPointer_UTF8 ("Artist \xc3\xa9");
        edits.isrc = "GBAYE0000001";
        edits.bextDescription = juce::String::repeatedString ("d", 300);
        edits.bextOriginator = "Originator";
        const auto rewritten = scratchFolder().getChildFile ("rewritten.wav");
        if (kst::MetadataWriter::applyToWav (file, rewritten, edits))
            openAndDecode (rewritten);
        rewritten.deleteFile();
    }

    file.deleteFile();
    return 0;
}
