/*
 * Turns the bytes of a PNG, JPEG or GIF into an ARGB image in main memory, or returns a null image
 * with the reason in why. decode picks the decoder by the leading bytes, whatever the file is
 * called, and readFile caps the file size before that. Each decoder checks the claimed size before
 * it allocates pixels and then writes rows straight into the image. PNG and JPEG go through their
 * libraries, whose errors come back as jumps, while GIF is decoded by the code here. The resulting
 * pixels are premultiplied, as JUCE's ARGB format expects.
 */
#include "services/PictureReader.h"

#include "services/StateBlockCheck.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include <jerror.h>
#include <jpeglib.h>

// libpng and libjpeg report an error by jumping to a setjmp point. Every function below that
// calls into them holds that point itself and keeps only plain locals, so that a jump lands in
// a live frame and skips no destructor; the images and buffers live in their callers.

namespace PictureReader
{
namespace
{
juce::String sizeText (juce::int64 width, juce::int64 height)
{
    return juce::String (width) + " x " + juce::String (height) + " pixels";
}

/** Empty when a picture of this size may be decoded, else the reason. */
juce::String checkSize (juce::int64 width, juce::int64 height)
{
    // The sizes are 64-bit so that a PNG field of 0xffffffff arrives as 4294967295 and not as -1.
    if (width <= 0 || height <= 0)
        return "it claims a size of " + sizeText (width, height);
    if (width > maxSide || height > maxSide)
        return "it is " + sizeText (width, height) + ", more than " + sizeText (maxSide, maxSide);
    return {};
}

/** A writable ARGB image of the size in main memory, or a null image when there is no room. */
juce::Image blankImage (int width, int height, juce::String& why)
{
    // The pixels are not cleared, so a decoder must fill the whole image or discard it, as the
    // failure paths do. The software type keeps them in plain memory that row pointers can
    // address.
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
    if (bits.data == nullptr)
    {
        why = "there is not enough memory for " + sizeText (width, height);
        return {};
    }
    return image;
}

void premultiply (juce::Image& image)
{
    // PNG stores colour independent of alpha, JUCE stores it multiplied: red 200 at alpha 128
    // becomes 100. JPEG and GIF need no such pass, since their pixels are opaque or wholly clear.
    const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < bits.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
        for (int x = 0; x < bits.width; ++x)
            pixel[x].premultiply();
    }
}

//==============================================================================
// PNG
constexpr unsigned char pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

// Serves as both the read source and the error target of libpng. position must not exceed size, as
// pngRead subtracts the two; an empty message means libpng gave no reason.
struct PngSource
{
    const unsigned char* data;
    size_t size;
    size_t position;
    char message[160];
};

// libpng requires that its error handler does not return. The text is copied first, cut to fit,
// because the jump abandons the frames that raised it.
void pngError (png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*> (png_get_error_ptr (png));
    std::snprintf (source->message, sizeof (source->message), "%s", message != nullptr ? message : "");
    png_longjmp (png, 1);
}

void pngWarning (png_structp, png_const_charp) {}

void pngRead (png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    // Comparing with the remainder avoids an overflow that adding length to position could cause.
    // With size 100 and position 90, a request for 20 exceeds the 10 left and is refused.
    if (length > source->size - source->position)
        png_error (png, "the picture is cut short");
    std::memcpy (out, source->data + source->position, length);
    source->position += length;
}

/** Reads the chunks up to the image data and sets up 8-bit BGRA (ARGB in memory) rows. */
bool pngReadHeader (png_structp png, png_infop info, png_uint_32& width, png_uint_32& height)
{
    // An error raised below resumes here with a nonzero result; the reason is already in
    // PngSource.
    if (setjmp (png_jmpbuf (png)))
        return false;

    png_read_info (png, info);
    width = png_get_image_width (png, info);
    height = png_get_image_height (png, info);
    const int depth = png_get_bit_depth (png, info);
    const int colourType = png_get_color_type (png, info);

    // The steps from here bring each colour type to four 8-bit channels: palettes and grey become
    // RGB, a tRNS chunk becomes alpha, and 16-bit samples lose their low byte.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8 (png);
    if (png_get_valid (png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha (png);
    if (depth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
#if JUCE_BIG_ENDIAN
    png_set_swap_alpha (png);
    png_set_filler (png, 0xff, PNG_FILLER_BEFORE);
#else
    png_set_bgr (png);
    // Gives pictures without alpha an opaque fourth byte; rows that already carry alpha are
    // unaffected.
    png_set_filler (png, 0xff, PNG_FILLER_AFTER);
#endif
    png_set_interlace_handling (png);
    // Fixes the output layout, so the transformations must be requested before it, and the row
    // size asked for below is valid just after it.
    png_read_update_info (png, info);

    // The image rows are filled on the assumption of 4 bytes a pixel, 400 for a width of 100. A
    // longer libpng row would run past the image line, so any other size jumps to the failure
    // return above.
    if (png_get_rowbytes (png, info) != (size_t) width * 4)
        png_error (png, "its pixel layout is not understood");
    return true;
}

bool pngReadRows (png_structp png, png_bytepp rows)
{
    // A new jump point is needed, because the one set in pngReadHeader died when that function
    // returned.
    if (setjmp (png_jmpbuf (png)))
        return false;

    // Once every row is in, the picture is whole: what follows the image data is not read.
    png_read_image (png, rows);
    return true;
}

// Owns the libpng structures and frees them on every way out of decodePng. libpng keeps the
// address of source, so the reader must stay where it was made.
struct PngReader
{
    PngSource source {};
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReader (const unsigned char* data, size_t size)
    {
        source.data = data;
        source.size = size;
        png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &source, pngError, pngWarning);
        // info stays null if either creation fails, so decodePng needs to test just this one
        // pointer.
        if (png != nullptr)
            info = png_create_info_struct (png);
    }

    ~PngReader() { png_destroy_read_struct (&png, &info, nullptr); }

    juce::String failure (const char* what) const
    {
        return juce::String (what) + (source.message[0] != 0 ? ": " + juce::String (source.message) : juce::String());
    }
};

juce::Image decodePng (const unsigned char* data, size_t size, juce::String& why)
{
    // The size is in the IHDR chunk that must follow the signature.
    if (size < 24 || std::memcmp (data + 12, "IHDR", 4) != 0)
    {
        why = "it is damaged: its header is missing";
        return {};
    }
    // The signature fills bytes 0 to 7, the chunk length 8 to 11 and its name 12 to 15, which puts
    // the width at 16 and the height at 20. An oversized picture is thus refused before libpng is
    // set up.
    why = checkSize (juce::ByteOrder::bigEndianInt (data + 16), juce::ByteOrder::bigEndianInt (data + 20));
    if (why.isNotEmpty())
        return {};

    PngReader reader (data, size);
    if (reader.info == nullptr)
    {
        why = "there is not enough memory to read it";
        return {};
    }
    png_set_read_fn (reader.png, &reader.source, pngRead);
    png_set_user_limits (reader.png, maxSide, maxSide);
    // Caps the memory one chunk may claim, for instance compressed text that expands enormously.
    png_set_chunk_malloc_max (reader.png, 8 * 1024 * 1024);

    png_uint_32 width = 0, height = 0;
    if (! pngReadHeader (reader.png, reader.info, width, height))
    {
        why = reader.failure ("it is damaged");
        return {};
    }
    why = checkSize (width, height);
    if (why.isNotEmpty())
        return {};

    auto image = blankImage ((int) width, (int) height, why);
    if (! image.isValid())
        return {};

    {
        // The inner scope ends this access to the pixels before premultiply opens its own.
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        std::vector<png_bytep> rows ((size_t) height);
        for (size_t y = 0; y < rows.size(); ++y)
            rows[y] = bits.getLinePointer ((int) y);

        if (! pngReadRows (reader.png, rows.data()))
        {
            why = reader.failure ("its image data is damaged");
            return {};
        }
    }
    premultiply (image);
    return image;
}

//==============================================================================
// JPEG
/** Scans read at most: a progressive file may otherwise hold thousands of tiny scans that
    each cost a pass over the whole picture. */
constexpr int maxJpegScans = 500;
/** Working memory libjpeg may take beyond the picture itself. */
constexpr long maxJpegMemory = 256L * 1024 * 1024;

// manager must stay the first member: libjpeg hands back a pointer to it, and the callbacks cast
// that pointer to the whole struct.
struct JpegErrors
{
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg expects error_exit not to return. The message is formatted before the jump, while info
// still describes the error.
[[noreturn]] void jpegFail (j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*> (info->err);
    (*info->err->format_message) (info, errors->message);
    std::longjmp (errors->jump, 1);
}

// A negative level marks a warning. Warnings other than an early end, and trace messages, are
// dropped and decoding goes on.
void jpegMessage (j_common_ptr info, int level)
{
    // A file that ends early is refused, not shown with its missing part filled in.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        jpegFail (info);
}

void jpegProgress (j_common_ptr info)
{
    // The cast is valid just for a decompressor, hence the first test. Scan 500 still passes; scan
    // 501 stops the decoding.
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
    {
        auto* errors = reinterpret_cast<JpegErrors*> (info->err);
        std::snprintf (errors->message, sizeof (errors->message), "more than %d scans", maxJpegScans);
        std::longjmp (errors->jump, 1);
    }
}

bool jpegReadHeader (jpeg_decompress_struct& info, JpegErrors& errors, const unsigned char* data, size_t size)
{
    if (setjmp (errors.jump))
        return false;

    // This call clears the struct apart from its error manager, so the memory limit and the
    // progress hook must be set after it.
    jpeg_create_decompress (&info);
    info.mem->max_memory_to_use = maxJpegMemory;
    info.progress = &errors.progress;
    jpeg_mem_src (&info, data, (unsigned long) size);
    // TRUE makes a file that holds tables but no picture an error.
    jpeg_read_header (&info, TRUE);
    return true;
}

bool jpegReadRows (jpeg_decompress_struct& info, JpegErrors& errors, unsigned char* row, const juce::Image::BitmapData& bits)
{
    if (setjmp (errors.jump))
        return false;

    // Must stand between reading the header, which chooses a default, and starting the decoder,
    // which fixes the choice. Grey pictures come out as RGB too.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);
    // The row buffer and the image were sized from the header at 3 bytes a pixel; any other output
    // would not fit them.
    if ((int) info.output_width != bits.width || (int) info.output_height != bits.height || info.output_components != 3)
    {
        std::snprintf (errors.message, sizeof (errors.message), "its colours cannot be converted");
        return false;
    }

    while (info.output_scanline < info.output_height)
    {
        // Taken before the read, which advances output_scanline.
        const int y = (int) info.output_scanline;
        JSAMPROW rows[] = { row };
        if (jpeg_read_scanlines (&info, rows, 1) != 1)
            return false;

        auto* pixel = reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (y));
        for (int x = 0; x < bits.width; ++x)
            pixel[x].setARGB (0xff, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    // Reads on to the end marker, so a file cut off after its last row still ends as a failure
    // through jpegMessage.
    jpeg_finish_decompress (&info);
    return true;
}

// Keeps the decoder and its error state together, since info points into errors; the object must
// not be moved. info starts zeroed, so the destructor also works when creation failed halfway.
struct JpegReader
{
    jpeg_decompress_struct info {};
    JpegErrors errors {};

    JpegReader()
    {
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.emit_message = jpegMessage;
        errors.progress.progress_monitor = jpegProgress;
    }

    ~JpegReader() { jpeg_destroy_decompress (&info); }

    juce::String failure (const char* what) const
    {
        return juce::String (what) + (errors.message[0] != 0 ? ": " + juce::String (errors.message) : juce::String());
    }
};

juce::Image decodeJpeg (const unsigned char* data, size_t size, juce::String& why)
{
    JpegReader reader;
    if (! jpegReadHeader (reader.info, reader.errors, data, size))
    {
        why = reader.failure ("it is damaged");
        return {};
    }
    why = checkSize (reader.info.image_width, reader.info.image_height);
    if (why.isNotEmpty())
        return {};

    auto image = blankImage ((int) reader.info.image_width, (int) reader.info.image_height, why);
    if (! image.isValid())
        return {};

    {
        std::vector<unsigned char> row ((size_t) reader.info.image_width * 3);
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
        if (! jpegReadRows (reader.info, reader.errors, row.data(), bits))
        {
            why = reader.failure ("its image data is damaged");
            return {};
        }
    }
    return image;
}

//==============================================================================
// GIF
// JUCE's GIF decoder trusts the file's code size and colour indices (it writes past its tables
// for a large code size), so the first frame, the one JUCE shows, is decoded here.

/** The bytes of a GIF with a read position that never passes their end. */
struct GifBytes
{
    const unsigned char* data;
    size_t size, at = 0;

    // decodeGif steps over some fields without a check, which can put at beyond size. Testing that
    // first keeps the subtraction from wrapping.
    bool has (size_t n) const noexcept { return at <= size && n <= size - at; }
    int next() noexcept { return at < size ? data[at++] : -1; }
    int nextShort() noexcept
    {
        // The low byte comes first: 0x2c, 0x01 gives 300. Either byte missing gives -1.
        const int lo = next(), hi = next();
        return lo < 0 || hi < 0 ? -1 : lo | (hi << 8);
    }
    /** Steps over blocks that each begin with their length, up to the empty one. */
    bool skipBlocks() noexcept
    {
        for (int n; (n = next()) > 0;)
        {
            if (! has ((size_t) n))
                return false;
            at += (size_t) n;
        }
        // Data that ends where the next length should stand also gives true; the caller's next
        // read then returns -1.
        return at <= size;
    }
};

bool readPalette (GifBytes& in, int flags, juce::PixelARGB (&palette)[256])
{
    // No colour table here is not an error: the palette keeps its contents, so a frame without its
    // own colours uses those of the screen.
    if ((flags & 0x80) == 0)
        return true;
    // The low three bits give 2 colours for 0 and 256 for 7, so the count cannot exceed the
    // palette array.
    const int colours = 2 << (flags & 7);
    if (! in.has (3 * (size_t) colours))
        return false;
    for (int i = 0; i < colours; ++i)
    {
        const auto* rgb = in.data + in.at + 3 * (size_t) i;
        palette[i] = juce::PixelARGB (0xff, rgb[0], rgb[1], rgb[2]);
    }
    in.at += 3 * (size_t) colours;
    return true;
}

/** Decodes the LZW data of a frame of width x height pixels into its image, row by row in the
    order the frame stores them. False when the data is damaged or ends before the last pixel. */
bool readGifPixels (GifBytes& in, int minimumCodeSize, bool interlaced, const juce::PixelARGB (&palette)[256],
                    juce::Image::BitmapData& bits)
{
    // The sub-blocks joined: the code stream.
    std::vector<unsigned char> codes;
    for (int n; (n = in.next()) > 0;)
    {
        if (! in.has ((size_t) n))
            return false;
        // The sub-blocks are joined first because a code may begin in one and end in the next.
        codes.insert (codes.end(), in.data + in.at, in.data + in.at + n);
        in.at += (size_t) n;
    }

    constexpr int maxCodes = 4096;
    // A minimum size of 2 gives clear 4, end 5, first free code 6 and codes of 3 bits. The caller
    // admits 2 to 8, so colours fit a byte.
    const int clear = 1 << minimumCodeSize, endOfData = clear + 1;
    std::vector<std::uint16_t> prefix (maxCodes);
    std::vector<unsigned char> suffix (maxCodes), stack;
    stack.reserve (maxCodes + 1);
    for (int i = 0; i < clear; ++i)
        suffix[(size_t) i] = (unsigned char) i;

    const auto total = (juce::int64) bits.width * bits.height;
    juce::int64 written = 0;
    int row = 0, x = 0, pass = 0;
    const auto put = [&] (unsigned char index) {
        // The last string may hold more pixels than the frame has left; the surplus is dropped
        // before it could address a row beyond the image.
        if (written >= total)
            return;
        reinterpret_cast<juce::PixelARGB*> (bits.getLinePointer (row))[x] = palette[index];
        ++written;
        if (++x < bits.width)
            return;
        x = 0;
        if (! interlaced)
        {
            ++row;
            return;
        }
        // Rows 0, 8, 16 ... then 4, 12 ... then 2, 6 ... then 1, 3 ...
        static constexpr int starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
        // The loop skips passes that have no row in a low picture. A height of 5 gives rows 0, 4,
        // 2, 1, 3; a height of 2 goes from row 0 straight to row 1.
        row += steps[pass];
        while (row >= bits.height && ++pass < 4)
            row = starts[pass];
    };

    int codeSize = minimumCodeSize + 1, nextCode = clear + 2, previous = -1;
    unsigned char first = 0;
    size_t bit = 0;
    while (written < total)
    {
        if (bit + (size_t) codeSize > codes.size() * 8)
            return false;
        int code = 0;
        // Codes are packed from the lowest bit up. With 3-bit codes, the byte 0x8c yields 4, then
        // 1, and its top two bits begin the third code.
        for (int k = 0; k < codeSize; ++k, ++bit)
            code |= ((codes[bit >> 3] >> (bit & 7)) & 1) << k;

        if (code == clear)
        {
            codeSize = minimumCodeSize + 1;
            nextCode = clear + 2;
            previous = -1;
            continue;
        }
        // The loop runs while pixels are lacking, so an end code met here means the frame is
        // incomplete.
        if (code == endOfData)
            return false;
        // previous is -1 at the start and after a clear code. The string table is then empty, so
        // the next code must be a plain colour, and it adds no entry.
        if (previous < 0)
        {
            if (code >= clear)
                return false;
            first = (unsigned char) code;
            put (first);
            previous = code;
            continue;
        }
        // Codes above nextCode have no entry yet. nextCode itself is allowed while the table has
        // room, since this step defines it.
        if (code > nextCode || (code == nextCode && nextCode >= maxCodes))
            return false;

        // Every code's prefix is a smaller code, so the walk ends at a colour within 4096 steps.
        stack.clear();
        int walk = code;
        // The code's own string is the previous one plus that string's first colour. With clear 4,
        // code 1 followed by 6 writes colour 1 and then 1, 1.
        if (code == nextCode)
        {
            stack.push_back (first);
            walk = previous;
        }
        while (walk >= clear)
        {
            stack.push_back (suffix[(size_t) walk]);
            walk = prefix[(size_t) walk];
        }
        first = suffix[(size_t) walk];
        stack.push_back (first);
        // The walk collected the colours last to first, so they are written from the top of the
        // stack.
        for (auto i = stack.size(); i-- > 0;)
            put (stack[i]);

        if (nextCode < maxCodes)
        {
            prefix[(size_t) nextCode] = (std::uint16_t) previous;
            suffix[(size_t) nextCode] = first;
            // Codes widen as soon as the next one would not fit: at 3 bits, when nextCode reaches
            // 8. Growth ends at 12 bits, and a full table stays as it is until a clear code.
            if (++nextCode == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
    return true;
}

juce::Image decodeGif (const unsigned char* data, size_t size, juce::String& why)
{
    // Reading starts after the 6 signature bytes that decode has already compared.
    GifBytes in { data, size, 6 };
    const int screenWidth = in.nextShort(), screenHeight = in.nextShort(), screenFlags = in.next();
    in.at += 2; // background colour and aspect ratio
    if (screenFlags < 0 || ! in.has (0))
    {
        why = "it is damaged: its header is missing";
        return {};
    }
    // The screen size is checked but not used for the image, which takes the size of the frame.
    if (why = checkSize (screenWidth, screenHeight); why.isNotEmpty())
        return {};

    // Zeroed, so a colour index that no table fills shows as clear.
    juce::PixelARGB palette[256] {};
    if (! readPalette (in, screenFlags, palette))
    {
        why = "it is damaged: its palette is cut short";
        return {};
    }

    int transparent = -1;
    for (int marker; (marker = in.next()) >= 0 && marker != ';';)
    {
        if (marker == '!')
        {
            // An extension; a graphic control block may name the transparent colour.
            const int label = in.next();
            // This looks ahead without moving: offset 0 holds the block length, 1 the flags and 4
            // the colour index. skipBlocks then steps over the block from its length byte.
            if (label == 0xf9 && in.has (5) && in.data[in.at] >= 4 && (in.data[in.at + 1] & 1) != 0)
                transparent = in.data[in.at + 4];
            if (label < 0 || ! in.skipBlocks())
                break;
            continue;
        }
        if (marker != ',')
            continue;

        in.at += 4; // the frame's place on the screen
        const int width = in.nextShort(), height = in.nextShort(), flags = in.next();
        if (flags < 0)
            break;
        if (why = checkSize (width, height); why.isNotEmpty())
            return {};
        if (! readPalette (in, flags, palette))
            break;
        const int minimumCodeSize = in.next();
        // Also catches the -1 of missing data. Within 2 to 8, the clear code is at most 256 and
        // the tables hold every starting colour.
        if (minimumCodeSize < 2 || minimumCodeSize > 8)
        {
            why = "it is damaged: its code size is " + juce::String (minimumCodeSize);
            return {};
        }
        // Done after the frame's own palette is read, which would otherwise overwrite the clear
        // entry.
        if (transparent >= 0)
            palette[transparent] = juce::PixelARGB (0, 0, 0, 0);

        auto image = blankImage (width, height, why);
        if (! image.isValid())
            return {};
        {
            juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);
            if (! readGifPixels (in, minimumCodeSize, (flags & 0x40) != 0, palette, bits))
            {
                why = "its image data is damaged or cut short";
                return {};
            }
        }
        return image;
    }

    why = "it holds no picture";
    return {};
}
} // namespace

//==============================================================================
juce::Image decode (const void* data, size_t size, juce::String& why)
{
    why = {};
    const auto* bytes = static_cast<const unsigned char*> (data);

    // The decoders' vectors throw when memory runs out; that becomes a reason like the other
    // failures, while the readers' destructors free the library state.
    try
    {
        if (bytes != nullptr && size >= sizeof (pngSignature) && std::memcmp (bytes, pngSignature, sizeof (pngSignature)) == 0)
            return decodePng (bytes, size, why);
        if (bytes != nullptr && size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
            return decodeJpeg (bytes, size, why);
        if (bytes != nullptr && size >= 6 && (std::memcmp (bytes, "GIF87a", 6) == 0 || std::memcmp (bytes, "GIF89a", 6) == 0))
            return decodeGif (bytes, size, why);
    }
    catch (const std::bad_alloc&)
    {
        why = "there is not enough memory to read it";
        return {};
    }

    why = "it is not a PNG, JPEG or GIF picture";
    return {};
}

juce::Image readFile (const juce::File& file, juce::String& why)
{
    if (! file.existsAsFile())
    {
        why = "there is no such file";
        return {};
    }
    const auto size = file.getSize();
    if (size > maxFileBytes)
    {
        why = "the file is larger than " + juce::String (maxFileBytes >> 20) + " MB";
        return {};
    }

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream in (file);
        // Asks for one byte more than allowed, which tells a file exactly at the limit from one
        // that grew after its size was taken.
        if (! in.openedOk() || in.readIntoMemoryBlock (bytes, (ssize_t) maxFileBytes + 1) > (size_t) maxFileBytes)
        {
            why = in.openedOk() ? "the file grew past " + juce::String (maxFileBytes >> 20) + " MB" : "the file cannot be read";
            return {};
        }
    }
    // An empty file arrives here without data and is refused as no known picture format.
    return decode (bytes.getData(), bytes.getSize(), why);
}

juce::Image readFile (const juce::File& file)
{
    juce::String why;
    auto image = readFile (file, why);
    // A missing file returns a null image without a log entry; an existing file that was refused
    // is logged with its reason.
    if (! image.isValid() && file.existsAsFile())
        StateBlockCheck::logRefusal ("picture " + file.getFullPathName().quoted(), why);
    return image;
}
} // namespace PictureReader
