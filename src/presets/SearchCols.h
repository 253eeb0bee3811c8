#pragma once

#include "presets/ValueTreeTable.h"

#include <JuceHeader.h>
#include <functional>

class API_Adaptor;

/** The two columns of the browser's search page: the product's preset packs on the left and
    the result table on the right. A pack opens its contents in the table and can be bought
    whole. Message thread. */
class SearchCols : public juce::Component
{
public:
    /** The list of packs. */
    class PackColumn : public juce::Component
    {
    public:
        /** One pack: its name opens it, its buy button buys it while it is not the user's. */
        class PackItem : public juce::Component,
                         public juce::FileDragAndDropTarget
        {
        public:
            PackItem (PackColumn& owner, juce::ValueTree pack);

            /** Shows the pack's contents: a clip pack (one with a "producer") through the clip
                market, a preset pack through the preset market. */
            void viewPackItems();
            /** Buys the whole pack; marks it owned when the purchase went through. */
            bool purchase();

            /** An administrator sets the pack's picture by dropping one ".png" or ".jpeg" file. */
            bool isInterestedInFileDrag (const juce::StringArray& files) override;
            void filesDropped (const juce::StringArray& files, int x, int y) override;

            void resized() override;
            void paint (juce::Graphics&) override;

            juce::ValueTree pack;
            juce::TextButton openButton, buyButton;

        private:
            PackColumn& column;
        };

        explicit PackColumn (SearchCols& owner);

        /** Rebuilds the items from the "pack" children of packs. */
        void setPacks (const juce::ValueTree& packs);
        void resized() override;

        juce::OwnedArray<PackItem> items;
        SearchCols& cols;
    };

    SearchCols();

    void resized() override;

    /** The client packs are opened and bought through; null does nothing. */
    API_Adaptor* adaptor = nullptr;
    /** Whether the user is an administrator (unset: nobody is). */
    std::function<bool()> isAdministrator;
    /** Called before a pack's contents are asked for (the page clears its results). */
    std::function<void (juce::ValueTree pack)> onPackOpened;

    PackColumn packs { *this };
    juce::Viewport packView;
    ValueTreeTable table;

    static constexpr int packColumnWidth = 150;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
