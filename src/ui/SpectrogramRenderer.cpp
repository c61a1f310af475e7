/*
 * Renders a whole-track spectrogram image one column at a time. Each column reads a block of
 * frames at its proportional position in the file, mixes the channels to mono, runs them through a
 * SpectrogramColumn and writes the levels as a vertical strip of colours. isStale is polled before
 * any work and again before each column; a stale render returns an empty image.
 */
#include "ui/SpectrogramRenderer.h"

#include "ui/SpectrogramColumn.h"
#include "ui/Tokens.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kst::ui::spectrogram
{

juce::Colour colourOf (float level) noexcept
{
    // Up to level 0.85 the colour blends from background toward warn; above that it blends on
    // toward white. Level 0.5 gives 42.5 % warn, and level 1 gives pure white.
    const auto v = std::isfinite (level) ? std::clamp (level, 0.0f, 1.0f) : 0.0f;
    return tokens::bg.interpolatedWith (tokens::warn, 0.85f * v)
        .interpolatedWith (juce::Colours::white, std::max (0.0f, v - 0.85f) / 0.15f);
}

juce::Image render (juce::AudioFormatReader& reader, const std::function<bool()>& isStale)
{
    auto stale = [&isStale] { return isStale != nullptr && isStale(); };

    const auto numChannels = static_cast<int> (reader.numChannels);
    if (numChannels <= 0 || stale())
        return {};

    constexpr int frames = SpectrogramColumn::fftSize;
    SpectrogramColumn column (reader.sampleRate);
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, true);

    std::vector<float> samples (static_cast<size_t> (numChannels) * frames);
    std::vector<float*> channels (static_cast<size_t> (numChannels));
    for (size_t ch = 0; ch < channels.size(); ++ch)
        channels[ch] = samples.data() + ch * frames;
    std::vector<float> mono (static_cast<size_t> (frames));

    const auto length = reader.lengthInSamples;
    // This is the last start that still leaves a full window inside the file. A file shorter than
    // one window always starts at 0.
    const auto lastStart = static_cast<double> (std::max<juce::int64> (length, frames) - frames);

    for (int c = 0; c < imageWidth; ++c)
    {
        if (stale())
            return {};

        // Column c starts at floor(c / imageWidth × length), clamped to lastStart so the final
        // columns still read full windows.
        const auto wanted = std::floor (static_cast<double> (c) / imageWidth * static_cast<double> (length));
        const auto start = static_cast<juce::int64> (std::clamp (wanted, 0.0, lastStart));

        std::fill (samples.begin(), samples.end(), 0.0f);
        if (! reader.read (channels.data(), numChannels, start, frames))
            std::fill (samples.begin(), samples.end(), 0.0f); // what a failed read left is not audio

        for (size_t i = 0; i < static_cast<size_t> (frames); ++i)
        {
            float sum = 0.0f;
            for (size_t ch = 0; ch < channels.size(); ++ch)
                sum += channels[ch][i];
            // Averaging keeps the level the same whether a signal is in one channel of a mono file
            // or identical in every channel.
            mono[i] = sum / static_cast<float> (numChannels);
        }

        const auto levels = column.compute (mono.data());
        // Locks just this one-pixel-wide column for writing; row r takes level r, so row 0, the
        // highest frequency, is at the top.
        juce::Image::BitmapData pixels (image, c, 0, 1, imageHeight, juce::Image::BitmapData::writeOnly);
        for (int r = 0; r < imageHeight; ++r)
            pixels.setPixelColour (0, r, colourOf (levels[static_cast<size_t> (r)]));
    }
    return image;
}

} // namespace kst::ui::spectrogram
