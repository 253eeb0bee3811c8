#pragma once

#include <JuceHeader.h>

#include "services/API_Adaptor.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

/** The picture component: one image from a local file or from a web address. For a web
    address it first looks for the file the download cache holds for that address and
    otherwise downloads it through its own adaptor, showing loading dots while the adaptor
    works. Only the download of the address it was last given is ever shown.

    Local files come only through setImageFile: an address that is not a web address is
    never read from disk, so a path handed over in a server reply cannot make the box read
    a local file.

    The box takes no mouse clicks; clicks go to whatever lies below it. */
class ImageBox : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    ImageBox();
    ~ImageBox() override;

    /** Shows the image of a web address; an empty text clears the box. The same text as last
        time changes nothing; text that is not a web address is remembered and otherwise
        ignored (the image stays). */
    void setImageURL (juce::String url);

    /** Loads the image from a local file through PictureReader (a null image when the file
        cannot be read or the picture is refused). The remembered address is left as it was. */
    void setImageFile (juce::File file);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The loading dots for a wall-clock time in milliseconds: "..", "..." or "....", changing
        every third of a second. */
    static juce::String loadingDots (juce::int64 millis);
    /** 0, 1 or 2: the number of dots beyond two at that time. */
    static int loadingStep (juce::int64 millis);

    /** 1: tile the rescaled image from the top-left corner; 0: scale the image to cover the
        box, centred; 3: stretch it to the box; any other value: no image. */
    int placement = 1;
    bool showBorder = false;
    bool vignette = false;

    juce::Image image;
    juce::Image displayImage;
    juce::String imageURL;

    API_Adaptor adaptor;

private:
    /** The file the current address is downloaded into, or an empty File. */
    juce::File expectedDownload;

    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
