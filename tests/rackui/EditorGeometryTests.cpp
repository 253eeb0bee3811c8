// Every editor frame and every floating panel, walked at the default scale and at the frame's
// smallest and largest: nothing outside its parent, no control on another or under what is
// painted over it, no text cut or squeezed, no invisible icon, no notice outside its panel,
// no control within a pixel of the version stamp; and the parts of an editor that open behind
// a button, and the colour editor the menu puts over a frame. A failure lists each fault with
// the window, the scale, the component's path and its rectangle; the pictures go to the test
// output's "geometry" folder.
#include "ComponentGeometry.h"
#include "RackUiFixtures.h"

#include "effects/EffectFactory.h"
#include "effects/space/VaveVidodUI.h"
#include "shell/NativePlugins.h"
#include "ui/AutomationList.h"
#include "presets/PresetBrowserLayout.h"
#include "presets/PresetSavePanel.h"
#include "support/MessageLoop.h"
#include "ui/AP_Editor.h"
#include "ui/AccountSupport.h"
#include "ui/AccountUI.h"
#include "ui/AudioSettingsLayout.h"
#include "ui/AutoUpdaterUI.h"
#include "ui/AutomationControl.h"
#include "ui/ColorShifter.h"
#include "ui/DisplayWindow.h"
#include "ui/MainMenu.h"
#include "ui/NameAndValueLabel.h"
#include "ui/ParameterEditor.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <functional>
#include <set>

namespace
{
using geometry_check::Fault;

juce::File picture (const juce::String& name)
{
    return testing_support::testOutputFolder ("geometry").getChildFile (name + ".png");
}

void writePicture (const juce::Image& image, const juce::String& name)
{
    auto file = picture (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::String fileName (juce::String s) { return s.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"); }

/** The three scales of an editor frame: the design size, and the smallest and largest the
    frame lets the user drag it to. */
std::vector<float> frameScales (int designWidth)
{
    return { 1.0f, (float) ((2 * designWidth) / 3) / (float) designWidth, 2.0f };
}

/** Shows a frame at a scale and walks it; the faults inside `native` (the effect's own editor)
    and those of the frame (its bar and stamp) are told apart. */
struct FrameWalk
{
    std::vector<Fault> frame, native;
};

/** Puts every slider label under c back to its name at once (a label shows the value for
    its first second): the walk checks both texts. */
void showNames (juce::Component& c)
{
    if (auto* label = dynamic_cast<NameAndValueLabel*> (&c); label != nullptr && label->isTimerRunning())
        label->timerCallback();
    for (auto* child : c.getChildren())
        showNames (*child);
}

FrameWalk walkFrame (AP_Editor& editor, float scale, const juce::String& name)
{
    const int designWidth = editor.getLayout().getWidth();
    editor.setSize (juce::roundToInt ((float) designWidth * scale), editor.getHeight());
    editor.resized();
    writePicture (ui_test::render (editor), "frame-" + fileName (name) + "-" + juce::String (scale, 2));

    geometry_check::Walk walk;
    walk.stamp = editor.getLocalArea (&editor.getLayout(), editor.getLayout().getVersionStampArea().toFloat());
    EXPECT_EQ (editor.getVersionStampBounds(), walk.stamp.getSmallestIntegerContainer()) << "where the frame draws it";
    walk.scale = scale;
    FrameWalk result;
    const auto nativePath = editor.getLayout().getNativeComponent() != nullptr
                                ? geometry_check::pathOf (*editor.getLayout().getNativeComponent(), &editor)
                                : juce::String ("-");
    auto sort = [&] (const std::vector<Fault>& faults) {
        for (auto& f : faults)
        {
            const bool inNative = f.kind != "stamp covers" && (f.path == nativePath || f.path.startsWith (nativePath + " > "));
            (inNative ? result.native : result.frame).push_back (f);
        }
    };
    sort (geometry_check::findFaults (editor, walk)); // the values the labels open with
    showNames (editor);
    sort (geometry_check::findFaults (editor, walk)); // and the names they come back to
    return result;
}

//==============================================================================
// Every internal effect in the common frame.

std::vector<juce::String> allEffectClasses()
{
    std::vector<juce::String> names;
    for (auto& k : EffectFactory::kinds())
        if (k.create != nullptr)
            names.push_back (k.className);
    return names;
}

class EffectFrame : public ui_test::StyleTest
{
protected:
    void open (const juce::String& className)
    {
        // Made as the rack makes it: the factory registers the parameters an editor binds to.
        for (auto& k : EffectFactory::kinds())
            if (className == k.className && k.create != nullptr)
                effect.reset (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (k.type)));
        ASSERT_NE (effect, nullptr) << className;
        effect->setPlayHead (&shared->playHead);
        effect->prepareToPlay (48000.0, 512);
        editor.reset (dynamic_cast<AP_Editor*> (effect->createEditor()));
        ASSERT_NE (editor, nullptr) << className;
    }

    void TearDown() override
    {
        editor.reset();
        effect.reset();
    }

    /** Walks the open frame at every scale, expecting no fault on one side of it. */
    void walkEveryScale (std::vector<Fault> FrameWalk::*side)
    {
        ASSERT_NE (editor, nullptr);
        const auto name = effect->getName();
        for (float scale : frameScales (editor->getLayout().getWidth()))
        {
            const auto faults = walkFrame (*editor, scale, name).*side;
            EXPECT_TRUE (faults.empty()) << geometry_check::describe (faults, name, scale);
        }
    }

    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<InternalPlugin> effect;
    std::unique_ptr<AP_Editor> editor;
};

class EffectFrameGeometry : public EffectFrame,
                            public ::testing::WithParamInterface<juce::String>
{
};

class EffectEditorGeometry : public EffectFrameGeometry
{
};

std::string caseName (const ::testing::TestParamInfo<juce::String>& info) { return fileName (info.param).toStdString(); }

TEST_P (EffectFrameGeometry, BarAndStampFitAtEveryScale)
{
    open (GetParam());
    walkEveryScale (&FrameWalk::frame);
}

TEST_P (EffectEditorGeometry, OwnControlsFitAtEveryScale)
{
    open (GetParam());
    walkEveryScale (&FrameWalk::native);
}

INSTANTIATE_TEST_SUITE_P (AllEffects, EffectFrameGeometry, ::testing::ValuesIn (allEffectClasses()), caseName);
INSTANTIATE_TEST_SUITE_P (AllEffects, EffectEditorGeometry, ::testing::ValuesIn (allEffectClasses()), caseName);

//==============================================================================
// The parts of an editor that open behind a button, and what the frame's menu puts over it.

struct ViewCase
{
    const char* name;
    const char* className;
    /** Opens the view on the frame's layout and its editor component. */
    std::function<void (AP_Layout&, juce::Component&)> show;
};

void PrintTo (const ViewCase& c, std::ostream* os) { *os << c.name; }

class EditorViewGeometry : public EffectFrame,
                           public ::testing::WithParamInterface<ViewCase>
{
};

const ViewCase viewCases[] = {
    { "ImpulseReverbControlsAndBrowser", "VaveVidodProcessor",
      [] (AP_Layout&, juce::Component& native) {
          auto& ui = dynamic_cast<VaveVidodUI&> (native);
          ui.controlsToggle.setToggleState (true, juce::sendNotificationSync);
          ui.browserToggle.setToggleState (true, juce::sendNotificationSync);
      } },
    // As the main menu's "Change Colors" opens it, over the editor.
    { "ColourEditorOverTheCompressor", "CompressorProcessor",
      [] (AP_Layout& layout, juce::Component&) { MainMenu::openColourEditor (layout); } },
};

TEST_P (EditorViewGeometry, FitsAtEveryScale)
{
    open (GetParam().className);
    ASSERT_NE (editor->getLayout().getNativeComponent(), nullptr);
    GetParam().show (editor->getLayout(), *editor->getLayout().getNativeComponent());
    for (float scale : frameScales (editor->getLayout().getWidth()))
    {
        const auto walk = walkFrame (*editor, scale, GetParam().name);
        auto faults = walk.frame;
        faults.insert (faults.end(), walk.native.begin(), walk.native.end());
        EXPECT_TRUE (faults.empty()) << geometry_check::describe (faults, GetParam().name, scale);
    }
    // The colour editor closes itself once the focus has gone; here it goes with the frame.
    for (auto* child : editor->getLayout().getChildren())
        if (auto* shifter = dynamic_cast<ColorShifter*> (child))
        {
            delete shifter;
            break;
        }
}

INSTANTIATE_TEST_SUITE_P (Views, EditorViewGeometry, ::testing::ValuesIn (viewCases),
                          [] (const ::testing::TestParamInfo<ViewCase>& info) { return std::string (info.param.name); });

//==============================================================================
// The rack's main editor with four effects in its slots.

class RackEditorGeometry : public rackui_test::RackUiTest
{
};

TEST_F (RackEditorGeometry, MainEditorWithFourEffectsFitsAtEveryScale)
{
    // Loaded as the slot's chooser loads them: the request, then the slot's own refresh, which
    // links the slot's knobs to the effect's parameters.
    auto& host = rack->chain();
    const juce::StringArray loaded { "Compressor", "Delay", "Chorus", "Graphic Equalizer" };
    while (host.getNumSlots() < loaded.size())
        host.addEffect();
    for (int s = 0; s < loaded.size(); ++s)
    {
        juce::PluginDescription wanted;
        for (auto& e : NativePlugins::entries())
            if (loaded[s] == e.name)
                wanted = NativePlugins::describe (e);
        ASSERT_TRUE (wanted.name.isNotEmpty()) << loaded[s];
        auto* slot = host.getSlot (s);
        slot->loadPlugin (wanted, true);
        ASSERT_TRUE (testing_support::waitFor ([&] {
            auto* effect = dynamic_cast<InternalPlugin*> (slot->effect->getPlugin());
            auto* knob = slot->getMidiParam (0);
            if (effect == nullptr || knob == nullptr || effect->getName() != wanted.name)
                return false;
            for (int i = 0; i < effect->getNumParams(); ++i)
                if (auto* p = effect->getControlParameter (i); p != nullptr && p->getValueObject() == knob->getValueObject())
                    return true;
            return false;
        }, 20000)) << loaded[s];
    }

    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (rack->createEditor()));
    ASSERT_NE (editor, nullptr);
    auto* ui = dynamic_cast<BrimvaleUI*> (editor->getLayout().getNativeComponent());
    ASSERT_NE (ui, nullptr);
    rack->sendChangeMessage();
    ASSERT_TRUE (testing_support::waitFor ([&] { return ui->visibleSlots == loaded.size(); }));

    // Each of the three tabs: the control points, the four slots' panels, the mix controls.
    const std::pair<const char*, std::function<void()>> tabs[] = {
        { "Points", [ui] { ui->showPoints(); } }, { "Effects", [ui] { ui->showEffects(); } }, { "Mix", [ui] { ui->showMix(); } }
    };
    for (const auto& [tab, show] : tabs)
    {
        show();
        const auto name = juce::String ("rack-") + tab;
        for (float scale : frameScales (editor->getLayout().getWidth()))
        {
            const auto walk = walkFrame (*editor, scale, name);
            auto faults = walk.frame;
            faults.insert (faults.end(), walk.native.begin(), walk.native.end());
            EXPECT_TRUE (faults.empty()) << geometry_check::describe (faults, name, scale);
        }
    }
    editor.reset();
    rackui_test::pump();
}

//==============================================================================
// The floating panels, each in its frame with its title bar.

struct PanelCase
{
    const char* name;
    /** Builds the panel's content and the state it is shown in; it may set the fixture's
        `ready`, which the walk waits for. */
    std::function<juce::Component*(class PanelGeometry&)> make;
    /** False for a panel shown without the floating frame (the colour theme editor, which
        the main menu puts straight into the editor at 150 x 150). */
    bool framed = true;
};

void PrintTo (const PanelCase& c, std::ostream* os) { *os << c.name; }

class PanelGeometry : public account_test::AccountWindowTest,
                      public ::testing::WithParamInterface<PanelCase>
{
public:
    using AccountWindowTest::server;
    using AccountWindowTest::shared;

    PanelGeometry()
    {
        effect.reset (dynamic_cast<InternalPlugin*> (InternalPlugin::CreatePluginInstance (37)));
        server.answer ("/marketing/get_news/", rest_testing::Reply::json ("[]"));
    }
    ~PanelGeometry() override
    {
        window.reset();
        closeNoticesNow();
    }

    /** Notices live on the desktop once shown; none may outlive the test. */
    static void closeNoticesNow()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* notice = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
                delete notice;
    }

    std::unique_ptr<InternalPlugin> effect;
    std::unique_ptr<juce::Component> window;
    std::function<bool()> ready;
};

juce::String updatesList (const juce::String& address)
{
    auto row = [&] (const juce::String& name, const juce::String& version) {
        return "{\"product\": \"" + name + "\", \"version\": \"" + version + "\", \"download\": \"" + address + "/dl/x\"}";
    };
    return "[" + row ("Brimvale", "8.28") + "," + row ("OtherFX", "1.0.3") + "," + row ("Kestrivane Harmonic Exciter", "2.1")
         + "," + row ("Kestrivane Harmonic Exciter Deluxe", "1.0.10") + "]";
}

const PanelCase panelCases[] = {
    { "AccountLoggedOut", [] (PanelGeometry&) -> juce::Component* { return new AccountUI(); } },
    { "AccountSignUpRefused",
      [] (PanelGeometry& t) -> juce::Component* {
          auto* account = new AccountUI();
          auto& form = account->loginLayout;
          form.buttonClicked (&form.signUpTab);
          form.emailLabel.setText ("ann@example.com", juce::sendNotificationSync);
          form.userNameLabel.setText ("ann.k", juce::sendNotificationSync);
          form.buttonClicked (&form.submitButton); // refused at once, with a notice in the form
          t.ready = [&form] {
              for (auto* child : form.getChildren())
                  if (dynamic_cast<DisplayWindow*> (child) != nullptr)
                      return true;
              return false;
          };
          return account;
      } },
    { "Updates",
      [] (PanelGeometry& t) -> juce::Component* {
          t.shared->userData.getOrCreateChildWithName ("OtherFX", nullptr).setProperty ("version", "1.0.1", nullptr);
          t.server.answer ("/updates/get_all_current_versions/", rest_testing::Reply::json (updatesList (t.server.address())));
          auto* panel = new AutoUpdaterUI();
          t.ready = [panel] {
              if (panel->versions.getNumChildren() < 4)
                  return false;
              panel->updateRows();
              return panel->actionButtons.size() == 4;
          };
          return panel;
      } },
    { "ThemeEditor",
      [] (PanelGeometry&) -> juce::Component* {
          auto* shifter = new ColorShifter();
          shifter->setSize (150, 150);
          return shifter;
      },
      false },
    { "Parameter", [] (PanelGeometry& t) -> juce::Component* { return new ParameterEditor (t.effect->getControlParameter (0)); } },
    { "AutomationEmpty",
      [] (PanelGeometry& t) -> juce::Component* { return new AutomationControl (EditorPlugin::forPlugin (*t.effect)); } },
    { "AutomationRowChosen",
      [] (PanelGeometry& t) -> juce::Component* {
          AutomationList::ensureAutomator (*t.effect->getControlParameter (2))->setAutomating (true);
          return new AutomationControl (EditorPlugin::forPlugin (*t.effect));
      } },
    { "AudioAndMidi",
      [] (PanelGeometry& t) -> juce::Component* { return new AudioSettingsLayout (t.shared->getOrCreateDeviceManager()); } },
    { "SavePreset", [] (PanelGeometry& t) -> juce::Component* { return new PresetSavePanel (t.effect.get()); } },
    { "PresetBrowser", [] (PanelGeometry& t) -> juce::Component* { return new PresetBrowserLayout (t.effect.get()); } },
};

TEST_P (PanelGeometry, FitsInItsFrameAtEveryScale)
{
    ASSERT_NE (effect, nullptr);
    const auto& c = GetParam();
    auto* content = c.make (*this);
    if (c.framed)
        window = std::make_unique<SettingsWindow> (c.name, content);
    else
        window.reset (content);
    if (ready)
        ASSERT_TRUE (testing_support::waitFor (ready)) << c.name << " never reached the state it is walked in";

    for (float scale : frameScales (window->getWidth()))
    {
        writePicture (ui_test::render (*window, scale), juce::String ("panel-") + c.name + "-" + juce::String (scale, 2));
        geometry_check::Walk walk;
        walk.scale = scale;
        const auto faults = geometry_check::findFaults (*window, walk);
        EXPECT_TRUE (faults.empty()) << geometry_check::describe (faults, c.name, scale);
    }
}

INSTANTIATE_TEST_SUITE_P (Panels, PanelGeometry, ::testing::ValuesIn (panelCases),
                          [] (const ::testing::TestParamInfo<PanelCase>& info) { return std::string (info.param.name); });
} // namespace
