/*
 * Fills one result tree from two sources that answer at different times: a background thread that
 * searches the presets on this machine, and the replies of a shared market adaptor. refreshSearch
 * empties the tree and starts both; the thread posts its rows to takeLocalResults on the message
 * thread, while market replies come in through changeListenerCallback and takeMarketResults. The
 * generation counter ties a local result to the search that started it, so late rows are dropped.
 * The table holds the same tree, and a change of its rows is shown by calling
 * cols.table.refresh().
 */
#include "presets/SearchLayout.h"

#include "framework/InternalPlugin.h"
#include "presets/LibraryManager.h"
#include "presets/PresetFile.h"
#include "ui/Style.h"

namespace
{
constexpr const char* placeholderText = "search";

// Looks the name up in JUCE's parallel lists of parameter names and values. A parameter the
// address lacks gives an empty string, which the callers read as "no product" or, through
// getIntValue, as page 0.
juce::String parameterOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

// Walks from the last child to the first, because a removal moves the later children down: going
// upwards, removing row 1 would put row 2 in its place and skip it. Rows without the key stay.
void removeRowsWith (juce::ValueTree& rows, const juce::Identifier& key)
{
    for (int i = rows.getNumChildren(); --i >= 0;)
        if ((bool) rows.getChild (i).getProperty (key, false))
            rows.removeChild (i, nullptr);
}
} // namespace

//==============================================================================
SearchLayout::LocalSearch::LocalSearch (LibraryManager& lib, juce::String effect, juce::String searchText,
                                        juce::Component::SafePointer<SearchLayout> p, int g)
    : juce::Thread ("Local Preset Search"), library (lib), effectName (effect), text (searchText), page (p), generation (g)
{
}

// run() uses this object's members, so the object may not go while the thread is active. Each wait
// lasts at most 1000 ms and is repeated until the thread has ended, so the caller blocks until
// run() notices the request.
SearchLayout::LocalSearch::~LocalSearch()
{
    signalThreadShouldExit();
    while (! waitForThreadToExit (1000)) {}
}

// A preset is kept as soon as one of the listed properties contains the trimmed text, ignoring
// case: " bass " finds a preset whose author is "Bassline".
juce::ValueTree SearchLayout::LocalSearch::matching (const juce::ValueTree& section, const juce::String& text)
{
    juce::ValueTree rows ("Results");
    const auto wanted = text.trim();
    for (const auto& preset : section)
    {
        bool keep = wanted.isEmpty();
        for (auto key : { "name", "pack", "pack_name", "user_name", "author", "comments", "description" })
            keep = keep || preset.getProperty (key).toString().containsIgnoreCase (wanted);
        // A copy is added because a ValueTree node can have only one parent; the original stays in
        // its section.
        if (keep)
            rows.appendChild (preset.createCopy(), nullptr);
    }
    return rows;
}

// The stop request is tested after each slow step, so that an abandoned search ends early and does
// not hold up the destructor that waits for it.
void SearchLayout::LocalSearch::run()
{
    library.refreshPresets (effectName, [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return;

    auto rows = matching (library.getPresets (effectName), text);
    if (threadShouldExit())
        return;

    // The rows are handed over on the message thread, where the page lives. The page may be gone
    // when the message is delivered, so the weak pointer is tested there and not here.
    juce::MessageManager::callAsync ([target = page, rows, g = generation] {
        if (auto* p = target.getComponent())
            p->takeLocalResults (rows, g);
    });
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* p)
    : plugin (p), effectName (p != nullptr ? p->getName() : juce::String())
{
    setName ("Search");
    library = sharedData->getLibrary();

    searchBox.setText (placeholderText, juce::dontSendNotification);
    searchBox.setEditable (true);
    searchBox.setJustificationType (juce::Justification::centredLeft);
    searchBox.addListener (this);
    searchBox.setColour (juce::Label::outlineColourId, juce::Colours::grey);
    addAndMakeVisible (searchBox);

    addAndMakeVisible (cols);
    cols.table.setRows (results);
    const auto isAdmin = [this] { return sharedData->isUserAdmin(); };
    cols.isAdministrator = isAdmin;
    cols.table.isAdministrator = isAdmin;
    cols.table.onRowSelected = [this] (juce::ValueTree row) {
        if (onRowSelected)
            onRowSelected (row);
    };
    cols.table.onRowBought = [this] (juce::ValueTree row) { setOwned (row, (int) row.getProperty ("id", -1)); };
    cols.onPackOpened = [this] (juce::ValueTree) {
        ++generation; // a local search still running has nothing to add to a pack
        stopLocalSearch();
        results.removeAllChildren (nullptr);
        cols.table.refresh();
    };

    if (library != nullptr)
    {
        auto& adaptor = library->adaptor;
        cols.adaptor = &adaptor;
        cols.table.adaptor = &adaptor;
        cols.table.onEndReached = [&adaptor] { adaptor.nextPageOfSearchResults(); };

        // These settings live in the shared adaptor, so whatever an earlier page left there is
        // replaced before the first search: no text, no pack (-1), page 1.
        adaptor.currentSearch.productName = effectName;
        adaptor.currentSearch.kind = effectName == "Tessilo" ? SearchParameters::audioClips : SearchParameters::presets;
        adaptor.currentSearch.packId = -1;
        adaptor.currentSearch.search.clear();
        adaptor.currentSearch.page = 1;

        // Listening starts before requestPacks, so that a change message it leads to reaches this
        // page. Until then the packs the library already holds are shown.
        adaptor.addChangeListener (this);
        library->addChangeListener (this);
        cols.packs.setPacks (library->getPacks (effectName));
        cols.table.adminPacks = library->getPacks (effectName);
        library->requestPacks (effectName);
    }

    setSize (640, 400);
    refreshSearch (true);
}

// The thread is joined first because it works through library. The library and its adaptor can
// outlive the page and would call a dead listener if it stayed registered.
SearchLayout::~SearchLayout()
{
    stopLocalSearch();
    if (library != nullptr)
    {
        library->removeChangeListener (this);
        library->adaptor.removeChangeListener (this);
    }
    searchBox.removeListener (this);
}

void SearchLayout::stopLocalSearch()
{
    localSearch.reset(); // its destructor asks it to stop and joins it
}

bool SearchLayout::isSearchingLocally() const
{
    return localSearch != nullptr && localSearch->isThreadRunning();
}

juce::String SearchLayout::getSearchText() const
{
    return library != nullptr ? library->adaptor.currentSearch.search : juce::String();
}

void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox || library == nullptr)
        return;

    auto& search = library->adaptor.currentSearch;
    const auto text = searchBox.getText().trim();
    // The placeholder is real text in the label, so "search" in any case means no text, not a
    // search for that word. If no text was set before, the current results are left alone.
    if (text.equalsIgnoreCase (placeholderText) || text.isEmpty())
    {
        if (search.search.isEmpty())
            return;
        search.search.clear();
    }
    else
    {
        search.search = text;
    }
    // A new text leaves any open pack and starts at the first page; otherwise the market could be
    // asked for page 3 of the old pack.
    search.page = 1;
    search.packId = -1;
    refreshSearch();
}

// The order matters: the counter moves, the old thread is joined, then the rows are cleared. A
// result the old thread had already posted is still in the message queue after the join, and only
// its older number keeps it out of the new list.
void SearchLayout::refreshSearch (bool)
{
    ++generation;
    stopLocalSearch();
    results.removeAllChildren (nullptr);
    cols.table.refresh();

    if (library == nullptr)
        return;

    auto& adaptor = library->adaptor;
    adaptor.currentSearch.productName = effectName;
    // A name PresetFile does not accept gets no local search; the market is asked all the same.
    if (PresetFile::isUsableName (effectName))
    {
        localSearch = std::make_unique<LocalSearch> (*library, effectName, adaptor.currentSearch.search,
                                                     juce::Component::SafePointer<SearchLayout> (this), generation);
        localSearch->startThread (juce::Thread::Priority::low);
    }

    auto parameters = adaptor.currentSearch;
    adaptor.refreshSearch (parameters);
}

// If search 4 posted its rows and a new text then started search 5, the rows arrive with 4 and are
// dropped.
void SearchLayout::takeLocalResults (juce::ValueTree rows, int forGeneration)
{
    if (forGeneration != generation)
        return;

    removeRowsWith (results, "local");
    int at = 0;
    while (rows.getNumChildren() > 0)
    {
        // The row leaves its old parent before it joins results, as a node cannot have two. The
        // index counts 0, 1, 2, so local rows keep their order and push market rows that came
        // earlier further down.
        auto row = rows.getChild (0);
        rows.removeChild (0, nullptr);
        row.setProperty ("kind", "preset", nullptr);
        results.addChild (row, at++, nullptr);
    }
    cols.table.refresh();
}

void SearchLayout::takeMarketResults (const juce::ValueTree& reply, bool firstPage)
{
    if (firstPage)
        removeRowsWith (results, "market");

    // A reply counts as clips only if it has a "clips" child and no "presets" child. With neither,
    // the list is invalid and the loop adds nothing.
    const bool clips = reply.getChildWithName ("presets").isValid() == false && reply.getChildWithName ("clips").isValid();
    const auto list = clips ? reply.getChildWithName ("clips") : reply.getChildWithName ("presets");
    for (const auto& item : list)
    {
        auto row = item.createCopy();
        row.setProperty ("market", true, nullptr);
        // buyRow in the table chooses the purchase call by this value.
        row.setProperty ("kind", clips ? "clip" : "preset", nullptr);
        // A market row never names a place on this machine.
        row.removeProperty ("local", nullptr);
        row.removeProperty ("file", nullptr);
        results.appendChild (row, nullptr);
    }
    cols.table.refresh();
}

// Pages of other effects share the adaptor, so their replies can turn up here and are left for
// them. A reply that names no product is accepted.
bool SearchLayout::isOurReply (const juce::URL& url) const
{
    const auto product = parameterOf (url, "product_name");
    return product.isEmpty() || product == effectName;
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (library == nullptr)
        return;

    if (source == library)
    {
        cols.packs.setPacks (library->getPacks (effectName));
        cols.table.adminPacks = library->getPacks (effectName);
        // Called directly because the bounds have not changed, so JUCE would not call it after the
        // items were rebuilt.
        cols.resized();
        return;
    }

    auto& adaptor = library->adaptor;
    adaptor.removeOldResponses();
    // The loop works on a copy, since removeResponse changes the adaptor's own list on the way.
    const auto replies = adaptor.copyOfResponses();

    for (const auto& reply : replies)
    {
        // The address is taken without its parameters, so that endsWith compares the path.
        const auto address = reply.url.toString (false);
        const bool search = address.endsWith ("/presets/get_presets/") || address.endsWith ("/presets/search_packs/")
                         || address.endsWith ("/audioclip/search_audio/");
        if (search && isOurReply (reply.url))
        {
            // Removed before the failure test, so that a failed reply is not met again at the next
            // change message.
            adaptor.removeResponse (reply);
            if (reply.failed)
                continue;
            adaptor.takeSearchPagination (reply);
            const int page = parameterOf (reply.url, "page").getIntValue();
            takeMarketResults (reply.tree, page <= 1);
        }
        else if (address.endsWith ("/presets/get_preset/"))
        {
            const auto record = reply.failed ? juce::ValueTree() : reply.tree.getChild (0);
            if (! record.isValid())
                continue;
            // The ids are compared as text, so the number 12 and the string "12" match. A record
            // that fits no row here is left with the adaptor.
            for (auto row : results)
                if ((bool) row.getProperty ("market", false) && row.getProperty ("id").toString() == record.getProperty ("id").toString())
                {
                    adaptor.removeResponse (reply);
                    // copyPropertiesFrom replaces the whole property set and drops what the record
                    // lacks, so "kind" and "owned" are saved first and put back afterwards,
                    // together with "market".
                    const auto kind = row.getProperty ("kind");
                    const bool owned = (bool) row.getProperty ("owned", false);
                    row.copyPropertiesFrom (record, nullptr);
                    row.removeProperty ("local", nullptr);
                    row.setProperty ("market", true, nullptr);
                    row.setProperty ("kind", kind, nullptr);
                    if (owned)
                        row.setProperty ("owned", true, nullptr); // a purchase is never taken back
                }
            cols.table.refresh();
        }
    }
}

// A row without an id arrives here as -1 and is ignored. The preset record requested here comes
// back through changeListenerCallback, which merges it into the row with the same id.
void SearchLayout::setOwned (juce::ValueTree row, int id)
{
    if (library == nullptr || id < 0)
        return;
    row.setProperty ("owned", true, nullptr);
    library->adaptor.getPresetInfo (id, false);
    library->adaptor.getClipInfo (id, false, false);
}

void SearchLayout::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.6f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
}

// At 640 by 400 the margin leaves 632 by 392; the box takes 24 and the gap 4, so the columns get
// 632 by 364.
void SearchLayout::resized()
{
    auto area = getLocalBounds().reduced (4);
    searchBox.setBounds (area.removeFromTop (24));
    area.removeFromTop (4);
    cols.setBounds (area);
}
