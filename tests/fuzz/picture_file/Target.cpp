// A picture file: any bytes are decoded as a downloaded or chosen picture is, and are refused
// with a reason or give a picture within the size caps.
#include "FuzzSupport.h"

#include "services/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();

    juce::String why;
    const auto image = PictureReader::decode (data, size, why);
    if (image.isValid())
    {
        if (image.getWidth() > PictureReader::maxSide || image.getHeight() > PictureReader::maxSide)
            __builtin_trap();
        // Every pixel was written: reading them is defined.
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
        std::uint32_t sum = 0;
        for (int y = 0; y < bits.height; ++y)
            sum += bits.getLinePointer (y)[0];
        juce::ignoreUnused (sum);
    }
    else if (why.isEmpty())
    {
        __builtin_trap(); // a refusal always says why
    }
    return 0;
}
