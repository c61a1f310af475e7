// libFuzzer target for the chunk walk: any bytes, as a file and as an in-memory stream.
// Build with clang: CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKST_FUZZ=ON -DKST_ASAN=ON
// Run:  build-fuzz/tests/fuzz/fuzz_riff_chunk_parser -max_total_time=60 -dict=tests/fuzz/riff.dict

#include "io/RiffChunkParser.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace
{

const juce::File& scratchFile()
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getNonexistentChildFile ("kst_fuzz_chunks", ".wav", false);
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    {
        // Plain stdio: the framework's file stream syncs to disk on every close.
        std::ofstream out (scratchFile().getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
        if (! out)
            return 0;
    }

    juce::StringPairArray metadata (true);
    kst::RiffChunkParser::parse (scratchFile(), metadata);

    // The same bytes from memory, both byte orders, so a read past the end is a heap overflow.
    for (bool aiff : { false, true })
    {
        juce::MemoryInputStream in (data, size, false);
        juce::StringPairArray fromMemory (true);
        if (! in.setPosition (12))
            break;
        if (aiff)
            kst::RiffChunkParser::parseAiff (in, (juce::int64) size, fromMemory);
        else
            kst::RiffChunkParser::parseWav (in, (juce::int64) size, fromMemory);
    }

    juce::MemoryBlock block (data, size);
    juce::StringPairArray bext (true);
    kst::RiffChunkParser::parseBext (block, bext);
    kst::RiffChunkParser::textFromData (data, size);
    return 0;
}
