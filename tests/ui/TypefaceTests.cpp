/*
 * Checks how a font request becomes a typeface: the style name decides between upright and italic,
 * and the StyleSheet then returns one of two embedded semi-bold faces, or a system face when those
 * are absent. All StyleSheets share one holder of faces, so a test that alters it must put it
 * back. The last test covers which StyleSheet is the default look-and-feel and who deletes it.
 */
#include "UiTestSupport.h"

using ui_test::StyleTest;

TEST (StyleSheetTypefaces, ItalicIsChosenByWholeWordOfTheStyle)
{
    // Case does not matter and a hyphen separates words, so "Light-Oblique" counts. "Italics" and
    // "BoldItalic" do not, because neither contains the exact word on its own.
    const std::pair<const char*, bool> cases[] = {
        { "Italic", true },
        { "italic", true },
        { "Bold Italic", true },
        { "Oblique", true },
        { "Light-Oblique", true },
        { "Regular", false },
        { "Bold", false },
        { "Italics", false },
        { "BoldItalic", false },
        { "", false },
    };
    for (auto [style, italic] : cases)
        EXPECT_EQ (StyleSheet::isItalicStyle (style), italic) << style;
}

TEST_F (StyleTest, FontsResolveToTheEmbeddedFacesByStyle)
{
    auto& faces = *style->typefaces;
#if BRIMVALE_HAS_RESOURCES
    // These stop the test when a face is missing, because the lines below dereference both.
    ASSERT_NE (faces.semiBold, nullptr);
    ASSERT_NE (faces.semiBoldItalic, nullptr);
    EXPECT_TRUE (faces.semiBold->getName().startsWith ("Poppins"));
    EXPECT_TRUE (faces.semiBoldItalic->getName().startsWith ("Poppins"));
    EXPECT_TRUE (faces.semiBoldItalic->getStyle().containsIgnoreCase ("italic"));
    EXPECT_FALSE (faces.semiBold->getStyle().containsIgnoreCase ("italic"));
#endif

    struct Case
    {
        juce::Font font;
        bool italic;
    };
    const Case cases[] = {
        { juce::Font (14.0f), false },
        { juce::Font (14.0f, juce::Font::bold), false },
        { juce::Font (10.0f, juce::Font::italic), true },
        { juce::Font (30.0f, juce::Font::bold | juce::Font::italic), true },
        { juce::Font ("Some Other Family", 12.0f, juce::Font::plain), false },
        { juce::Font ("Some Other Family", "Oblique", 12.0f), true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.font.toString());
        auto face = style->getTypefaceForFont (c.font);
        ASSERT_NE (face, nullptr);
        // Compares the objects themselves: plain and bold both give the one semi-bold face,
        // whatever the family asked for. Without embedded faces only the null check above applies.
        if (faces.semiBold != nullptr && faces.semiBoldItalic != nullptr)
            EXPECT_EQ (face.get(), (c.italic ? faces.semiBoldItalic : faces.semiBold).get());
    }
}

TEST_F (StyleTest, LookAndFeelsShareOneTypefaceHolder)
{
    StyleSheet second;
    EXPECT_EQ (second.typefaces->semiBold.get(), style->typefaces->semiBold.get());
    EXPECT_EQ (second.typefaces->semiBoldItalic.get(), style->typefaces->semiBoldItalic.get());
    // Compares the addresses of the held objects, which shows one holder and not two with equal
    // contents.
    EXPECT_EQ (&*second.typefaces, &*style->typefaces);
}

TEST_F (StyleTest, MissingEmbeddedFaceFallsBackToASystemFace)
{
    // Simulate a build without the font data: the holder's faces are null.
    auto& faces = *style->typefaces;
    // These references keep the faces alive while the holder's own are null.
    auto keptRegular = faces.semiBold, keptItalic = faces.semiBoldItalic;
    faces.semiBold = nullptr;
    faces.semiBoldItalic = nullptr;
    style->setDefaultSansSerifTypeface (nullptr); // a build without data never sets it

    auto face = style->getTypefaceForFont (juce::Font (14.0f));
    auto italic = style->getTypefaceForFont (juce::Font (14.0f, juce::Font::italic));
    faces.semiBold = keptRegular;
    faces.semiBoldItalic = keptItalic;
    style->setDefaultSansSerifTypeface (keptRegular);

    // Checked only after the faces are restored: a failed ASSERT returns at once and would leave
    // the shared holder empty for later tests.
    ASSERT_NE (face, nullptr);
    ASSERT_NE (italic, nullptr);
    EXPECT_FALSE (face->getName().startsWith ("Poppins"));
}

TEST_F (StyleTest, InstallationReplacesOrKeepsTheDefault)
{
    // installIfMissing keeps an installed StyleSheet; installAsDefault always puts a new one in.
    EXPECT_EQ (StyleSheet::getDefault(), style.sheet.get());
    EXPECT_EQ (&StyleSheet::installIfMissing(), style.sheet.get());

    auto& replaced = StyleSheet::installAsDefault();
    // The fixture still owns its own sheet, so replacing the default does not delete it.
    EXPECT_NE (&replaced, style.sheet.get());
    EXPECT_EQ (StyleSheet::getDefault(), &replaced);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    EXPECT_EQ (StyleSheet::getDefault(), nullptr);
    // With the default cleared there is nothing to keep, so this call has to create a sheet.
    auto& installed = StyleSheet::installIfMissing();
    EXPECT_EQ (StyleSheet::getDefault(), &installed);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The caller owns both sheets. The default was cleared first so that it does not point at a
    // deleted object.
    delete &replaced;
    delete &installed;
}
