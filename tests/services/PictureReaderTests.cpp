// Pictures from the server and from the user's folders: damaged, cut short or oversized ones are
// refused cheaply with a reason, and every kind of picture within the caps loads with its
// colours.
#include "ServicesFixture.h"
#include "services/PictureReader.h"
#include "support/CostWatch.h"
#include "support/FuzzSeeds.h"

#include <csetjmp>
#include <filesystem>
#include <map>
#include <png.h>

namespace
{
juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock jpegOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A picture of noise, so that its compressed data is long enough to damage in the middle. */
juce::Image noisePicture (int w, int h)
{
    // The fixed seed gives the same pixels in every run, so damage at a given offset hits the same
    // place. Alpha is set to full in each pixel, so that premultiplying loses no colour.
    juce::Random random (11);
    juce::Image image (juce::Image::ARGB, w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    return image;
}

juce::Image solidPicture (juce::Colour colour, int w = 16, int h = 16)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A GIF of one red pixel: header, a screen of 1 x 1 with a two-colour palette, one frame of
    frameWidth x frameHeight, its LZW data and the trailer. */
juce::MemoryBlock gifOf (int frameWidth = 1, int frameHeight = 1, int screenWidth = 1, int screenHeight = 1)
{
    const auto lo = [] (int v) { return (juce::uint8) (v & 0xff); };
    const auto hi = [] (int v) { return (juce::uint8) ((v >> 8) & 0xff); };
    // Tests reach into these bytes by offset: the palette ends just before offset 19, where the
    // frame begins, and offset 29 holds the LZW code size. Adding or removing a byte moves both.
    // Sizes go in low byte first, so 300 is stored as 2c 01. Only the claimed size changes with
    // the arguments, never the data.
    const juce::uint8 bytes[] = { 'G', 'I', 'F', '8', '9', 'a', lo (screenWidth), hi (screenWidth), lo (screenHeight), hi (screenHeight),
                                  0x80, 0, 0, 0xff, 0, 0, 0, 0, 0,
                                  ',', 0, 0, 0, 0, lo (frameWidth), hi (frameWidth), lo (frameHeight), hi (frameHeight), 0,
                                  2, 2, 0x44, 0x01, 0, ';' };
    return juce::MemoryBlock (bytes, sizeof (bytes));
}

/** The LZW code stream of a GIF frame's colour indices, as an encoder writes it: the table
    grows (and the code size with it) until it is full, then starts again after a clear code. */
std::vector<juce::uint8> lzwOf (const std::vector<juce::uint8>& indices, int minimumCodeSize)
{
    std::vector<juce::uint8> out;
    int bits = 0, pending = 0;
    // Packs codes from the lowest bit up. For the single index 0 and a minimum code size of 2, the
    // three-bit codes 4, 0 and 5 add up to 0x144: 0x44 goes out as soon as eight bits are there,
    // and the last bit follows as 0x01. These are the two data bytes in gifOf.
    const auto emit = [&] (int code, int size) {
        pending |= code << bits;
        for (bits += size; bits >= 8; bits -= 8, pending >>= 8)
            out.push_back ((juce::uint8) pending);
    };

    // Codes below clear are the colours themselves, clear + 1 ends the stream, and clear + 2 is
    // the first free entry. With a minimum size of 8 these are 256, 257 and 258, and codes start
    // at 9 bits.
    const int clear = 1 << minimumCodeSize;
    int codeSize = minimumCodeSize + 1, next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    emit (clear, codeSize);
    // Needs at least one index; an empty frame would read past the end here.
    int prefix = indices[0];
    for (size_t i = 1; i < indices.size(); ++i)
    {
        // prefix stands for the longest run so far that already has a code. While the run with the
        // next index added is in the table nothing is written; when it is not, the prefix is sent
        // and the longer run gets the next free code.
        const auto found = table.find ({ prefix, indices[i] });
        if (found != table.end())
        {
            prefix = found->second;
            continue;
        }
        emit (prefix, codeSize);
        if (next < 4096)
        {
            table[{ prefix, indices[i] }] = next++;
            // A decoder adds each entry one code later than this loop, so the size grows only
            // after the entry numbered 1 << codeSize is made: at 9 bits, entry 512 takes next to
            // 513 and the codes that follow have 10 bits. Growing one entry earlier would put the
            // two out of step.
            if (next > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        else
        {
            // Codes have at most 12 bits, so after entry 4095 the table is full. The clear code is
            // still written at the old size; only the codes after it are short again.
            emit (clear, codeSize);
            table.clear();
            next = clear + 2;
            codeSize = minimumCodeSize + 1;
        }
        prefix = indices[i];
    }
    emit (prefix, codeSize);
    emit (clear + 1, codeSize);
    if (bits > 0)
        out.push_back ((juce::uint8) pending);
    return out;
}

/** A GIF of one frame: a global palette of 2^depth colours (colour i is (i, 255 - i, 7 i)),
    one colour made transparent, the frame's indices given row by row as they appear (an
    interlaced frame stores them in its own row order). */
struct GifFrame
{
    // index must return values below 2^depth: a larger one has no colour in the palette and could
    // be taken for the clear or end code.
    int width, height, depth;
    bool interlaced;
    int transparent;
    std::function<int (int x, int y)> index;

    // The casts wrap at 256: i = 100 gives (100, 155, 188), as 7 x 100 = 700 leaves 188.
    static juce::Colour colourOf (int i) { return juce::Colour ((juce::uint8) i, (juce::uint8) (255 - i), (juce::uint8) (7 * i)); }

    juce::MemoryBlock bytes() const
    {
        // The rows in stored order. Interlaced with a height of 21, the passes give 0, 8, 16, then
        // 4, 12, 20, then 2, 6, 10, 14, 18, then the odd rows.
        std::vector<int> rows;
        for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        {
            const int starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
            for (int y = interlaced ? starts[pass] : 0; y < height; y += interlaced ? steps[pass] : 1)
                rows.push_back (y);
        }
        std::vector<juce::uint8> indices;
        for (int y : rows)
            for (int x = 0; x < width; ++x)
                indices.push_back ((juce::uint8) index (x, y));

        juce::MemoryOutputStream out;
        out.write ("GIF89a", 6);
        out.writeShort ((short) width);
        out.writeShort ((short) height);
        // The low bits hold the palette size as depth - 1, so 16 colours are written as 0x83.
        out.writeByte ((char) (0x80 | (depth - 1)));
        out.writeShort (0);
        for (int i = 0; i < (1 << depth); ++i)
        {
            const auto c = colourOf (i);
            out.writeByte ((char) c.getRed());
            out.writeByte ((char) c.getGreen());
            out.writeByte ((char) c.getBlue());
        }
        const juce::uint8 control[] = { '!', 0xf9, 4, 1, 0, 0, (juce::uint8) transparent, 0 };
        out.write (control, sizeof (control));
        out.writeByte (',');
        out.writeInt (0);
        out.writeShort ((short) width);
        out.writeShort ((short) height);
        out.writeByte (interlaced ? 0x40 : 0);
        // GIF has no minimum code size below 2, so a two-colour frame is coded as if it had four
        // colours.
        const int minimumCodeSize = juce::jmax (2, depth);
        out.writeByte ((char) minimumCodeSize);
        const auto codes = lzwOf (indices, minimumCodeSize);
        // The codes go out in blocks of up to 255 bytes, each after its length: 600 bytes become
        // blocks of 255, 255 and 90. The zero written after the loop ends the data.
        for (size_t at = 0; at < codes.size(); at += 255)
        {
            const auto n = juce::jmin ((size_t) 255, codes.size() - at);
            out.writeByte ((char) n);
            out.write (codes.data() + at, n);
        }
        out.writeByte (0);
        out.writeByte (';');
        return out.getMemoryBlock();
    }
};

juce::uint32 crc32Of (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, which applies
        // the polynomial without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/** The offset of the first chunk of the type in PNG bytes (its length field), or 0. */
size_t chunkAt (const juce::MemoryBlock& png, const char* type)
{
    // Starts after the 8-byte signature and steps over whole chunks; the 12 stands for the length,
    // type and CRC fields of four bytes each. An IHDR with 13 bytes of data at offset 8 leads on
    // to 33. No chunk can begin at 0, so 0 is free to mean not found.
    const auto* b = static_cast<const juce::uint8*> (png.getData());
    for (size_t at = 8; at + 12 <= png.getSize(); at += 12 + juce::ByteOrder::bigEndianInt (b + at))
        if (std::memcmp (b + at + 4, type, 4) == 0)
            return at;
    return 0;
}

/** Writes the chunk's CRC again after its data was changed. */
void resealChunk (juce::MemoryBlock& png, size_t at)
{
    auto* b = static_cast<juce::uint8*> (png.getData());
    // The CRC covers the type and the data but not the length field, hence 4 + length bytes from
    // at + 4. It is stored right after the data, highest byte first.
    const auto length = juce::ByteOrder::bigEndianInt (b + at);
    const auto crc = crc32Of (b + at + 4, 4 + length);
    for (int i = 0; i < 4; ++i)
        b[at + 8 + length + (size_t) i] = (juce::uint8) (crc >> (24 - 8 * i));
}

// Only the header is changed and the data still describes 4 x 4 pixels, so a small file makes a
// huge claim. The sizes go in highest byte first, 100000 as 00 01 86 a0, and the new CRC makes the
// reader judge the size and not a broken checksum.
juce::MemoryBlock pngClaiming (juce::uint32 width, juce::uint32 height)
{
    auto png = pngOf (solidPicture (juce::Colours::red, 4, 4));
    auto* b = static_cast<juce::uint8*> (png.getData());
    const auto at = chunkAt (png, "IHDR");
    for (int i = 0; i < 4; ++i)
    {
        b[at + 8 + (size_t) i] = (juce::uint8) (width >> (24 - 8 * i));
        b[at + 12 + (size_t) i] = (juce::uint8) (height >> (24 - 8 * i));
    }
    resealChunk (png, at);
    return png;
}

/** PNG bytes with the middle of the image data overwritten; resealed, the chunk's CRC holds and
    the damage reaches the decompressor. */
juce::MemoryBlock pngWithDamagedData (bool reseal)
{
    auto png = pngOf (noisePicture (64, 64));
    const auto at = chunkAt (png, "IDAT");
    auto* b = static_cast<juce::uint8*> (png.getData());
    const auto length = juce::ByteOrder::bigEndianInt (b + at);
    // The chunk's data starts at at + 8. The noise keeps it far longer than the 64 bytes
    // overwritten a third of the way in, so the damage stays inside this chunk.
    std::memset (b + at + 8 + length / 3, 0xff, 64);
    if (reseal)
        resealChunk (png, at);
    return png;
}

juce::MemoryBlock jpegClaiming (int width, int height)
{
    auto jpeg = jpegOf (solidPicture (juce::Colours::blue));
    auto* b = static_cast<juce::uint8*> (jpeg.getData());
    // Looks for the marker ff c0, the frame header of a baseline JPEG. After it come two bytes of
    // length and one of precision, then the height before the width. A JPEG header carries no
    // checksum, so nothing needs sealing again.
    for (size_t at = 2; at + 9 < jpeg.getSize(); ++at)
        if (b[at] == 0xff && b[at + 1] == 0xc0)
        {
            b[at + 5] = (juce::uint8) (height >> 8);
            b[at + 6] = (juce::uint8) height;
            b[at + 7] = (juce::uint8) (width >> 8);
            b[at + 8] = (juce::uint8) width;
            break;
        }
    return jpeg;
}

// bytes comes in by value, so the caller's block stays whole and can be used for other cases.
juce::MemoryBlock cut (juce::MemoryBlock bytes, size_t keep)
{
    bytes.setSize (keep);
    return bytes;
}

juce::MemoryBlock withByte (juce::MemoryBlock bytes, size_t at, juce::uint8 value)
{
    static_cast<juce::uint8*> (bytes.getData())[at] = value;
    return bytes;
}

/** Colour indices of noise, the same for every call. */
int noiseIndex (int x, int y) { return (x * 7919 + y * 104729 + (x * y) % 13) & 0xff; }

juce::MemoryBlock textBytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }

//==============================================================================
/** A 5 x 3 PNG written by libpng in one of the layouts JUCE's own writer never makes. */
struct PngLayout
{
    const char* what;
    int colourType, depth;
    bool interlaced;
    /** The stored samples of pixel (x, y), and the colour it must load as. */
    std::function<std::vector<int> (int x, int y)> samples;
    std::function<juce::Colour (int x, int y)> expected;
};

constexpr int layoutWidth = 5, layoutHeight = 3;

// Alpha of the palette entry with the same index: one fully transparent, one half transparent and
// two opaque.
const juce::uint8 paletteAlpha[] = { 0, 128, 255, 255 };
const png_color palette[] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 250, 250, 10 } };

juce::MemoryBlock pngWithLayout (const PngLayout& layout)
{
    // A 16-bit sample is pushed high byte first, as PNG stores it: 4000 becomes 0f a0.
    const int bytesPerSample = layout.depth == 16 ? 2 : 1;
    std::vector<std::vector<png_byte>> rows (layoutHeight);
    std::vector<png_bytep> rowPointers;
    for (int y = 0; y < layoutHeight; ++y)
    {
        for (int x = 0; x < layoutWidth; ++x)
            for (int s : layout.samples (x, y))
                for (int k = bytesPerSample; --k >= 0;)
                    rows[(size_t) y].push_back ((png_byte) (s >> (8 * k)));
        // Taken once the row is full, since push_back can move its bytes.
        rowPointers.push_back (rows[(size_t) y].data());
    }

    juce::MemoryOutputStream out;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    // libpng reports an error by jumping back to here. The empty block returned then fails the
    // decoding check in the test. The rows and the stream are built before this point, so a jump
    // skips none of their destructors.
    if (setjmp (png_jmpbuf (png)))
    {
        png_destroy_write_struct (&png, &info);
        return {};
    }
    png_set_write_fn (
        png, &out, [] (png_structp p, png_bytep data, size_t n) { static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, n); },
        nullptr);
    png_set_IHDR (png, info, layoutWidth, layoutHeight, layout.depth, layout.colourType,
                  layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colourType == PNG_COLOR_TYPE_PALETTE)
    {
        png_set_PLTE (png, info, palette, 4);
        png_set_tRNS (png, info, paletteAlpha, 4, nullptr);
    }
    png_write_info (png, info);
    png_write_image (png, rowPointers.data());
    png_write_end (png, nullptr);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

struct PictureReaderTest : public ServicesTest
{
    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = platform.root().getChildFile ("pictures").getChildFile (name);
        // A case may reuse the name of an earlier one, so the old file is removed before an empty
        // one is created.
        if (bytes.isEmpty())
            EXPECT_TRUE (file.deleteFile() && file.create().wasOk()); // (no data would delete the file)
        else
            writeFile (file, bytes);
        return file;
    }
};
} // namespace

TEST_F (PictureReaderTest, HostilePicturesAreRefusedCheaplyAndAGoodOneLoadsAfterEach)
{
    constexpr juce::int64 sparse = -1; // the file is made sparse, just over the size cap
    const auto goodPng = pngOf (solidPicture (juce::Colours::orange));
    const auto goodJpeg = jpegOf (noisePicture (64, 64));

    // Each reason must occur in the message, which ties a refusal to the damage meant and not to
    // some other check. 8193 x 1 has few pixels but one side over the limit, so the sides are
    // judged and not only the area.
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* reason;
        juce::int64 size = 0;
    } cases[] = {
        { "a PNG cut short in its image data", cut (pngOf (noisePicture (64, 64)), 4000), "cut short" },
        { "a PNG cut short after its signature", cut (goodPng, 8), "header is missing" },
        { "a PNG with damaged image data", pngWithDamagedData (true), "image data is damaged" },
        { "a PNG whose image data fails its CRC", pngWithDamagedData (false), "image data is damaged" },
        { "a PNG claiming 100000 x 100000 pixels", pngClaiming (100000, 100000), "100000 x 100000" },
        { "a PNG claiming 8193 x 1 pixels", pngClaiming (8193, 1), "more than 8192 x 8192" },
        { "a PNG claiming 0 x 0 pixels", pngClaiming (0, 0), "0 x 0" },
        { "a PNG claiming 2^31 x 2^31 pixels", pngClaiming (0x80000000u, 0x80000000u), "pixels" },
        { "a JPEG claiming 65500 x 65500 pixels", jpegClaiming (65500, 65500), "65500 x 65500" },
        { "a JPEG cut short", cut (goodJpeg, goodJpeg.getSize() / 2), "Premature end" },
        { "a JPEG of its start marker only", cut (goodJpeg, 3), "damaged" },
        { "a GIF whose frame claims 65535 x 65535 pixels", gifOf (65535, 65535), "65535 x 65535" },
        { "a GIF whose screen claims 0 x 0 pixels", gifOf (1, 1, 0, 0), "0 x 0" },
        { "a GIF without a frame", cut (gifOf(), 19), "no picture" },
        { "a GIF whose code size is 12", withByte (gifOf(), 29, 12), "code size is 12" },
        { "a GIF cut short in its image data", cut (GifFrame { 64, 64, 8, false, 0, noiseIndex }.bytes(), 2000), "damaged or cut short" },
        { "an empty file", {}, "not a PNG, JPEG or GIF" },
        { "text", textBytes ("<svg xmlns='http://www.w3.org/2000/svg'/>"), "not a PNG, JPEG or GIF" },
        { "a file over the size cap", goodPng, "larger than 32 MB", sparse },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = write ("hostile.png", c.bytes);
        // Lengthens the good PNG to one byte over the cap, so its size is what must be refused. No
        // seed is written for this case, as c.bytes holds just the good picture.
        if (c.size == sparse)
            std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) PictureReader::maxFileBytes + 1);
        else
            testing_support::writeFuzzSeed ("picture_file", testing_support::fuzzSeedName (c.what), c.bytes.getData(), c.bytes.getSize());

        juce::Image image;
        juce::String why;
        const auto cost = testing_support::measureCost ([&] { image = PictureReader::readFile (file, why); });
        EXPECT_FALSE (image.isValid());
        EXPECT_TRUE (why.contains (c.reason)) << why;
        // At four bytes a pixel, 100000 x 100000 would need 40 GB. The limits can hold only if the
        // claimed size is refused before memory is filled for it.
        EXPECT_LT (cost.seconds, 1.0);
        EXPECT_LT (cost.peakGrowthBytes, 100 * 1024 * 1024);

        const auto good = PictureReader::readFile (write ("good.png", goodPng), why);
        ASSERT_TRUE (good.isValid()) << why;
        EXPECT_EQ (good.getPixelAt (8, 8), juce::Colours::orange);
    }
}

TEST_F (PictureReaderTest, PicturesWithinTheCapsLoadWithTheirColours)
{
    // Exactly at the cap, as the counterpart to the refused 8193 x 1.
    const auto widest = pngOf (solidPicture (juce::Colours::green, PictureReader::maxSide, 1));
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        int width, height;
        juce::Colour colour; // of the pixel in the middle
        // Largest difference allowed in each channel; JPEG is lossy and need not give the colour
        // back exactly.
        int tolerance;
    } cases[] = {
        { "a PNG with alpha", pngOf (solidPicture (juce::Colours::orange.withAlpha ((juce::uint8) 0x80))), 16, 16,
          juce::Colours::orange.withAlpha ((juce::uint8) 0x80), 6 }, // (premultiplied twice on the way)
        { "a PNG as wide as the cap", widest, PictureReader::maxSide, 1, juce::Colours::green, 0 },
        { "a JPEG", jpegOf (solidPicture (juce::Colours::blue)), 16, 16, juce::Colours::blue, 12 },
        { "a GIF", gifOf(), 1, 1, juce::Colours::red, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::String why;
        const auto image = PictureReader::decode (c.bytes.getData(), c.bytes.getSize(), why);
        ASSERT_TRUE (image.isValid()) << why;
        testing_support::writeFuzzSeed ("picture_file", testing_support::fuzzSeedName (c.what), c.bytes.getData(), c.bytes.getSize());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height));
        const auto p = image.getPixelAt (c.width / 2, c.height / 2);
        EXPECT_TRUE (coloursClose (p, c.colour, c.tolerance)) << p.toDisplayString (true);
    }
}

TEST_F (PictureReaderTest, EveryPngLayoutLoadsPixelForPixel)
{
    // Each pixel gets its own colour, so a swapped or shifted pixel shows. gray16 stays within 16
    // bits, at most 14 x 4000 = 56000, which is expected to load as its high byte, 218.
    const auto rgb = [] (int x, int y) { return juce::Colour ((juce::uint8) (40 * x + 20), (juce::uint8) (60 * y + 30), (juce::uint8) 100); };
    const auto gray16 = [] (int x, int y) { return (x + 5 * y) * 4000; };
    const PngLayout layouts[] = {
        { "interlaced RGB", PNG_COLOR_TYPE_RGB, 8, true,
          [&] (int x, int y) { const auto c = rgb (x, y); return std::vector<int> { c.getRed(), c.getGreen(), c.getBlue() }; },
          rgb },
        { "16-bit grey", PNG_COLOR_TYPE_GRAY, 16, false,
          [&] (int x, int y) { return std::vector<int> { gray16 (x, y) }; },
          [&] (int x, int y) { const auto v = (juce::uint8) (gray16 (x, y) >> 8); return juce::Colour (v, v, v); } },
        { "grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false,
          [] (int x, int y) { return std::vector<int> { 50 * x, 255 - 100 * y }; },
          [] (int x, int y) { return juce::Colour ((juce::uint8) (50 * x), (juce::uint8) (50 * x), (juce::uint8) (50 * x), (juce::uint8) (255 - 100 * y)); } },
        { "a palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false,
          [] (int x, int y) { return std::vector<int> { (x + y) % 4 }; },
          [] (int x, int y) { const auto i = (size_t) ((x + y) % 4); return juce::Colour (palette[i].red, palette[i].green, palette[i].blue, paletteAlpha[i]); } },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.what);
        const auto bytes = pngWithLayout (layout);
        juce::String why;
        const auto image = PictureReader::decode (bytes.getData(), bytes.getSize(), why);
        ASSERT_TRUE (image.isValid()) << why;
        testing_support::writeFuzzSeed ("picture_file", testing_support::fuzzSeedName (layout.what), bytes.getData(), bytes.getSize());
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (layoutWidth, layoutHeight));
        for (int y = 0; y < layoutHeight; ++y)
            for (int x = 0; x < layoutWidth; ++x)
            {
                // The tolerance below follows the alpha: 255, 155 and 128 allow 2, and 55 allows
                // 5. Alpha 0 takes its own branch, which also avoids dividing by zero.
                const auto expected = layout.expected (x, y);
                const auto p = image.getPixelAt (x, y);
                // Premultiplied, a pixel keeps less of its colour the more transparent it is,
                // and a fully transparent one none.
                if (expected.getAlpha() == 0)
                    EXPECT_EQ (p.getAlpha(), 0) << x << ", " << y;
                else
                    EXPECT_TRUE (coloursClose (p, expected, 1 + 255 / expected.getAlpha())) << x << ", " << y << ": " << p.toDisplayString (true);
            }
    }
}

// GIF frames as encoders write them: noise that fills the code table (so that it starts again),
// runs of one colour (codes that name the entry being made), an interlaced row order and a
// transparent colour all load pixel for pixel.
TEST_F (PictureReaderTest, GifFramesLoadPixelForPixel)
{
    // The left half is noise and the right half runs of 128 equal pixels. Every third row of runs
    // has index 5, the transparent colour of the first case.
    const auto noiseAndRuns = [] (int x, int y) { return x < 128 ? noiseIndex (x, y) : (y % 3 == 0 ? 5 : 200); };
    const struct
    {
        const char* what;
        GifFrame frame;
    } cases[] = {
        { "256 colours, noise and runs", { 256, 64, 8, false, 5, noiseAndRuns } },
        { "16 colours, interlaced", { 37, 21, 4, true, 3, [] (int x, int y) { return (x / 3 + y) % 16; } } },
        { "2 colours, one row", { 300, 1, 1, false, 0, [] (int x, int) { return x % 7 == 0 ? 1 : 0; } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = c.frame.bytes();
        testing_support::writeFuzzSeed ("picture_file", testing_support::fuzzSeedName (juce::String ("gif ") + c.what), bytes.getData(), bytes.getSize());
        juce::String why;
        const auto image = PictureReader::decode (bytes.getData(), bytes.getSize(), why);
        ASSERT_TRUE (image.isValid()) << why;
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (c.frame.width, c.frame.height));
        // Counted and checked once per frame, since a check for each of up to 16384 pixels could
        // flood the output.
        int wrong = 0;
        for (int y = 0; y < c.frame.height; ++y)
            for (int x = 0; x < c.frame.width; ++x)
            {
                const int i = c.frame.index (x, y) & ((1 << c.frame.depth) - 1);
                // Compared without a tolerance: GIF is lossless, and its pixels are either opaque
                // or fully transparent.
                const auto expected = i == c.frame.transparent ? juce::Colours::transparentBlack : GifFrame::colourOf (i);
                wrong += image.getPixelAt (x, y) != expected ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0);
    }
}
