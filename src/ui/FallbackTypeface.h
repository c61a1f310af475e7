#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace kst::ui
{

/** A typeface that draws with one of the program's compiled-in faces and takes each character
    that face lacks from a system font that has it, so that Greek, Arabic or CJK text is drawn
    instead of the compiled-in face's empty "missing glyph" boxes.

    The system fonts are those fontconfig lists for a generic family ("sans-serif",
    "monospace"), in its order of preference, regular or bold; the first whose character set
    holds the character draws it. The framework's font machinery reads the name, the style and
    the metrics (ascent, descent, the height it scales by) of the compiled-in face, so text that
    needs no other font is measured and drawn exactly as by that face alone. A character from a
    system font is scaled so that its em square equals the compiled-in face's and sits on the
    same baseline. Each character is one glyph, in the text's logical order, without shaping (a
    right-to-left script shows its letters in their isolated forms). A character that no font
    has keeps the compiled-in face's box.

    Glyph numbers: below fallbackGlyphBase they are the compiled-in face's own (its character
    codes); a system font's glyph g is fallbackGlyphBase x (slot + 1) + g, slot numbering the
    system fonts opened so far, so the two ranges never meet.

    May be used from any thread: the font library and the caches are behind one lock. The
    system fonts opened stay open until the program ends. */
class FallbackTypeface : public juce::Typeface
{
public:
    /** First glyph number of the system fonts' glyphs. */
    static constexpr int fallbackGlyphBase = 0x200000;

    /** Wraps `primary`, the typeface made from `fontData` (the same font file bytes, which must
        stay valid and unchanged while this typeface exists, as compiled-in data does);
        `genericFamily` is fontconfig's family to take missing characters from, `bold` asks
        for its bold faces. */
    FallbackTypeface (juce::Typeface::Ptr primary, const void* fontData, size_t fontDataSize,
                      const juce::String& genericFamily, bool bold);
    ~FallbackTypeface() override;

    /** The system's own face for a generic family ("sans-serif", "monospace"): fontconfig's
        first choice for it, regular or bold, drawing the characters it lacks from the family's
        other fonts like any FallbackTypeface. Made once per family and weight and kept for the
        program's life; null when fontconfig names no font file that loads. */
    static juce::Typeface::Ptr forSystemFamily (const juce::String& genericFamily, bool bold);

    /** The compiled-in face. */
    juce::Typeface::Ptr getPrimary() const noexcept { return primary; }

    /** Whether the compiled-in face has a glyph of its own for the character. */
    bool primaryHasCharacter (juce::juce_wchar character) const;

    /** Whether the character is drawn from a system font (false when the compiled-in face has
        it, and when no font has it). */
    bool drawsFromSystemFont (juce::juce_wchar character);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;
    bool isHinted() const override;

private:
    struct Glyph;
    struct State;
    struct Piece; ///< a stretch of text the compiled-in face draws, or one system font's glyph

    /** The text as pieces, in order. */
    std::vector<Piece> piecesOf (const juce::String& text);

    /** How a character is drawn; fills `glyph` for a system font's glyph. Holds the lock. */
    bool findFallback (juce::juce_wchar character, Glyph& glyph);

    juce::Typeface::Ptr primary;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};

} // namespace kst::ui
