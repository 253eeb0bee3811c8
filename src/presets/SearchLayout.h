#pragma once

#include "presets/SearchCols.h"
#include "services/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

#include <JuceHeader.h>
#include <functional>
#include <memory>

class InternalPlugin;
class LibraryManager;

/** The preset browser's search page for one effect: a search box, the effect's packs and one
    result table with the presets on this machine (searched on a thread of the page's own)
    followed by the market's results, page by page, with their prices and owned marks.

    Market searches go through the process-wide library's adaptor. The page can be embedded in
    any component; it keeps a weak reference to the effect. Its local search thread is stopped
    and joined before any part of the page goes. Message thread. */
class SearchLayout : public ColorShiftingComponent,
                     public juce::Label::Listener,
                     public juce::ChangeListener
{
public:
    explicit SearchLayout (InternalPlugin* plugin);
    ~SearchLayout() override;

    /** A search text other than "search" (ignoring case) becomes the search, from its first
        page and outside any pack; "search" clears a search that was set. */
    void labelTextChanged (juce::Label*) override;
    /** Clears the results, searches the local presets and sends the market search. */
    void refreshSearch (bool = false);
    /** Replies of the library's adaptor (results, pages, preset records) and the library's own
        change messages (its pack lists). */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Asks the market for the record of a preset that became the user's (and for its clip). */
    void setOwned (juce::ValueTree row, int id);

    /** The rows shown: local ones first ("local" set), then the market's ("market" set). */
    juce::ValueTree getResults() const { return results; }
    /** True while the local search runs. */
    bool isSearchingLocally() const;
    /** The text searched for (empty: everything). */
    juce::String getSearchText() const;

    /** Called with the row the user chose. */
    std::function<void (juce::ValueTree)> onRowSelected;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The search of the presets on this machine: re-reads the effect's presets into the
        library, then keeps those whose name, pack, author or comments contain the text. */
    class LocalSearch : public juce::Thread
    {
    public:
        LocalSearch (LibraryManager& library, juce::String effectName, juce::String text,
                     juce::Component::SafePointer<SearchLayout> page, int generation);
        ~LocalSearch() override;
        void run() override;

        /** The rows of section that match text (all of them for an empty text). */
        static juce::ValueTree matching (const juce::ValueTree& section, const juce::String& text);

    private:
        LibraryManager& library;
        const juce::String effectName, text;
        juce::Component::SafePointer<SearchLayout> page;
        const int generation;
    };

    juce::Label searchBox;
    SearchCols cols;

private:
    void takeLocalResults (juce::ValueTree rows, int generation);
    void takeMarketResults (const juce::ValueTree& reply, bool firstPage);
    void stopLocalSearch();
    bool isOurReply (const juce::URL& url) const;

    juce::WeakReference<InternalPlugin> plugin;
    juce::String effectName;
    juce::SharedResourcePointer<MySharedData> sharedData;
    LibraryManager* library = nullptr;
    juce::ValueTree results { "Results" };
    int generation = 0;
    // Declared last: stopped in the destructor before anything above goes.
    std::unique_ptr<LocalSearch> localSearch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
