/*
 * Builds the reverb's editor: a picture of the space as background, with a knob panel, an impulse
 * browser and warnings laid over it. Change messages from the processor lead to refreshUI, which
 * picks the picture, while the output levels, the feedback mute and the missing-impulse hint are
 * polled by timers. Files chosen through the buttons come back asynchronously and go to
 * impulseChosen, which loads the convolver and rewrites the preset's metadata, or to
 * pictureChosen. resized decides visibility as well as position, so a change of a toggle or of the
 * mute is applied by calling it again. The feedbackMuted flag is shared with the processor and
 * read by layout, painting and the alert alike.
 */
#include "effects/space/VaveVidodUI.h"

#include "effects/dynamics/CompressorGraphs.h"
#include "effects/space/VaveVidod.h"
#include "services/DownloadFiles.h"
#include "services/globals.h"
#include "ui/KV_Slider.h"
#include "ui/Style.h"

namespace
{
// Gives the button one drawable for its normal and disabled looks. Without a default style sheet
// it gets no image, but colour, indent and tooltip are still set.
void setUpIcon (juce::DrawableButton& button, int icon, juce::Colour buttonColour, const juce::String& tooltip)
{
    if (auto* style = StyleSheet::getDefault())
    {
        auto& d = style->getIcon (icon);
        button.setImages (&d, nullptr, nullptr, &d);
    }
    button.setColour (juce::TextButton::buttonColourId, buttonColour);
    button.setEdgeIndent (3);
    button.setTooltip (tooltip);
}

// Matches by substring, because getFileExtension keeps the leading dot: "wav" is found in ".wav",
// and "aif" also accepts ".aiff". The list must be in lower case, as the extension is lowered
// first; a file without an extension matches nothing.
bool hasExtensionAmong (const juce::File& file, std::initializer_list<const char*> extensions)
{
    const auto ext = file.getFileExtension().toLowerCase();
    for (const auto* e : extensions)
        if (ext.contains (e))
            return true;
    return false;
}
} // namespace

//==============================================================================
std::function<std::unique_ptr<juce::Component> (InternalPlugin&)>& VaveVidodUI::searchPageFactory()
{
    // Created on the first call, so it can be assigned from another file's static initialiser
    // whatever the order of initialisation. It is one factory for all editors, and a change
    // reaches only those built afterwards.
    static std::function<std::unique_ptr<juce::Component> (InternalPlugin&)> factory;
    return factory;
}

VaveVidodUI::VaveVidodUI (VaveVidodProcessor* p)
    : processor (p), feedbackAlert (p), paramPanel (p)
{
    setUpIcon (loadButton, StyleSheet::loadIcon, juce::Colours::black, "Load IR\nLoad your own impulse responses!");
    setUpIcon (imageButton, StyleSheet::imageIcon, juce::Colours::green, "Image\nAdd an image of the space");
    setUpIcon (controlsToggle, StyleSheet::controlsIcon, juce::Colours::green, "Show Controls");
    setUpIcon (browserToggle, StyleSheet::browseIcon, juce::Colours::orange, "Show Browser");
    for (auto* toggle : { &controlsToggle, &browserToggle })
    {
        toggle->setClickingTogglesState (true);
        toggle->setColour (StyleSheet::widgetColourId, findColour (StyleSheet::widgetColourId, true));
    }

    outputMeter.addSliderParam (processor->param (VaveVidodProcessor::outIndex), false);
    pictureBox.vignette = true;
    pictureBox.placement = 0;

    auto& makeSearchPage = searchPageFactory();
    // With no factory set, a plain empty component stands in, so the rest of the class can use
    // searchPage without a null check.
    searchPage = makeSearchPage ? makeSearchPage (*processor) : std::make_unique<juce::Component>();
    searchPage->setAlpha (0.9f);
    paramPanel.setAlpha (0.85f);
    glow.setGlowProperties (2.0f, juce::Colours::white);

    // These two views are created only here and stay null for other users, which is why resized
    // tests both pointers. Whether they show is decided separately by isAdminView.
    if (sharedData->isUserAdmin())
    {
        compressorGraph = std::make_unique<DynamicsCurveGraph> (&processor->compressor);
        eqEditor.reset (processor->toneEQ.createNativeUI());
        addAndMakeVisible (*compressorGraph);
        addAndMakeVisible (*eqEditor);
    }
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (paramPanel);
    addAndMakeVisible (pictureBox);
    addAndMakeVisible (*searchPage);
    // The casts give the list a single element type, which it needs in order to mix these members
    // in one loop.
    for (juce::Button* b : { (juce::Button*) &loadButton, (juce::Button*) &imageButton, (juce::Button*) &controlsToggle, (juce::Button*) &browserToggle })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }
    // Added hidden: resized and the polling timers decide when these two appear.
    addChildComponent (impulseHint);
    addChildComponent (feedbackAlert);

    refreshUI();
    // Growing from zero size calls resized at once, which uses searchPage and the optional graphs,
    // so it must come after they have been created.
    setSize (920, 460);
    processor->addChangeListener (this);
}

VaveVidodUI::~VaveVidodUI()
{
    // Unregisters first so that no change message reaches a half-destroyed editor, then drops any
    // open chooser. The meter holds just a pointer to the glow effect, so it is detached before
    // the members go.
    processor->removeChangeListener (this);
    fileChooser.reset();
    outputMeter.setComponentEffect (nullptr);
}

bool VaveVidodUI::isAdminView() const
{
    // The administrator's right alone is not enough: the debug switch must be on too. It is read
    // afresh at each layout.
    return sharedData->isUserAdmin() && InternalPlugin::showDebug.load();
}

//==============================================================================
void VaveVidodUI::resized()
{
    // Worked at 920 x 460: the panel is at x 4, y 33, 115 wide and 423 high, ending 4 px above the
    // bottom edge. The search page starts at x 644, y 28, is 276 wide and also ends at 456; the
    // load button sits just above it at y 4.
    const int w = getWidth(), h = getHeight();

    pictureBox.setBounds (0, 0, w, h);
    // The picture covers the whole editor and was added after the meter and the panel, so without
    // this it would hide them.
    pictureBox.toBack();
    pictureBox.setOpaque (true);

    controlsToggle.setBounds (4, 4, 25, 25);
    const bool controls = controlsToggle.getToggleState();
    paramPanel.setVisible (controls);
    // The mute forces the meter into view even with the controls hidden, since its volume is what
    // the warning refers to.
    outputMeter.setVisible (controls || processor->feedbackMuted.load());
    paramPanel.setBounds (4, controlsToggle.getBottom() + 4, w / 8, h - 37);

    browserToggle.setBounds (w - 24, 4, 20, 20);
    browserToggle.setAlwaysOnTop (true);
    searchPage->setBounds ((int) (0.7 * w), browserToggle.getBottom() + 4, (int) (0.3 * w), h - 32);
    loadButton.setBounds (searchPage->getX(), searchPage->getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    const bool browsing = browserToggle.getToggleState();
    searchPage->setVisible (browsing);
    loadButton.setVisible (browsing);

    const bool admin = isAdminView();
    imageButton.setBounds (w / 2 - 140, h - 34, 30, 30);
    imageButton.setVisible (admin);
    if (admin)
        imageButton.toFront (false);
    if (compressorGraph != nullptr)
    {
        compressorGraph->setBounds (100, h - 100, 100, 100);
        compressorGraph->setVisible (admin);
    }
    if (eqEditor != nullptr)
    {
        eqEditor->setBounds (300, 50, 300, 300);
        eqEditor->setVisible (admin);
    }

    impulseHint.setBounds (w / 2 - 220, h / 2 - 45, 440, 90);
    impulseHint.setVisible (needsImpulseHint());
    feedbackAlert.setSize (w, h);
    // Wide enough for its knob's name, "Volume".
    outputMeter.setBounds (paramPanel.getRight() + 4, 2 * h / 3, 48, h / 3 - 4);
    outputMeter.toFront (false);
}

void VaveVidodUI::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto path = processor->convolver.getImpulsePath();
    // A path that is not absolute becomes an empty File, which never exists, so it counts as not
    // loaded. An empty path draws nothing here; that case belongs to the impulse hint.
    const juce::File impulse (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    if (path.isNotEmpty() && ! impulse.existsAsFile())
    {
        // Tested first because painting recurs: the picture is cleared once, not again on each
        // paint while the impulse is missing.
        if (pictureBox.image.isValid())
            clearPicture();
        const juce::Rectangle<int> box (w / 2 - 200, h / 2 - 20, 400, 40);
        g.setColour (findColour (StyleSheet::backgroundColourId, true).withAlpha ((juce::uint8) 0xB2));
        g.fillRect (box);
        g.setColour (juce::Colours::darkorange);
        g.setFont (22.0f);
        g.drawText ("-= Not Loaded =-", box, juce::Justification::centred);
    }

    if (processor->feedbackMuted.load())
    {
        // This runs after the children are painted, so the text below stays readable on top of the
        // alert's dimming. The meter's effect is changed only when it differs from the wanted one.
        glow.setGlowProperties (3.0f, juce::Colours::orange);
        if (outputMeter.getComponentEffect() != &glow)
            outputMeter.setComponentEffect (&glow);
        if (! outputMeter.isVisible())
            outputMeter.setVisible (true);
        g.setColour (juce::Colours::orange);
        g.setFont (15.0f);
        g.drawText ("Volume lowered", outputMeter.getRight() + 4, outputMeter.getBottom() - 20, 100, 20,
                    juce::Justification::centredLeft);
    }
    else if (outputMeter.getComponentEffect() != nullptr)
    {
        // The first paint after the mute ends takes the glow off again.
        outputMeter.setComponentEffect (nullptr);
        outputMeter.repaint();
    }
}

void VaveVidodUI::buttonClicked (juce::Button* button)
{
    if (button == &controlsToggle || button == &browserToggle)
    {
        // A toggle has already flipped its state when its listeners are called, so a new layout is
        // all that is needed to show or hide its panel.
        resized();
        return;
    }

    const bool picture = button == &imageButton;
    if (! picture && button != &loadButton)
        return;

    const int flags = picture ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                    | juce::FileBrowserComponent::canSelectDirectories;
    // Kept as a member because the chooser must outlive this call while its dialog is open.
    // Assigning a new one destroys the previous chooser.
    fileChooser = std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(),
                                                       picture ? "*.png;*.jpeg;*.jpg" : "*.wav;*.aif;*.aiff;*.mp3");
    // The dialog can finish after the editor has been closed; the safe pointer is then null and
    // the result is dropped. A cancelled dialog yields an empty File, which both handlers reject.
    juce::Component::SafePointer<VaveVidodUI> safe (this);
    fileChooser->launchAsync (flags, [safe, picture] (const juce::FileChooser& chooser) {
        if (safe == nullptr)
            return;
        const auto result = chooser.getResult();
        if (picture)
            safe->pictureChosen (result);
        else
            safe->impulseChosen (result);
    });
}

void VaveVidodUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == processor)
        refreshUI();
}

//==============================================================================
void VaveVidodUI::clearPicture()
{
    pictureBox.setImageURL ({});
    pictureBox.setImageFile (juce::File());
}

void VaveVidodUI::refreshUI()
{
    // The picture is sought in order: the downloaded copy of the server's thumbnail, the
    // thumbnail's web address, then a local image named after the preset. An asset id of -1 skips
    // all three and leaves the box empty.
    const int asset = processor->getAssetId();
    if (asset == -1)
    {
        clearPicture();
        return;
    }

    clipInfoClient.getClipInfo (asset, false, true);

    auto meta = processor->getPresetMetaData();
    const auto reply = clipInfoClient.getMostRecentResponseOfType (API_Adaptor::serverUrl ("audioclip/get_audio_info/"));
    const auto thumb = reply.tree.getProperty ("thumb_link").toString();
    if (thumb.isNotEmpty())
    {
        // The link comes from the server: its local file stays inside the downloads folder,
        // and the box fetches only web addresses.
        const juce::URL link (thumb);
        const auto local = getLocalFileForDownload (link);
        if (local != juce::File() && local.existsAsFile())
        {
            pictureBox.setImageFile (local);
            if (meta.isValid())
                meta.setProperty ("thumb_fileName", local.getFileName(), nullptr);
        }
        else
        {
            pictureBox.setImageURL (thumb);
        }
        return;
    }

    const auto name = meta.getProperty ("preset_name").toString().removeCharacters (" ");
    // The name comes from metadata and becomes part of a path, so one that is not plain skips the
    // lookup. Spaces are already gone: "Big Hall" looks for BigHall.png first.
    if (downloads::isPlainName (name))
    {
        const auto stem = mediaDirectory.get().getChildFile ("30").getChildFile ("VaveVidod").getChildFile (name);
        // The first existing file wins, so a .png is preferred over a .jpg. The upper-case entry
        // matters on case-sensitive file systems.
        for (const auto* ext : { ".png", ".jpeg", ".jpg", ".JPG" })
        {
            const auto f = stem.getSiblingFile (name + ext);
            if (f.existsAsFile())
            {
                pictureBox.setImageFile (f);
                return;
            }
        }
    }
    clearPicture();
}

void VaveVidodUI::impulseChosen (const juce::File& file)
{
    if (file == juce::File() || ! hasExtensionAmong (file, { "wav", "aif", "mp3", "aiff" }))
        return;

    if (file.existsAsFile())
        processor->convolver.loadImpulseFromFile (file);

    clearPicture();
    auto meta = processor->getPresetMetaData();
    if (meta.isValid())
    {
        // Must come before the properties set below, or it would wipe them. It leaves child trees
        // alone, hence the separate removal of the asset child.
        meta.removeAllProperties (nullptr);
        // The market clip of the preset before is not this impulse: kept, it would play in its
        // place when the preset loads, and be published as its clip.
        meta.removeChild (meta.getChildWithName ("asset"), nullptr);
        processor->setDirty (true);
        processor->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
        meta.setProperty ("product_name", processor->getName(), nullptr);
        // Widening the float stores about 8.2799997, so a comparison with the double 8.28 would
        // not be equal.
        meta.setProperty ("product_version", (double) 8.28f, nullptr);
        meta.setProperty ("name", file.getFileNameWithoutExtension(), nullptr);
        // refreshUI finds a local picture by this property: loading "Big Hall.wav" sets "Big
        // Hall", which leads it to BigHall.png.
        meta.setProperty ("preset_name", file.getFileNameWithoutExtension(), nullptr);
        // While there is no id, pictureChosen shows a new image without sending it to the server.
        meta.removeProperty ("id", nullptr);
    }

    // An administrator publishes the new preset: the upload follows its save (which may wait
    // for a load) and carries the impulse only from the impulse folders.
    if (sharedData->isUserAdmin())
        processor->saveAndShareCurrentPreset();
}

void VaveVidodUI::pictureChosen (const juce::File& file)
{
    if (file == juce::File() || ! hasExtensionAmong (file, { "png", "jpg", "jpeg" }))
        return;

    // The image is shown whatever follows; sending it needs a preset id, an asset and a file of at
    // most 20,000,000 bytes.
    pictureBox.setImageFile (file);

    const auto meta = processor->getPresetMetaData();
    const int asset = processor->getAssetId();
    if (meta.hasProperty ("id") && asset != -1 && file.existsAsFile() && file.getSize() <= 20000000)
        clipInfoClient.setAudioThumbnail (asset, file);
}

bool VaveVidodUI::needsImpulseHint() const
{
    const auto& convolver = processor->convolver;
    // The path must be empty here and non-empty for the "Not Loaded" box, so the two messages do
    // not appear for the same state. A pending load counts as an impulse on its way, and an open
    // browser makes the advice needless.
    return convolver.getEngine() == nullptr && ! convolver.isLoadPending() && convolver.getImpulsePath().isEmpty()
        && ! browserToggle.getToggleState();
}

void VaveVidodUI::LevelCopier::timerCallback()
{
    // Relaxed loads are enough: each level is a number on its own, and no other data depends on
    // the order in which it is seen.
    for (int c = 0; c < 2; ++c)
        owner.meterLevels[c] = owner.processor->outputLevels[c].load (std::memory_order_relaxed);
    // An impulse arrives from another thread: the hint goes as soon as it is there.
    const bool hint = owner.needsImpulseHint();
    if (owner.impulseHint.isVisible() != hint)
        owner.impulseHint.setVisible (hint);
}

//==============================================================================
VaveVidodUI::ImpulseHint::ImpulseHint()
{
    setText ("No impulse loaded.\nOpen the browser (top right) to choose a space,\nor load an impulse file of your own there.",
             juce::dontSendNotification);
    setJustificationType (juce::Justification::centred);
    setFont (juce::Font (18.0f));
    // Clicks pass through the label to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
}

void VaveVidodUI::ImpulseHint::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::backgroundColourId, true).withAlpha ((juce::uint8) 0xB2));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    juce::Label::paint (g);
}

//==============================================================================
VaveVidodUI::ParamPanel::ParamPanel (VaveVidodProcessor* p)
    : processor (p)
{
    // One knob per registered parameter in index order, so sliders[k] is parameter k. resized
    // relies on this when it places the knobs and hides the last.
    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
    {
        auto* slider = sliders.add (new KV_Slider (processor->param (i)));
        slider->knobOnly = true;
        addAndMakeVisible (slider);
    }
}

VaveVidodUI::ParamPanel::~ParamPanel()
{
    for (int i = sliders.size(); --i >= 0;)
        sliders.remove (i);
}

void VaveVidodUI::ParamPanel::resized()
{
    const int W = getWidth(), H = getHeight(), n = sliders.size();
    // Guards both the division by n - 2 and the access to the third knob.
    if (n < 3)
        return;
    // With a height of 423 and eight knobs, c is 415 / 6 = 69.17 and r is 65, so the first three
    // sit at y 0, 69 and 138. The remaining space starts at 207 and is split in four steps of 52
    // for knobs 3 to 6, the last ending at 411.
    const float c = (float) (H - 8) / (float) (n - 2);
    const int r = (int) (c - 4.0f);
    for (int k = 0; k < 3; ++k)
        sliders[k]->setBounds (4, (int) ((float) k * c), W - 8, r);

    if (n > 4)
    {
        const int e = sliders[2]->getBottom() + 4;
        const float f = (float) (H - e - 8) * 0.25f;
        for (int k = 3; k <= n - 2; ++k)
            sliders[k]->setBounds (4, (int) ((float) (k - 3) * f + (float) e), W - 8, (int) (f - 4.0f));
    }
    // The last knob (Out) is the output meter's.
    sliders[n - 1]->setVisible (false);
}

void VaveVidodUI::ParamPanel::paint (juce::Graphics& g)
{
    refreshColors();
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto base = findColour (StyleSheet::backgroundColourId, true).withAlpha ((juce::uint8) 0xE6);
    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, W - 2.0f, H - 2.0f, 4.0f);
    // The radial gradient runs from a lighter tone at the upper left to a darker, slightly
    // hue-shifted one. It stays the current fill for both outlines, which overlap into one border
    // about 2.25 px wide.
    g.setGradientFill (juce::ColourGradient (base.withMultipliedBrightness (1.35f), 0.2f * W, 0.2f * H,
                                             base.withMultipliedBrightness (0.75f).withRotatedHue (W / 15000.0f), 0.9f * W, 0.9f * H, true));
    g.drawRoundedRectangle (1.5f, 1.5f, W - 3.0f, H - 3.0f, 4.0f, 1.5f);
    g.drawRoundedRectangle (0.75f, 0.75f, W - 1.5f, H - 1.5f, 4.0f, 1.5f);
}

//==============================================================================
VaveVidodUI::FeedbackAlert::FeedbackAlert (VaveVidodProcessor* p)
    : processor (p)
{
    // Polls about three times a second. The timer runs while the component is hidden, which is how
    // the alert can bring itself up.
    startTimer (333);
}

VaveVidodUI::FeedbackAlert::~FeedbackAlert() { stopTimer(); }

void VaveVidodUI::FeedbackAlert::timerCallback()
{
    // Shown exactly while the mute is on: a mute cleared elsewhere takes the alert away too.
    const bool muted = processor->feedbackMuted.load();
    if (isVisible() == muted)
        return;
    setVisible (muted);
    if (auto* editor = getParentComponent())
        editor->resized(); // the meter shows while the mute is on
    repaint();
}

void VaveVidodUI::FeedbackAlert::paint (juce::Graphics& g)
{
    // The mute can be cleared between two polls; the alert then draws nothing although it is still
    // visible.
    if (! processor->feedbackMuted.load())
        return;
    g.fillAll (findColour (StyleSheet::backgroundColourId, true).withAlpha ((juce::uint8) 0xB2));
    g.setColour (juce::Colours::darkorange);
    g.setFont (22.0f);
    g.drawText ("-= Feedback Detected =-", getLocalBounds(), juce::Justification::centred);
}

void VaveVidodUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // Clearing the flag lets the processor's output sound again. The alert hides at once instead
    // of waiting for the next poll, and the repaint this causes lets the editor remove the meter's
    // glow.
    processor->feedbackMuted = false;
    setVisible (false);
}
