#pragma once

#include <juce_core/juce_core.h>

namespace kst::test
{

/** A fresh temporary folder set as HOME, XDG_CONFIG_HOME and XDG_DATA_HOME for the lifetime of
    the object, so that nothing a test does reaches the real program folder or history. The
    previous values are restored and the folder deleted on destruction. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    const juce::File& getRoot() const noexcept { return root; }

    /** A path inside the folder (not created). */
    juce::File file (const juce::String& relativePath) const { return root.getChildFile (relativePath); }

private:
    juce::File root;
    juce::StringPairArray previous;

    JUCE_DECLARE_NON_COPYABLE (TempHome)
};

/** A fresh temporary folder, deleted with everything in it on destruction. */
class TempDir
{
public:
    TempDir();
    ~TempDir();

    const juce::File& getRoot() const noexcept { return root; }
    juce::File file (const juce::String& relativePath) const { return root.getChildFile (relativePath); }

private:
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (TempDir)
};

} // namespace kst::test
