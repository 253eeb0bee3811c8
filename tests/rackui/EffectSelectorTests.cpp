/*
 * Checks the effect chooser without opening a menu on screen: the tests build the menu, flatten it
 * into a searchable list, and pass item ids straight to the menu callback. The sort method is a
 * global that the fixture sets to 3 before each test, which is why Manufacturer starts out ticked.
 */
#include "RackUiFixtures.h"

using namespace rackui_test;

namespace
{
/** The items of a menu, flattened, with the path of sub-menu names that leads to them. */
struct Item
{
    juce::String path, text;
    int id;
    bool ticked;
};

// Goes depth first, so items keep their menu order. The entry that opens a sub-menu is not listed
// itself; its text only extends the path, so "ABC" inside "Sort By" gets the path "/Sort By" and a
// top-level item gets an empty one.
void flatten (const juce::PopupMenu& menu, const juce::String& path, std::vector<Item>& out)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr)
            flatten (*item.subMenu, path + "/" + item.text, out);
        else if (! item.isSeparator)
            out.push_back ({ path, item.text, item.itemID, item.isTicked });
    }
}

std::vector<Item> itemsOf (EffectSelector& selector)
{
    std::vector<Item> items;
    flatten (selector.buildMenu(), {}, items);
    return items;
}

// Gives the first match in menu order, or null. The pointer leads into the vector, so the vector
// must outlive it and stay unchanged.
const Item* find (const std::vector<Item>& items, const juce::String& text)
{
    for (auto& i : items)
        if (i.text == text)
            return &i;
    return nullptr;
}

class EffectSelectorTest : public RackUiTest
{
protected:
    PluginReferencer* slot (int i) { return rack->chain().getSlot (i); }
};
} // namespace

TEST_F (EffectSelectorTest, FirstMenuIsGroupedByManufacturerWithSortByAndManagePlugins)
{
    EffectSelector selector (slot (0));
    const auto list = shared->getEffectsList();
    ASSERT_FALSE (list.isEmpty());
    const auto items = itemsOf (selector);

    int effects = 0;
    for (auto& i : items)
        if (i.id >= EffectSelector::firstEffectId)
        {
            ++effects;
            // An effect's id is its place in the effects list plus firstEffectId, so the id
            // firstEffectId + 2 stands for list[2].
            const int index = i.id - EffectSelector::firstEffectId;
            ASSERT_LT (index, list.size());
            EXPECT_EQ (i.path, "/" + list[index].manufacturerName) << "one sub-menu per manufacturer";
            EXPECT_FALSE (i.ticked);
        }
    EXPECT_EQ (effects, list.size());

    auto* manage = find (items, "Manage Plugins");
    ASSERT_NE (manage, nullptr);
    EXPECT_EQ (manage->id, 204);
    const std::pair<const char*, int> sorts[] = { { "ABC", 1001 }, { "Category", 1002 }, { "Manufacturer", 1003 }, { "Folder", 1005 } };
    for (auto& [text, id] : sorts)
    {
        auto* item = find (items, text);
        ASSERT_NE (item, nullptr) << text;
        EXPECT_EQ (item->path, "/Sort By");
        EXPECT_EQ (item->id, id);
        EXPECT_EQ (item->ticked, id == 1003) << text;
    }
}

TEST_F (EffectSelectorTest, MenuResults)
{
    EffectSelector a (slot (0)), b (slot (1));
    struct Case
    {
        int result;
        int sortAfter;
    };
    // A sort id stores itself minus 1000: 1005 gives 5 and 1100 gives 100. The order of the cases
    // matters: 0 (a dismissed menu) and 204 must leave the method alone, so both still expect the
    // 1 stored by the case before them.
    for (auto c : { Case { 1005, 5 }, Case { 1000, 0 }, Case { 1100, 100 }, Case { 1001, 1 }, Case { 0, 1 }, Case { 204, 1 } })
    {
        myMenuCallback (c.result, slot (0));
        EXPECT_EQ (plugSortMethod, c.sortAfter) << c.result;
    }
    myMenuCallback (1005, slot (0));
    const auto items = itemsOf (b);
    EXPECT_TRUE (find (items, "Folder")->ticked) << "the sort method is shared by every chooser";
    EXPECT_FALSE (find (items, "Manufacturer")->ticked);

    const auto list = shared->getEffectsList();
    const auto before = slot (1)->getDescription();
    myMenuCallback (EffectSelector::firstEffectId + list.size(), slot (1));
    EXPECT_EQ (slot (1)->getDescription().name, before.name) << "an index past the list loads nothing";

    myMenuCallback (EffectSelector::firstEffectId + 1, slot (1));
    EXPECT_EQ (slot (1)->getDescription().name, list[1].name);
    EXPECT_EQ (slot (1)->getDescription().uniqueId, list[1].uniqueId);
}

TEST_F (EffectSelectorTest, ShowsWhatTheSlotHolds)
{
    EffectSelector none (nullptr);
    EXPECT_EQ (none.displayText(), " - ");
    slot (0)->effect->removePlugin();
    pump();
    EffectSelector empty (slot (0));
    EXPECT_EQ (empty.displayText(), "Effect");
    // The selector built on the empty slot is asked again, so its text must follow the slot and
    // not be fixed at construction.
    loadStub (0, "Stubborn");
    EXPECT_EQ (empty.displayText(), "Stubborn");
    empty.setBounds (0, 0, 106, 20);
    writePng (render (empty), "effect-selector");
}
