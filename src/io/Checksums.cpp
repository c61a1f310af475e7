#include "io/Checksums.h"

#include "io/Sha256.h"

namespace kst
{

juce::String Checksums::sha256OfFile (const juce::File& file, const CancelCheck& cancelled)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen() || file.isDirectory())
        return {};

    const auto expected = in.getTotalLength();
    constexpr int bufferSize = 65536;
    juce::HeapBlock<char> buffer ((size_t) bufferSize);

    Sha256 digest;
    juce::int64 total = 0;

    for (;;)
    {
        if (cancelled && cancelled())
            return {};

        const int n = in.read (buffer.get(), bufferSize);
        if (n < 1)
            break;

        digest.update (buffer.get(), (size_t) n);
        total += n;
    }

    // FileInputStream reports a read error through its status; a file that shrank or grew
    // while it was read also gives no trustworthy digest.
    if (in.getStatus().failed() || total != expected)
        return {};

    return digest.finalizeHex();
}

} // namespace kst
