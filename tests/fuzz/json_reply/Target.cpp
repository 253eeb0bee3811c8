// A server reply: any bytes, made into text as the REST client makes them, converted into a
// tree or refused.
#include "FuzzSupport.h"

#include "services/JsonToJuce.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz_support::initialise();

    juce::MemoryOutputStream body;
    body.write (data, size);
    const auto text = body.toUTF8();

    juce::ValueTree tree ("response");
    JsonToJuceReader().ReadJsonSynchronous (text, tree);
    return 0;
}
