#include "ui/FallbackTypeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KST_LEAKS_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KST_LEAKS_CHECKED 1
#endif
#endif

#ifdef KST_LEAKS_CHECKED
// fontconfig (2.14) loses a few bytes of its own while it parses its configuration files, the
// first time it is used; the sanitizer builds' leak check is told that they are not ours.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

namespace kst::ui
{
namespace
{

// FreeType, fontconfig and every cache of the fallback typefaces are used under this one lock.
// Like the fonts it guards it is never destroyed: a typeface may be released late in the exit.
std::mutex& fontLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

// Glyph numbers above fallbackGlyphBase x 1024 would leave the int range.
constexpr int maxSlots = 1000;

/** The system's fonts as fontconfig lists them, and the faces opened from them. Used only under
    fontLock(). */
class SystemFonts
{
public:
    /** Made on first use and never destroyed: typefaces, and the framework's caches that hold
        fonts, may be released at any point of the program's exit, and a face must not outlive
        the library it came from. */
    static SystemFonts& get()
    {
        static auto* fonts = new SystemFonts();
        return *fonts;
    }

    FT_Library library() const noexcept { return ft; }

    /** fontconfig's fonts for a generic family and weight, most preferred first, each with its
        character set; made on first use. Null when fontconfig has none. */
    FcFontSet* fontsFor (const std::string& family, bool bold)
    {
        const auto key = std::make_pair (family, bold);
        if (const auto found = sorted.find (key); found != sorted.end())
            return found->second;

        FcFontSet* set = nullptr;
        if (auto* pattern = FcPatternCreate())
        {
            FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> (family.c_str()));
            FcPatternAddInteger (pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddBool (pattern, FC_SCALABLE, FcTrue);
            FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute (pattern);
            FcResult result = FcResultNoMatch;
            set = FcFontSort (nullptr, pattern, FcFalse, nullptr, &result);
            FcPatternDestroy (pattern);
        }
        sorted[key] = set;
        return set;
    }

    /** The slot of the face at `index` in a font file, opened on first use; -1 when it does not
        open (or too many are open). */
    int slotFor (const std::string& file, int index)
    {
        const auto key = std::make_pair (file, index);
        if (const auto found = slots.find (key); found != slots.end())
            return found->second;

        int slot = -1;
        FT_Face face = nullptr;
        if (ft != nullptr && static_cast<int> (faces.size()) < maxSlots
            && FT_New_Face (ft, file.c_str(), index, &face) == 0)
        {
            if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) == 0 && face->units_per_EM > 0)
            {
                slot = static_cast<int> (faces.size());
                faces.push_back (face);
            }
            else
            {
                FT_Done_Face (face);
            }
        }
        slots[key] = slot;
        return slot;
    }

    FT_Face faceAt (int slot) const { return faces[static_cast<size_t> (slot)]; }

private:
    SystemFonts()
    {
        if (FT_Init_FreeType (&ft) != 0)
            ft = nullptr;
    }

    FT_Library ft = nullptr;
    std::map<std::pair<std::string, bool>, FcFontSet*> sorted;
    std::map<std::pair<std::string, int>, int> slots;
    std::vector<FT_Face> faces;
};

// Characters that are never looked for elsewhere: controls have no glyph in any font.
bool isControl (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

// Builds a path from a glyph outline in font units, scaled and with y pointing down.
struct OutlineSink
{
    juce::Path& path;
    float scale;

    float x (const FT_Vector* v) const noexcept { return static_cast<float> (v->x) * scale; }
    float y (const FT_Vector* v) const noexcept { return -static_cast<float> (v->y) * scale; }

    static OutlineSink& of (void* user) { return *static_cast<OutlineSink*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        if (! s.path.isEmpty())
            s.path.closeSubPath();
        s.path.startNewSubPath (s.x (to), s.y (to));
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        s.path.lineTo (s.x (to), s.y (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        s.path.quadraticTo (s.x (control), s.y (control), s.x (to), s.y (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        s.path.cubicTo (s.x (control1), s.y (control1), s.x (control2), s.y (control2), s.x (to), s.y (to));
        return 0;
    }
};

juce::Path outlineOf (FT_Outline& outline, float scale)
{
    juce::Path path;
    OutlineSink sink { path, scale };
    FT_Outline_Funcs funcs {};
    funcs.move_to = &OutlineSink::moveTo;
    funcs.line_to = &OutlineSink::lineTo;
    funcs.conic_to = &OutlineSink::conicTo;
    funcs.cubic_to = &OutlineSink::cubicTo;
    if (FT_Outline_Decompose (&outline, &funcs, &sink) != 0)
        return {};
    if (! path.isEmpty())
        path.closeSubPath();
    return path;
}

constexpr FT_Int32 outlineLoadFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING;

} // namespace

//==============================================================================
/** How one character is drawn: number 0 means by the compiled-in face. */
struct FallbackTypeface::Glyph
{
    int number = 0;
    float advance = 0.0f; ///< in the compiled-in face's normalised height
};

struct FallbackTypeface::State
{
    FT_Face primaryFace = nullptr;
    /** The compiled-in face's em square in its normalised height (units per em over ascender
        less descender, as the framework normalises it). */
    float emScale = 1.0f;
    std::string family;
    bool bold = false;
    std::unordered_map<juce::juce_wchar, Glyph> characters;
    std::unordered_map<int, juce::Path> outlines; ///< system fonts' glyphs, normalised
};

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, const void* fontData, size_t fontDataSize,
                                    const juce::String& genericFamily, bool bold)
    : juce::Typeface (primaryFace != nullptr ? primaryFace->getName() : juce::String(),
                      primaryFace != nullptr ? primaryFace->getStyle() : juce::String()),
      primary (std::move (primaryFace)), state (std::make_unique<State>())
{
    jassert (primary != nullptr);
    state->family = genericFamily.toStdString();
    state->bold = bold;

    const std::scoped_lock lock (fontLock());
    auto* library = SystemFonts::get().library();
    FT_Face face = nullptr;
    if (library != nullptr
        && FT_New_Memory_Face (library, static_cast<const FT_Byte*> (fontData), static_cast<FT_Long> (fontDataSize), 0,
                               &face)
               == 0)
    {
        FT_Select_Charmap (face, FT_ENCODING_UNICODE);
        const auto height = static_cast<float> (face->ascender - face->descender);
        if (height > 0.0f && face->units_per_EM > 0)
        {
            state->primaryFace = face;
            state->emScale = static_cast<float> (face->units_per_EM) / height;
        }
        else
        {
            FT_Done_Face (face);
        }
    }
}

FallbackTypeface::~FallbackTypeface()
{
    const std::scoped_lock lock (fontLock());
    if (state->primaryFace != nullptr)
        FT_Done_Face (state->primaryFace);
}

bool FallbackTypeface::primaryHasCharacter (juce::juce_wchar character) const
{
    const std::scoped_lock lock (fontLock());
    return state->primaryFace != nullptr && FT_Get_Char_Index (state->primaryFace, static_cast<FT_ULong> (character)) != 0;
}

bool FallbackTypeface::drawsFromSystemFont (juce::juce_wchar character)
{
    const std::scoped_lock lock (fontLock());
    Glyph glyph;
    return findFallback (character, glyph);
}

bool FallbackTypeface::findFallback (juce::juce_wchar c, Glyph& glyph)
{
    if (c < 0x80 || state->primaryFace == nullptr)
        return false;

    if (const auto known = state->characters.find (c); known != state->characters.end())
    {
        glyph = known->second;
        return glyph.number != 0;
    }

    Glyph found;
    const auto code = static_cast<FT_ULong> (c);
    if (! isControl (c) && FT_Get_Char_Index (state->primaryFace, code) == 0)
    {
        auto& fonts = SystemFonts::get();
        auto* set = fonts.fontsFor (state->family, state->bold);
        for (int i = 0; set != nullptr && i < set->nfont; ++i)
        {
            auto* font = set->fonts[i];
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet (font, FC_CHARSET, 0, &charset) != FcResultMatch
                || ! FcCharSetHasChar (charset, static_cast<FcChar32> (c)))
                continue;
            FcBool outline = FcTrue;
            if (FcPatternGetBool (font, FC_OUTLINE, 0, &outline) == FcResultMatch && ! outline)
                continue; // a bitmap font (colour emoji) has no outline to draw
            FcChar8* file = nullptr;
            if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr)
                continue;
            int index = 0;
            FcPatternGetInteger (font, FC_INDEX, 0, &index);

            const int slot = fonts.slotFor (reinterpret_cast<const char*> (file), index);
            if (slot < 0)
                continue;
            auto* face = fonts.faceAt (slot);
            const auto glyphIndex = FT_Get_Char_Index (face, code);
            if (glyphIndex == 0 || glyphIndex >= static_cast<FT_UInt> (fallbackGlyphBase)
                || FT_Load_Glyph (face, glyphIndex, outlineLoadFlags) != 0
                || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
                continue;

            // The system font's em square is made the compiled-in face's.
            const float scale = state->emScale / static_cast<float> (face->units_per_EM);
            found.number = fallbackGlyphBase * (slot + 1) + static_cast<int> (glyphIndex);
            found.advance = static_cast<float> (face->glyph->metrics.horiAdvance) * scale;
            if (state->outlines.find (found.number) == state->outlines.end())
                state->outlines.emplace (found.number, outlineOf (face->glyph->outline, scale));
            break;
        }
    }

    state->characters.emplace (c, found);
    glyph = found;
    return found.number != 0;
}

juce::Typeface::Ptr FallbackTypeface::forSystemFamily (const juce::String& genericFamily, bool bold)
{
    // Made once per family and weight and kept, with the font file's bytes, for the program's
    // life (the bytes must outlive every typeface made from them).
    struct Made
    {
        juce::MemoryBlock bytes;
        juce::Typeface::Ptr face;
    };
    static auto* made = new std::map<std::pair<std::string, bool>, std::unique_ptr<Made>>();
    static std::mutex madeLock;

    const auto family = genericFamily.toStdString();
    const std::scoped_lock guard (madeLock);
    auto& entry = (*made)[std::make_pair (family, bold)];
    if (entry != nullptr)
        return entry->face;
    entry = std::make_unique<Made>();

    // fontconfig's first choice for the family: a scalable font, the first face of its file.
    juce::File file;
    {
        const std::scoped_lock lock (fontLock());
        auto* set = SystemFonts::get().fontsFor (family, bold);
        for (int i = 0; set != nullptr && i < set->nfont && file == juce::File(); ++i)
        {
            auto* font = set->fonts[i];
            FcChar8* path = nullptr;
            int index = 0;
            FcBool outline = FcTrue;
            FcPatternGetInteger (font, FC_INDEX, 0, &index);
            FcPatternGetBool (font, FC_OUTLINE, 0, &outline);
            if (index == 0 && outline && FcPatternGetString (font, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
                file = juce::File (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (path)));
        }
    }
    if (file == juce::File() || ! file.loadFileAsData (entry->bytes) || entry->bytes.getSize() == 0)
        return nullptr;

    auto primary = juce::Typeface::createSystemTypefaceFor (entry->bytes.getData(), entry->bytes.getSize());
    if (primary == nullptr)
        return nullptr;
    entry->face = new FallbackTypeface (primary, entry->bytes.getData(), entry->bytes.getSize(), genericFamily, bold);
    return entry->face;
}

float FallbackTypeface::getAscent() const
{
    return primary->getAscent();
}

float FallbackTypeface::getDescent() const
{
    return primary->getDescent();
}

float FallbackTypeface::getHeightToPointsFactor() const
{
    return primary->getHeightToPointsFactor();
}

bool FallbackTypeface::isHinted() const
{
    return primary->isHinted();
}

// A text as runs: stretches the compiled-in face draws (kept whole for its kerning), and single
// characters from a system font.
struct FallbackTypeface::Piece
{
    juce::String run;
    int glyph = 0;
    float advance = 0.0f;
};

namespace
{
bool isPlainAscii (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p >= 0x80)
            return false;
    return true;
}
} // namespace

std::vector<FallbackTypeface::Piece> FallbackTypeface::piecesOf (const juce::String& text)
{
    const std::scoped_lock lock (fontLock());
    std::vector<Piece> pieces;
    juce::String run;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        Glyph glyph;
        if (findFallback (*p, glyph))
        {
            if (run.isNotEmpty())
                pieces.push_back ({ std::exchange (run, {}), 0, 0.0f });
            pieces.push_back ({ {}, glyph.number, glyph.advance });
        }
        else
        {
            run += *p;
        }
    }
    if (run.isNotEmpty())
        pieces.push_back ({ run, 0, 0.0f });
    return pieces;
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (isPlainAscii (text))
        return primary->getStringWidth (text);

    const auto pieces = piecesOf (text);

    float width = 0.0f;
    for (const auto& piece : pieces)
        width += piece.glyph != 0 ? piece.advance : primary->getStringWidth (piece.run);
    return width;
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    if (isPlainAscii (text))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    const auto pieces = piecesOf (text);

    // One offset before the first glyph, then one after each, as the framework's typefaces give.
    xOffsets.add (0.0f);
    float x = 0.0f;
    for (const auto& piece : pieces)
    {
        if (piece.glyph != 0)
        {
            glyphs.add (piece.glyph);
            x += piece.advance;
            xOffsets.add (x);
            continue;
        }

        juce::Array<int> runGlyphs;
        juce::Array<float> runOffsets;
        primary->getGlyphPositions (piece.run, runGlyphs, runOffsets);
        for (int i = 0; i < runGlyphs.size(); ++i)
        {
            glyphs.add (runGlyphs.getUnchecked (i));
            xOffsets.add (x + runOffsets[i + 1]);
        }
        x += runOffsets.isEmpty() ? 0.0f : runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (glyphNumber < fallbackGlyphBase)
        return primary->getOutlineForGlyph (glyphNumber, path);

    const std::scoped_lock lock (fontLock());
    const auto found = state->outlines.find (glyphNumber);
    if (found == state->outlines.end())
        return false;
    path = found->second;
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    if (glyphNumber < fallbackGlyphBase)
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    juce::Path path;
    if (! getOutlineForGlyph (glyphNumber, path) || path.isEmpty())
        return nullptr;
    return new juce::EdgeTable (path.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0), path,
                                transform);
}

} // namespace kst::ui
