#include "ComponentGeometry.h"

#include "ui/DisplayWindow.h"
#include "ui/KV_IconComboBox.h"
#include "ui/KV_Slider.h"
#include "ui/KV_buttons.h"
#include "ui/NameAndValueLabel.h"
#include "ui/PaintedText.h"
#include "ui/Style.h"

#include <cxxabi.h>
#include <memory>
#include <set>
#include <typeinfo>

namespace geometry_check
{
namespace
{
juce::String className (const juce::Component& c)
{
    int status = 0;
    std::unique_ptr<char, void (*) (void*)> name (abi::__cxa_demangle (typeid (c).name(), nullptr, nullptr, &status), std::free);
    juce::String s = status == 0 && name != nullptr ? juce::String (name.get()) : juce::String (typeid (c).name());
    if (s.startsWith ("juce::"))
        s = s.substring (6);
    return s.fromLastOccurrenceOf ("::", false, false);
}

juce::String textOf (const juce::Component& c)
{
    if (auto* b = dynamic_cast<const juce::Button*> (&c))
        return b->getButtonText();
    if (auto* l = dynamic_cast<const juce::Label*> (&c))
        return l->getText();
    return {};
}

/** A control the user aims at: two of them must never share pixels. Parts of a control (a
    slider's text box, a combo box's label) are not controls of their own. */
bool isControl (const juce::Component& c)
{
    if (dynamic_cast<const juce::Button*> (&c) != nullptr || dynamic_cast<const juce::Slider*> (&c) != nullptr
        || dynamic_cast<const juce::ComboBox*> (&c) != nullptr || dynamic_cast<const juce::TextEditor*> (&c) != nullptr
        || dynamic_cast<const KV_Slider*> (&c) != nullptr || dynamic_cast<const KV_Button*> (&c) != nullptr
        || dynamic_cast<const KV_IconComboBox*> (&c) != nullptr)
        return true;
    if (auto* l = dynamic_cast<const juce::Label*> (&c))
        return l->getText().isNotEmpty();
    return false;
}

bool isNotice (const juce::Component& c) { return dynamic_cast<const DisplayWindow*> (&c) != nullptr; }

/** True for what hides a control it lies over: anything that takes the clicks aimed at it (a
    window's resize grip too), or that paints itself opaque. Overlays that let clicks through (a
    notice, a spectrum drawn across a row of sliders) are meant to lie over controls. */
bool hidesWhatLiesUnder (const juce::Component& c)
{
    bool self = false, children = false;
    c.getInterceptsMouseClicks (self, children);
    return self || c.isOpaque();
}

/** True for the component a viewport scrolls, which may be larger than what shows it, and for
    the rows a list keeps past its last one (its content clips them). */
bool isScrolledContent (const juce::Component& c)
{
    if (auto* holder = c.getParentComponent())
        if (auto* viewport = dynamic_cast<const juce::Viewport*> (holder->getParentComponent()))
            if (viewport->getViewedComponent() == &c)
                return true;
    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<const juce::ListBox*> (p) != nullptr)
            return true;
    return false;
}

struct Shown
{
    juce::Component* c;
    juce::Rectangle<int> inRoot;    // its bounds in the root's coordinates
    juce::Rectangle<float> visible; // the part its ancestors do not clip, unrounded
};

/** A visible component in the order the window paints it; the ones after it up to `end` are
    its descendants. */
struct Painted
{
    Shown shown;
    size_t end = 0;
    bool control = false; // a control of its own (not a part of one)
};

/** True when two visible areas share more than rounding: under a scale, neighbours' rounded
    edges may share half a pixel. */
bool share (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    const auto common = a.getIntersection (b);
    return common.getWidth() >= 0.5f && common.getHeight() >= 0.5f;
}

class Walker
{
public:
    Walker (juce::Component& r, const Walk& w) : root (r), walk (w) {}

    std::vector<Fault> run()
    {
        visit (root, root.getLocalBounds());
        checkOverlaps();
        checkCovered();
        checkStamp();
        return faults;
    }

private:
    void add (const juce::String& kind, const juce::Component& c, juce::Rectangle<int> rect, const juce::String& detail)
    {
        faults.push_back ({ kind, pathOf (c, &root), rect, detail });
    }

    void visit (juce::Component& c, juce::Rectangle<int> clip)
    {
        const auto inRoot = &c == &root ? c.getLocalBounds() : root.getLocalArea (&c, c.getLocalBounds());
        const auto exact = &c == &root ? c.getLocalBounds().toFloat() : root.getLocalArea (&c, c.getLocalBounds().toFloat());
        const auto visible = inRoot.getIntersection (clip);
        if (&c != &root)
            checkInsideParent (c);
        if (visible.isEmpty())
            return;

        checkText (c);
        checkIcon (c);
        const Shown shown { &c, inRoot, exact.getIntersection (clip.toFloat()) };
        const bool control = isControl (c) && ! insideControl;
        if (control)
            controls.push_back (shown);
        const auto index = painted.size();
        painted.push_back ({ shown, 0, control });

        const bool wasInside = insideControl;
        insideControl = insideControl || isControl (c);
        for (auto* child : c.getChildren())
            if (child->isVisible() && child->getWidth() > 0 && child->getHeight() > 0)
                visit (*child, visible);
        insideControl = wasInside;
        painted[index].end = painted.size();
    }

    void checkInsideParent (juce::Component& c)
    {
        auto* parent = c.getParentComponent();
        if (parent == nullptr || isScrolledContent (c))
            return;
        const auto bounds = c.getBoundsInParent();
        // A transformed child's bounds are rounded out: a pixel of slack.
        const auto area = c.isTransformed() ? parent->getLocalBounds().expanded (1) : parent->getLocalBounds();
        if (area.contains (bounds))
            return;
        add (isNotice (c) ? "notice outside" : "outside parent", c, bounds,
             "parent is " + juce::String (parent->getWidth()) + " x " + juce::String (parent->getHeight()));
    }

    void checkNoticeText (DisplayWindow& notice)
    {
        auto glyphs = notice.layOutText();
        const auto area = notice.getLocalBounds().toFloat().expanded (0.5f);
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            if (! glyphs.getGlyph (i).isWhitespace() && ! area.contains (glyphs.getGlyph (i).getBounds()))
            {
                add ("text cut", notice, notice.getBoundsInParent(), "\"" + notice.text + "\" runs out of its box");
                return;
            }
    }

    void reportCut (juce::Component& c, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                    const juce::String& where = {})
    {
        add ("text cut", c, c.getBoundsInParent(),
             "\"" + text + "\"" + where + " needs " + juce::String (font.getStringWidthFloat (text.trim()), 1) + " px in a "
                 + juce::String (font.getHeight(), 1) + " px font, has " + juce::String (area.getWidth(), 1) + " x "
                 + juce::String (area.getHeight(), 1));
    }

    /** The texts a component draws in its own paint(), each in its area. */
    void checkPaintedTexts (juce::Component& c, const PaintsText& painter)
    {
        const auto bounds = c.getLocalBounds().toFloat().expanded (0.01f);
        for (const auto& t : painter.getPaintedTexts())
        {
            if (t.text.trim().isEmpty())
                continue;
            if (! bounds.contains (t.area))
                add ("text cut", c, c.getBoundsInParent(), "\"" + t.text + "\" drawn in " + t.area.toString() + ", outside it");
            else if (! textFits (t.text, t.font, t.area.withZeroOrigin(), t.maxLines))
                reportCut (c, t.text, t.font, t.area, " painted at " + t.area.getPosition().toString());
        }
    }

    /** A combo box's text: its label's, or, while the label is empty, the text the box paints
        for no selection, in the label's place; both in the font the look-and-feel picks. */
    juce::Font comboTextFont (const juce::Label& label, const juce::String& text)
    {
        return dynamic_cast<StyleSheet*> (&label.getLookAndFeel()) != nullptr ? StyleSheet::comboBoxTextFont (label, text)
                                                                              : label.getFont();
    }

    void checkNothingSelectedText (juce::ComboBox& box)
    {
        const auto text = box.getTextWhenNothingSelected();
        if (text.trim().isEmpty() || box.getSelectedId() != 0 || box.getText().isNotEmpty())
            return;
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getWidth() >= 10)
            {
                const auto font = comboTextFont (*label, text);
                const auto area = StyleSheet::labelTextArea (*label).toFloat();
                if (! textFits (text, font, area, 1))
                    reportCut (box, text, font, area, " (no selection)");
            }
    }

    /** The column titles a table header draws, each in its column, as the look-and-feel draws
        them (another look-and-feel's drawing is not known here). */
    void checkColumnTitles (juce::TableHeaderComponent& header)
    {
        if (dynamic_cast<StyleSheet*> (&header.getLookAndFeel()) == nullptr)
            return;
        for (int i = 0; i < header.getNumColumns (true); ++i)
        {
            const auto column = header.getColumnPosition (i);
            const auto name = header.getColumnName (header.getColumnIdOfIndex (i, true));
            const auto title = StyleSheet::tableHeaderColumnText (name, column.getWidth(), column.getHeight());
            if (title.text.trim().isNotEmpty() && ! textFits (title.text, title.font, title.area, title.maxLines))
                reportCut (header, title.text, title.font, title.area, " in the column at x " + juce::String (column.getX()));
        }
    }

    void checkText (juce::Component& c)
    {
        if (auto* header = dynamic_cast<juce::TableHeaderComponent*> (&c))
            checkColumnTitles (*header);
        if (auto* notice = dynamic_cast<DisplayWindow*> (&c))
        {
            checkNoticeText (*notice);
            return;
        }
        if (auto* painter = dynamic_cast<const PaintsText*> (&c))
            checkPaintedTexts (c, *painter);
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            checkNothingSelectedText (*box);
        const auto text = textOf (c);
        if (text.trim().isEmpty())
            return;
        const int w = c.getWidth(), h = c.getHeight();
        auto& lf = c.getLookAndFeel();

        juce::Font font;
        juce::Rectangle<float> area;
        int lines = 1;
        auto* nv = dynamic_cast<NameAndValueLabel*> (&c);
        if (nv != nullptr && (float) h >= 1.5f * (float) w && ! (nv->slider != nullptr && nv->slider->knobOnly))
        {
            // A slider's tall label writes upwards along its height, in a font as tall as it is wide.
            font = juce::Font ((float) juce::jmin (15, w));
            area = { 0.0f, 0.0f, (float) (h - 3), (float) juce::jmin (15, w) };
        }
        else if (auto* label = dynamic_cast<juce::Label*> (&c))
        {
            if (w < 10 || label->isBeingEdited())
                return;
            font = dynamic_cast<juce::ComboBox*> (label->getParentComponent()) != nullptr ? comboTextFont (*label, text)
                                                                                          : label->getFont();
            area = { 3.0f, 3.0f, (float) (w - 6), (float) (h - 6) };
            lines = juce::jmax (1, h - 6);
        }
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
        {
            juce::ignoreUnused (toggle);
            font = juce::Font (juce::jmin (12.0f, 0.75f * (float) h));
            area = c.getLocalBounds().toFloat();
            lines = 10;
        }
        else if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        {
            if (w < 12 || h < 12)
                return; // the look-and-feel draws no text on so small a button
            font = lf.getTextButtonFont (*button, h);
            area = { 4.0f, 4.0f, (float) (w - 8), (float) (h - 8) };
            lines = 2;
        }
        else
            return;

        if (! textFits (text, font, area, lines))
            reportCut (c, text, font, area);
    }

    void checkIcon (juce::Component& c)
    {
        auto* button = dynamic_cast<juce::DrawableButton*> (&c);
        if (button == nullptr)
            return;
        auto* image = button->getCurrentImage();
        if (image == nullptr)
        {
            add ("icon invisible", c, c.getBoundsInParent(), "no image");
            return;
        }
        // What the image adds to the button's own background.
        auto render = [&] {
            juce::Image out (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) c.getWidth() * walk.scale)),
                             juce::jmax (1, juce::roundToInt ((float) c.getHeight() * walk.scale)), true);
            juce::Graphics g (out);
            g.addTransform (juce::AffineTransform::scale (walk.scale));
            c.paintEntireComponent (g, true);
            return out;
        };
        const auto with = render();
        const bool wasVisible = image->isVisible();
        image->setVisible (false);
        const auto without = render();
        image->setVisible (wasVisible);

        int changed = 0;
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
            {
                const auto a = with.getPixelAt (x, y), b = without.getPixelAt (x, y);
                if (std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue())
                        + std::abs (a.getAlpha() - b.getAlpha())
                    > 24)
                    ++changed;
            }
        if (changed == 0)
            add ("icon invisible", c, c.getBoundsInParent(), "its image draws no visible pixel");
    }

    static bool isAncestor (const juce::Component* a, const juce::Component* b)
    {
        return a->isParentOf (b) || b->isParentOf (a);
    }

    void checkOverlaps()
    {
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
            {
                const auto& a = controls[i];
                const auto& b = controls[j];
                if (isAncestor (a.c, b.c))
                    continue;
                if (! share (a.visible, b.visible))
                    continue;
                add ("overlap", *a.c, a.inRoot,
                     "overlaps " + pathOf (*b.c, &root) + " " + b.inRoot.toString() + " by "
                         + a.visible.getIntersection (b.visible).getSmallestIntegerContainer().toString());
            }
    }

    /** A control that something painted after it covers, even by a few pixels: a graph, a
        picture or a panel over it hides part of it and takes the clicks aimed there. Two
        controls on each other are an overlap; a control's own parts are the control. */
    void checkCovered()
    {
        for (size_t i = 0; i < painted.size(); ++i)
        {
            if (! painted[i].control)
                continue;
            const auto& under = painted[i].shown;
            for (size_t j = painted[i].end; j < painted.size();)
            {
                const auto& over = painted[j];
                if (! share (under.visible, over.shown.visible))
                {
                    j = over.end; // what lies inside it is clipped to it
                    continue;
                }
                if (over.control)
                {
                    j = over.end; // two controls: an overlap
                    continue;
                }
                if (! hidesWhatLiesUnder (*over.shown.c))
                {
                    ++j; // what it holds may
                    continue;
                }
                add ("covered", *under.c, under.inRoot,
                     "under " + pathOf (*over.shown.c, &root) + " " + over.shown.inRoot.toString() + " by "
                         + under.visible.getIntersection (over.shown.visible).getSmallestIntegerContainer().toString());
                j = over.end;
            }
        }
    }

    /** The stamp keeps a pixel clear of every control. */
    void checkStamp()
    {
        if (walk.stamp.isEmpty())
            return;
        const auto stamp = walk.stamp.getSmallestIntegerContainer();
        if (! root.getLocalBounds().toFloat().expanded (0.01f).contains (walk.stamp))
            faults.push_back ({ "stamp covers", "version stamp", stamp, "outside the window" });
        const auto withMargin = walk.stamp.expanded (1.0f);
        for (const auto& shown : controls)
            if (share (shown.visible, withMargin))
                faults.push_back ({ "stamp covers", pathOf (*shown.c, &root), shown.inRoot,
                                    "within a pixel of the version stamp " + stamp.toString() });
    }

    juce::Component& root;
    const Walk& walk;
    std::vector<Fault> faults;
    std::vector<Shown> controls;
    std::vector<Painted> painted;
    bool insideControl = false;
};
} // namespace

juce::String pathOf (const juce::Component& c, const juce::Component* root)
{
    juce::StringArray parts;
    for (auto* p = &c; p != nullptr && p != root; p = p->getParentComponent())
    {
        auto part = className (*p);
        const auto name = p->getName();
        const auto text = textOf (*p);
        if (name.isNotEmpty())
            part << " '" << name << "'";
        else if (text.isNotEmpty())
            part << " \"" << text << "\"";
        parts.insert (0, part);
    }
    return parts.joinIntoString (" > ");
}

bool textFits (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, int maxLines)
{
    constexpr float slack = 0.5f;
    const auto trimmed = text.trim();
    // A line is drawn centred on the area; what it inks (about four fifths of the font's
    // height) must stay inside the component around the area.
    if (0.8f * font.getHeight() > area.getHeight() + 2.0f * area.getY() + slack)
        return false;
    if (! trimmed.containsAnyOf ("\r\n") && font.getStringWidthFloat (trimmed) <= area.getWidth() + slack)
        return true;
    if (maxLines < 2)
        return false;

    // Wrapped at the area's width: every word fits its line, and the lines fit the height.
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, trimmed, 0.0f, 0.0f, area.getWidth(), juce::Justification::left);
    std::set<int> baselines;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        if (! glyph.isWhitespace() && glyph.getRight() > area.getWidth() + slack)
            return false;
        baselines.insert (juce::roundToInt (glyph.getBaselineY()));
    }
    const int lines = (int) baselines.size();
    return lines <= maxLines && ((float) lines - 0.2f) * font.getHeight() <= area.getHeight() + slack;
}

std::vector<Fault> findFaults (juce::Component& root, const Walk& walk)
{
    return Walker (root, walk).run();
}

juce::String describe (const std::vector<Fault>& faults, const juce::String& window, float scale)
{
    juce::String out;
    for (const auto& f : faults)
        out << window << " @" << juce::String (scale, 2) << "x | " << f.kind << " | " << f.path << " | " << f.rect.toString()
            << " | " << f.detail << "\n";
    return out;
}
} // namespace geometry_check
