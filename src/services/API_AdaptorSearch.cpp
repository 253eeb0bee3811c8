/*
 * Builds the market's search, pack and preset queries and mostly queues them, with currentSearch
 * as the state that ties them together. refreshSearch stores the parameters and sendSearch picks
 * the address and fields by kind. When a reply comes, takeSearchPagination copies its page numbers
 * into currentSearch, and nextPageOfSearchResults relies on them to decide whether another page
 * exists. Opening a pack rewrites currentSearch, so paging then continues inside that pack.
 */
#include "services/API_Adaptor.h"

#include "services/globals.h"

namespace
{
juce::String emailOfUser()
{
    return userData.getProperty ("email").toString();
}

// Leaves the field out entirely when no email is known, rather than sending it empty.
juce::URL withEmailIfKnown (const juce::URL& url, const char* field)
{
    const auto email = emailOfUser();
    return email.isNotEmpty() ? url.withParameter (field, email) : url;
}

/** The fields that clip and pack searches share, from "search" to "genre". */
juce::URL withMarketFields (juce::URL url, const SearchParameters& p, bool sendLow, bool sendHigh)
{
    url = url.withParameter ("search", p.search)
              .withParameter ("searchPlatform", productDisplayName);

    // The page is sent only once a page count is known; a search with pages at 0 goes out without
    // one.
    if (p.pages > 0)
        url = url.withParameter ("page", juce::String (p.page));
    if (sendLow)
        url = url.withParameter ("bpm_low", juce::String ((double) p.bpmLow));
    if (sendHigh)
        url = url.withParameter ("bpm_high", juce::String ((double) p.bpmHigh));

    // Id and name share the one "artist" field, so only one can be sent; the id wins, and -1 means
    // there is none.
    if (p.artistId != -1)
        url = url.withParameter ("artist", juce::String (p.artistId));
    else if (p.artistName.isNotEmpty())
        url = url.withParameter ("artist", p.artistName);

    if (p.type.isNotEmpty())
        url = url.withParameter ("type", p.type);
    if (p.genre.isNotEmpty())
        url = url.withParameter ("genre", p.genre);

    return withEmailIfKnown (url, "email");
}
}

//==============================================================================
void API_Adaptor::refreshSearch (SearchParameters parameters)
{
    // Stored before sending, because sendSearch may enter viewPack, which changes currentSearch.
    // The local copy is what gets sent, so those changes cannot alter the parameters being read.
    currentSearch = parameters;
    sendSearch (parameters);
}

void API_Adaptor::sendSearch (const SearchParameters& p)
{
    switch (p.kind)
    {
        case SearchParameters::audioClips:
            // A clip search inside a pack becomes a pack view, which sends neither the search text
            // nor the tempo, artist, type and genre filters.
            if (p.packId != -1)
            {
                viewPack (p.packId, p.page);
                return;
            }
            // Tempo limits count only from 80 for the low end and 85 for the high end: with 70 and
            // 120, just bpm_high=120 is sent. Pack searches below instead send any limit other
            // than 0.
            addRequest (withMarketFields (serverUrl ("audioclip/search_audio/"), p, p.bpmLow >= 80.0f, p.bpmHigh >= 85.0f));
            return;

        case SearchParameters::clipPacks:
            stopThread (10000); // a search in flight is abandoned
            addRequest (withMarketFields (serverUrl ("pack/search/"), p, p.bpmLow != 0.0f, p.bpmHigh != 0.0f));
            return;

        case SearchParameters::presets:
        {
            auto url = serverUrl ("presets/get_presets/")
                           .withParameter ("product_name", p.productName)
                           .withParameter ("user_email", emailOfUser())
                           .withParameter ("page", juce::String (p.page));
            // Pack, text and ownership narrow the list only when set; product, email and page are
            // sent regardless, even if empty.
            if (p.packId != -1)
                url = url.withParameter ("pack_id", juce::String (p.packId));
            if (p.search.isNotEmpty())
                url = url.withParameter ("search", p.search);
            if (p.ownedOnly)
                url = url.withParameter ("owned_only", "1");
            addRequest (url);
            return;
        }

        case SearchParameters::presetPacks:
            addRequest (withEmailIfKnown (serverUrl ("presets/search_packs/")
                                              .withParameter ("search", p.search)
                                              .withParameter ("product_name", p.productName)
                                              .withParameter ("page", juce::String (p.page)),
                                          "email"));
            return;

        // Any other kind sends nothing, although refreshSearch has already stored it.
        default:
            return;
    }
}

void API_Adaptor::nextPageOfSearchResults()
{
    // On page 5 of 5 nothing is sent; on page 2 of 5 a copy with page 3 goes through
    // refreshSearch, keeping all other filters.
    if (currentSearch.page >= currentSearch.pages)
        return;

    auto next = currentSearch;
    ++next.page;
    refreshSearch (next);
}

// Returns false and leaves currentSearch untouched unless the reply succeeded and carries both
// numbers, so replies to other requests do not disturb the paging.
bool API_Adaptor::takeSearchPagination (const Response& reply)
{
    if (reply.failed)
        return false;

    const auto pagination = reply.tree.getChildWithName ("pagination");
    if (! pagination.hasProperty ("page") || ! pagination.hasProperty ("pages"))
        return false;

    currentSearch.page = (int) pagination.getProperty ("page");
    currentSearch.pages = (int) pagination.getProperty ("pages");
    return true;
}

void API_Adaptor::viewPack (int packId, int page)
{
    // The adaptor's thread is stopped, with a wait of up to ten seconds, before currentSearch is
    // rewritten and the new request queued.
    stopThread (10000);

    currentSearch.packId = packId;
    // Page 0 of 1 is a starting value until the reply's pagination replaces it; the page asked for
    // goes only into the request.
    currentSearch.page = 0;
    currentSearch.pages = 1;
    currentSearch.kind = SearchParameters::audioClips;
    currentSearch.search.clear();

    addRequest (withEmailIfKnown (serverUrl ("audioclip/search_audio/")
                                      .withParameter ("pack", juce::String (packId))
                                      .withParameter ("search", {})
                                      .withParameter ("searchPlatform", productDisplayName)
                                      .withParameter ("page", juce::String (page)),
                                  "email"));
}

// The product name is taken from currentSearch, so an earlier search must have set it. The request
// asks for page 1, whereas viewPack lets its caller choose.
void API_Adaptor::viewPresetPack (int packId)
{
    stopThread (10000);

    currentSearch.packId = packId;
    currentSearch.page = 0;
    currentSearch.pages = 1;
    currentSearch.kind = SearchParameters::presets;
    currentSearch.search.clear();

    addRequest (serverUrl ("presets/get_presets/")
                    .withParameter ("product_name", currentSearch.productName)
                    .withParameter ("user_email", emailOfUser())
                    .withParameter ("page", "1")
                    .withParameter ("pack_id", juce::String (packId))
                    .withParameter ("search", {}));
}

void API_Adaptor::getPresetPackInfo (int packId)
{
    addRequest (serverUrl ("presets/get_pack/").withParameter ("pack_id", juce::String (packId)));
}

void API_Adaptor::getPresetPackInfo (const juce::String& productName, const juce::String& packName)
{
    addRequest (serverUrl ("presets/get_pack/").withParameter ("product_name", productName).withParameter ("pack_name", packName));
}

void API_Adaptor::getPackInfo (int packId)
{
    addRequest (serverUrl ("pack/get_pack_info/").withParameter ("id", juce::String (packId)));
}

void API_Adaptor::getPackInfo (const juce::String& packName)
{
    addRequest (serverUrl ("pack/get_pack_info/").withParameter ("name", packName));
}

// Only builds the address; sending the request is left to the caller.
juce::URL API_Adaptor::packImageUrl (int packId)
{
    return serverUrl ("pack/get_pack_image/").withParameter ("pack_id", juce::String (packId));
}

juce::URL API_Adaptor::clipDownloadUrl (int clipId)
{
    // The id is part of the path here, not a parameter.
    return serverUrl ("audioclip/download/" + juce::String (clipId));
}

// Queued timing returns an invalid tree at once. The other two wait and return the reply's own
// tree, with its type unchanged, or an invalid one on failure; synchronous goes through
// performStored, the remaining choice through performNow.
juce::ValueTree API_Adaptor::listPresetPacks (const juce::String& product, Timing timing)
{
    const auto url = serverUrl ("presets/list_packs/").withParameter ("product", product);

    if (timing == Timing::queued)
    {
        addRequest (url);
        return {};
    }

    auto reply = timing == Timing::synchronous ? performStored (url, scaledTimeout (5000))
                                               : performNow (url, scaledTimeout (5000));
    return reply.failed ? juce::ValueTree() : reply.tree;
}

void API_Adaptor::getPresetInfo (const juce::String& presetName, const juce::String& productName, bool synchronous)
{
    auto url = serverUrl ("presets/get_preset/")
                   .withParameter ("preset_name", presetName)
                   .withParameter ("product_name", productName);

    const auto email = emailOfUser();
    // The placeholder address is treated like no email at all, so the preset is requested without
    // a user.
    if (email.isNotEmpty() && email != placeholderAccountAddress)
        url = url.withParameter ("user_email", email);

    makeAPICall (url, synchronous);
}

// Looks the preset up by id alone, so no product name is needed; the rule for the email is the
// same as in the lookup by name.
void API_Adaptor::getPresetInfo (int presetId, bool synchronous)
{
    auto url = serverUrl ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));

    const auto email = emailOfUser();
    if (email.isNotEmpty() && email != placeholderAccountAddress)
        url = url.withParameter ("user_email", email);

    makeAPICall (url, synchronous);
}
