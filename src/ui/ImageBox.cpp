/*
 * Shows one picture taken from disk or fetched from the web, with dots while it loads. Setting an
 * address either reads the cached file at once or starts a download and notes the file it should
 * produce; the adaptor's change message later leads to changeListenerCallback(), which matches
 * finished files against that note. Whenever the source image changes, resized() must run to
 * rebuild displayImage, because paint() takes an invalid displayImage to mean that there is no
 * picture.
 */
#include "ui/ImageBox.h"

#include "platform/Platform.h"
#include "services/DownloadFiles.h"
#include "services/PictureReader.h"
#include "services/globals.h"
#include "ui/Painters.h"
#include "ui/Style.h"

namespace
{
bool isImageFile (const juce::File& file)
{
    // getFileExtension() includes the dot, so the list entries must have it too; case does not
    // matter.
    for (auto& extension : image_exts)
        if (file.getFileExtension().equalsIgnoreCase (extension))
            return true;

    return false;
}
} // namespace

ImageBox::ImageBox()
    : image (juce::Image::ARGB, 400, 80, true)
{
    setInterceptsMouseClicks (false, false);
    adaptor.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    adaptor.removeChangeListener (this);
}

int ImageBox::loadingStep (juce::int64 millis)
{
    // The second modulo brings negative times into 0..999: -1 becomes 999. Dividing by 334 rather
    // than 333 keeps 999 at step 2.
    return (int) ((millis % 1000 + 1000) % 1000) / 334;
}

juce::String ImageBox::loadingDots (juce::int64 millis)
{
    return juce::String ("..") + juce::String::repeatedString (".", loadingStep (millis));
}

void ImageBox::setImageURL (juce::String url)
{
    if (url == imageURL)
        return;

    imageURL = url;
    // Cleared first, so a late reply for the previous address no longer matches.
    expectedDownload = juce::File();

    if (url.isEmpty())
    {
        image = juce::Image();
    }
    else if (juce::URL::isProbablyAWebsiteURL (url))
    {
        const juce::URL address (url);
        auto local = getLocalFileForDownload (address);

        if (local.existsAsFile())
        {
            image = PictureReader::readFile (local);
        }
        else
        {
            adaptor.signalThreadShouldExit();

            // The file is noted only if the download was accepted; otherwise no reply can match.
            if (local != juce::File() && adaptor.download (address))
                expectedDownload = local;

            // Without an image, paint() can show the dots instead of the previous picture.
            image = juce::Image();
        }
    }

    resized();
    repaint();
}

void ImageBox::setImageFile (juce::File file)
{
    image = PictureReader::readFile (file);
    expectedDownload = juce::File();
    resized();
    repaint();
}

void ImageBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &adaptor)
    {
        int stored = 0;
        {
            const juce::ScopedLock sl (adaptor.responseLock);
            stored = adaptor.responses.size();
        }

        if (stored >= 10)
            adaptor.removeOldResponses();

        // The loop removes replies from the adaptor's list, so it walks over a copy.
        const auto replies = adaptor.copyOfResponses();

        for (auto& reply : replies)
        {
            // A finished download is recognised by an address beginning with "file"; its text
            // holds the path.
            if (! reply.url.toString (false).startsWith ("file"))
                continue;

            // Every finished download is taken off the list; only the one of the address
            // asked for last is shown (an earlier address may finish later).
            const juce::File file (reply.text);

            if (! isImageFile (file))
                continue;

            adaptor.removeResponse (reply);

            if (! reply.failed && expectedDownload != juce::File() && file == expectedDownload)
            {
                image = PictureReader::readFile (file);
                // Cleared once shown, so another reply for the same file does not load it again.
                expectedDownload = juce::File();
            }
        }
    }

    resized();
    repaint();
}

void ImageBox::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (image.isValid() && getWidth() >= 1 && getHeight() >= 1)
    {
        const auto iw = (float) image.getWidth();
        const auto ih = (float) image.getHeight();
        // Matches the shorter sides: a 400 x 200 image in a 300 x 100 box gets s = 100 / 200 = 0.5
        // and a 200 x 100 tile. The lower limit of 1 guards against rounding down to an empty
        // image.
        const auto s = juce::jmin (w, h) / juce::jmin (iw, ih);
        displayImage = image.rescaled (juce::jmax (1, (int) (iw * s)), juce::jmax (1, (int) (ih * s)));
    }
    else
    {
        displayImage = juce::Image();
    }
}

void ImageBox::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (findColour (StyleSheet::panelColourId));

    if (displayImage.isValid())
    {
        const auto iw = (float) image.getWidth();
        const auto ih = (float) image.getHeight();

        if (placement == 1)
        {
            g.setTiledImageFill (displayImage, 0, 0, 1.0f);
            g.fillAll();
        }
        else if (placement == 0)
        {
            // The larger ratio covers the box: for 400 x 200 in 300 x 100, s = 0.75 gives 300 x
            // 150, shifted up by 25 so that top and bottom are cropped equally.
            const auto s = juce::jmax ((float) w / iw, (float) h / ih);
            g.drawImageTransformed (image, juce::AffineTransform::scale (s).translated (((float) w - s * iw) / 2.0f,
                                                                                        ((float) h - s * ih) / 2.0f));
        }
        else if (placement == 3)
        {
            g.drawImageTransformed (image, juce::AffineTransform::scale ((float) w / iw, (float) h / ih));
        }
    }
    else if (adaptor.isThreadRunning() || adaptor.isDownloading ({}))
    {
        const auto millis = platform::get().currentTimeMillis();
        const auto k = loadingStep (millis);
        auto colour = findColour (StyleSheet::textColourId);
        // The text brightens with the dots, from 70 % of its brightness at step 0 to about 83 % at
        // step 2.
        g.setColour (colour.withBrightness (colour.getBrightness() * (0.7f + 0.2f * (float) k / 3.0f)));
        g.setFont (juce::Font (20.0f, juce::Font::plain));
        g.drawText (loadingDots (millis), juce::Rectangle<int> (0, 0, w, 2 * h / 3), juce::Justification::centred, true);
    }

    if (showBorder)
        paintBorder (g, this);

    if (vignette)
    {
        auto c = findColour (StyleSheet::textColourId).withRotatedHue (0.5f).withBrightness (0.1f);
        // Starts at about 25 % alpha in the centre and reaches the full colour three quarters of
        // the way to the corners.
        juce::ColourGradient gradient (c.withAlpha ((juce::uint8) 0x40), (float) w / 2.0f, (float) h / 2.0f,
                                       c, (float) (7 * w / 8), (float) (7 * h / 8), true);
        g.setGradientFill (gradient);
        g.fillAll();
    }

    paintShine (g, this);
}
