/*
 * Convolves up to two channels with an impulse that comes from a file, from samples or from a
 * scene. A loader thread reads and normalises it, stores it as the source, and rebuild resamples
 * it to the prepared rate and publishes a new engine, which the audio thread picks up at its next
 * block. buildLock guards the source and its rate, pathLock the two path strings; process takes
 * neither. A scene whose impulse is not found on disk may ask the server for it, and the replies
 * return through changeListenerCallback.
 */
#include "effects/space/Convolution.h"

#include "dsp/ImpulseFile.h"
#include "effects/space/ConvolutionUI.h"
#include "services/DownloadFiles.h"
#include "services/StateBlockCheck.h"
#include "services/globals.h"

#include <filesystem>

//==============================================================================
/** Reads, prepares and publishes the impulses asked for, one at a time; a request that
    arrives while another waits replaces it. */
class ConvolutionProcessor::Loader : public juce::Thread
{
public:
    // The thread starts in the constructor's body, when the lock and the request fields that run
    // uses are already initialised.
    explicit Loader (ConvolutionProcessor& o) : juce::Thread ("Impulse loader"), owner (o) { startThread(); }
    // Wakes the thread if it is waiting, and gives a load in progress up to four seconds to end.
    ~Loader() override { stopThread (4000); }

    void request (const juce::File& file)
    {
        {
            // loadsPending counts the waiting slot, not the calls: two requests made before the
            // thread takes one add 1 in total, matching the single decrement in run.
            const juce::ScopedLock sl (lock);
            if (! waiting)
                ++owner.loadsPending;
            waiting = true;
            pendingFile = file;
            pendingBuffer.setSize (0, 0);
        }
        notify();
    }

    void request (const juce::AudioBuffer<float>& impulse, double rate)
    {
        {
            const juce::ScopedLock sl (lock);
            if (! waiting)
                ++owner.loadsPending;
            waiting = true;
            // An empty file tells load to use the samples instead of reading from disk.
            pendingFile = juce::File();
            pendingBuffer = impulse;
            pendingRate = rate;
        }
        notify();
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            juce::File file;
            juce::AudioBuffer<float> buffer;
            double rate = 0.0;
            {
                const juce::ScopedLock sl (lock);
                if (! waiting)
                {
                    // The lock is released during the wait so that request can get in. A notify
                    // sent just before the wait is remembered by the thread's event, so it is not
                    // lost.
                    const juce::ScopedUnlock su (lock);
                    wait (-1);
                    continue;
                }
                // Cleared when the request is taken, not when it is done, so one that arrives
                // during the load counts separately: the count goes 1, 2, 1, 0.
                waiting = false;
                file = pendingFile;
                buffer = std::move (pendingBuffer);
                pendingBuffer = {};
                rate = pendingRate;
            }

            // A file that is refused, or a load that runs out of memory, leaves the impulse
            // playing now; the thread goes on to the next request either way.
            try
            {
                load (file, buffer, rate);
            }
            catch (const std::exception& e)
            {
                refuse (file, "it could not be prepared (" + juce::String (e.what()) + ")");
            }
            // Reached after a success and after a refusal alike, so the count comes back to zero.
            --owner.loadsPending;
        }
    }

private:
    // Turns one request into the playing impulse. For a file, the read fills buffer and rate; for
    // samples, both are already set.
    void load (const juce::File& file, juce::AudioBuffer<float>& buffer, double rate)
    {
        if (file != juce::File())
        {
            if (const auto read = ImpulseFile::read (file, buffer, rate); read.failed())
            {
                refuse (file, read.getErrorMessage());
                return;
            }
        }
        if (buffer.getNumSamples() == 0 || rate <= 0.0)
            return;

        // Prepared before taking the lock, which is then held just for the move.
        auto prepared = PartitionedConvolver::trimAndNormalise (buffer);
        {
            const juce::ScopedLock sl (owner.buildLock);
            owner.source = std::move (prepared);
            owner.sourceRate = rate;
        }
        owner.rebuild();

        const juce::ScopedLock sl (owner.pathLock);
        // Set only after the rebuild, so that refuse has an accepted impulse to go back to. An
        // impulse given as samples has no file and leaves this empty.
        owner.playingPath = file.getFullPathName();
    }

    /** A refused file is not kept as the impulse's path: the path goes back to the impulse
        that still plays. */
    void refuse (const juce::File& file, const juce::String& why)
    {
        StateBlockCheck::logRefusal (file != juce::File() ? "impulse " + file.getFullPathName().quoted() : "impulse", why);
        const juce::ScopedLock sl (owner.pathLock);
        // The path goes back only if it still names the refused file. If A plays and B is refused,
        // it returns to A; if C was asked for meanwhile, it stays at C.
        if (file != juce::File() && owner.impulsePath == file.getFullPathName())
            owner.impulsePath = owner.playingPath;
    }

    ConvolutionProcessor& owner;
    // Guards the four request fields below, which the callers of request share with the loader
    // thread.
    juce::CriticalSection lock;
    bool waiting = false;
    juce::File pendingFile;
    juce::AudioBuffer<float> pendingBuffer;
    double pendingRate = 0.0;
};

//==============================================================================
ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeNumber;
    params.add (new MidiParam (mixParam));
    initParams();
    setLoadDefaultPreset (false);
    loader = std::make_unique<Loader> (*this);
    getApiAdaptor().addChangeListener (this);
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    // The listener goes first, since a reply could start a load through the loader. The loader is
    // then stopped while the engine, source and locks it uses still exist.
    getApiAdaptor().removeChangeListener (this);
    loader.reset();
}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead != nullptr && newPlayHead != getPlayHead())
        InternalPlugin::setPlayHead (newPlayHead);
}

//==============================================================================
void ConvolutionProcessor::reset()
{
    resetConvolution();
}

void ConvolutionProcessor::resetConvolution()
{
    // Only a flag: the audio thread clears the engine's state at its next block. The engine stays
    // published, but with the path emptied saveScene writes no file.
    clearRequested = true;
    const juce::ScopedLock sl (pathLock);
    impulsePath = {};
}

juce::String ConvolutionProcessor::getImpulsePath() const
{
    // The loader thread may change the path in refuse, so the copy is made under the lock.
    const juce::ScopedLock sl (pathLock);
    return impulsePath;
}

void ConvolutionProcessor::loadImpulseFromFile (juce::File file)
{
    if (file == juce::File() || ! file.existsAsFile() || ! isAudioFileName (file.getFileName()))
        return;
    {
        const juce::ScopedLock sl (pathLock);
        // Set before the request is queued: the loader could otherwise refuse the file before its
        // path was stored, and the refused path would then stay.
        impulsePath = file.getFullPathName();
    }
    loader->request (file);
}

void ConvolutionProcessor::loadImpulse (const juce::AudioBuffer<float>& impulse, double rate)
{
    if (impulse.getNumSamples() > 0 && impulse.getNumChannels() > 0 && rate > 0.0)
        loader->request (impulse, rate);
}

void ConvolutionProcessor::publish (PartitionedConvolver* fresh)
{
    engine.set (fresh);
    ++numPublished;
}

void ConvolutionProcessor::rebuild()
{
    // Held for the whole build, because both the loader and prepareToPlay_internal call this;
    // their builds cannot overlap or publish out of order.
    const juce::ScopedLock sl (buildLock);
    const double rate = targetRate.load();
    // An impulse loaded before the rate is known is kept as the source, and prepareToPlay_internal
    // builds its engine later.
    if (rate <= 0.0 || source.getNumSamples() == 0)
        return;

    auto impulse = PartitionedConvolver::resample (source, sourceRate, rate);
    // Resampling can change the level, so the result is normalised again. At equal rates the
    // source's own normalisation still holds.
    if (sourceRate != rate)
        PartitionedConvolver::normalise (impulse);
    publish (new PartitionedConvolver (impulse, rate));
}

void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    reportLatencyFromAnyThread (PartitionedConvolver::getLatency());
    if (sampleRate <= 0.0)
        return;

    preparedSampleRate = (int) sampleRate;
    // Stored before the check below. A loader build that starts from here on uses the new rate;
    // one already running with the old rate is waited for at the lock and then found stale.
    targetRate = sampleRate;
    bool stale = false;
    {
        const juce::ScopedLock sl (buildLock);
        const auto* current = engine.get();
        // Stale means there is a source but no engine, or one made for another rate: a 44100 Hz
        // engine is rebuilt for 48000 Hz, while a repeated prepare at the same rate keeps it.
        stale = source.getNumSamples() > 0 && (current == nullptr || current->getSampleRate() != sampleRate);
    }
    if (stale)
        rebuild();
    // Keeps the tail from before the prepare out of the next block.
    clearRequested = true;
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void ConvolutionProcessor::process (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    const int channels = juce::jmin (2, numChannels);
    if (channels <= 0 || numSamples <= 0)
        return;

    // The caller's read scope keeps the engine published now alive for the block.
    auto* e = engine.get();
    if (e == nullptr)
    {
        // No impulse yet: the input passes unchanged.
        for (int c = 0; c < channels; ++c)
            if (output[c] != input[c])
                juce::FloatVectorOperations::copy (output[c], input[c], numSamples);
        return;
    }

    // The exchange takes the request once. Clearing here, on the thread that processes, keeps it
    // from happening in the middle of a convolution; a request made while there is no engine waits
    // for the first one.
    if (clearRequested.exchange (false))
        e->clearState();
    e->process (input, output, channels, numSamples);
}

juce::Component* ConvolutionProcessor::createNativeUI()
{
    return new FIRImpulseFilterUI (this);
}

//==============================================================================
juce::File ConvolutionProcessor::impulseFolder()
{
    return mediaDirectory.get().getChildFile ("1").getChildFile ("VaveVidod");
}

bool ConvolutionProcessor::isAudioFileName (const juce::String& name)
{
    const auto extension = name.fromLastOccurrenceOf (".", false, false).toLowerCase();
    // The dot is checked separately because a name without one comes back whole from the search
    // above, so a file called just "wav" would pass.
    return name.contains (".") && juce::StringArray { "wav", "aif", "aiff", "mp3", "flac", "ogg" }.contains (extension);
}

juce::String ConvolutionProcessor::scenePathFor (const juce::File& file)
{
    // A file in a subfolder is stored as "Rooms/Hall.wav", with forward slashes on every platform.
    // One from elsewhere is stored by name alone, so loading looks for it in the impulse folder.
    const auto folder = impulseFolder();
    if (file.isAChildOf (folder))
        return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
    return file.getFileName();
}

bool ConvolutionProcessor::isInImpulseFolders (const juce::File& file)
{
    // Compared as the real paths on disk, so that neither ".." steps nor links lead out.
    const auto real = [] (const juce::File& f) -> juce::File {
        std::error_code error;
        // Fails for a path that does not exist, which then counts as outside.
        const auto path = std::filesystem::canonical (f.getFullPathName().toStdString(), error);
        return error ? juce::File() : juce::File (juce::String (path.string()));
    };

    const auto target = real (file);
    if (target == juce::File() || ! target.existsAsFile())
        return false;
    // The folders are resolved too, so one that is itself a link still matches the files in it.
    for (const auto& folder : { impulseFolder(), mediaDirectory.get(), downloadDirectory.get() })
        if (const auto root = real (folder); root != juce::File() && target.isAChildOf (root))
            return true;
    return false;
}

juce::File ConvolutionProcessor::resolveScenePath (juce::String p)
{
    p = p.replace ("\\", "/");
    // Repeated because one pass over a longer run of slashes can leave a double one.
    while (p.contains ("//"))
        p = p.replace ("//", "/");
    // Turns "C:/Music/Hall.wav" into "/Music/Hall.wav", which the absolute branch below then
    // handles.
    p = p.replace ("C:/", "/");
    if (p.isEmpty() || ! isAudioFileName (p))
        return {};

    // A scene may come from the market: an absolute path is read only inside the folders the
    // impulses are kept in, never elsewhere on the user's disk.
    if (p.startsWithChar ('~') || p.startsWithChar ('/'))
    {
        const juce::File f (p);
        return isInImpulseFolders (f) ? f : juce::File();
    }

    // A relative path stays inside the impulse folder.
    const auto steps = juce::StringArray::fromTokens (p, "/", {});
    if (steps.contains ("..") || steps.contains ("."))
        return {};
    const auto f = impulseFolder().getChildFile (p);
    // The step check above sees only the text; this one also follows links inside the folder.
    return f.isAChildOf (impulseFolder()) && isInImpulseFolders (f) ? f : juce::File();
}

void ConvolutionProcessor::loadScene (juce::ValueTree tree)
{
    // Tries the saved path, then a file in the impulse folder named after the preset, then the
    // server. Without a "file" property the current impulse is left alone.
    const auto p = tree.getProperty ("file").toString();
    if (p.isEmpty())
        return;

    if (const auto f = resolveScenePath (p); f != juce::File())
    {
        loadImpulseFromFile (f);
        return;
    }

    const auto normalised = p.replace ("\\", "/");
    if (normalised.startsWithChar ('~') || normalised.startsWithChar ('/') || normalised.contains ("C:"))
        return; // a missing absolute file is not looked for elsewhere

    const auto presetName = tree.getProperty ("preset_name").toString();
    if (presetName.isNotEmpty())
    {
        // "Big Hall" is looked for as "Big_Hall.wav".
        const auto byName = presetName.replaceCharacter (' ', '_') + ".wav";
        if (downloads::isPlainName (byName))
        {
            const auto f = impulseFolder().getChildFile (byName);
            if (f.existsAsFile())
            {
                loadImpulseFromFile (f);
                return;
            }
        }
    }

    // The path may be relative here, which the ordinary File constructor asserts against. Without
    // a file name nothing is requested.
    if (juce::File::createFileWithoutCheckingPath (normalised).getFileNameWithoutExtension().isEmpty())
        return;
    auto name = presetName;
    if (name.isEmpty())
        name = tree.getProperty ("presetName").toString();
    if (name.isNotEmpty())
        requestClipInfo (name);
}

void ConvolutionProcessor::saveScene (juce::ValueTree tree)
{
    const juce::File f (getImpulsePath().isNotEmpty() ? juce::File (getImpulsePath()) : juce::File());
    // A file that has gone from the disk is not written, and the tree's property stays as it was.
    if (f != juce::File() && f.existsAsFile())
        tree.setProperty ("file", scenePathFor (f), nullptr);
}

//==============================================================================
void ConvolutionProcessor::requestClipInfo (const juce::String& presetName)
{
    // Queued on the REST client's own thread: the thread that applies a state never waits
    // for the server, and the impulse playing now stays until the download is complete.
    auto url = API_Adaptor::serverUrl ("audioclip/get_audio_info/")
                   .withParameter ("pack", "VaveVidod")
                   .withParameter ("file", presetName);
    const auto email = userData.getProperty ("email").toString();
    if (email.isNotEmpty())
        url = url.withParameter ("email", email);
    getApiAdaptor().addRequest (url);
}

void ConvolutionProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    // Other broadcasters are left to the base class.
    if (source == &getApiAdaptor())
        takeFinishedReplies();
}

void ConvolutionProcessor::takeFinishedReplies()
{
    auto& adaptor = getApiAdaptor();
    if (adaptor.responses.size() > 9)
        adaptor.removeOldResponses();

    // The loop walks a copy, so removing replies from the adaptor does not shift its indices.
    const auto replies = adaptor.copyOfResponses();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        // Written without the query parameters, so the endsWith test below can match the bare
        // address.
        const auto address = reply.url.toString (false);

        if (address.startsWith ("file"))
        {
            // A finished download: its text is the local file.
            adaptor.removeResponse (reply);
            const juce::File f (juce::File::isAbsolutePath (reply.text) ? juce::File (reply.text) : juce::File());
            if (reply.failed || f == juce::File() || ! f.existsAsFile())
                break;
            loadImpulseFromFile (f);
            continue;
        }

        // Replies to other requests stay in the adaptor.
        if (! address.endsWith ("audioclip/get_audio_info/"))
            continue;

        // Removed before its content is looked at, so a reply that failed or has no link is not
        // taken up again at the next change.
        adaptor.removeResponse (reply);
        if (reply.failed)
            continue;
        auto link = reply.tree.getProperty ("download_link").toString();
        // The preview serves only when there is no full download.
        if (link.isEmpty())
            link = reply.tree.getProperty ("preview_link").toString();
        if (link.isEmpty())
            continue;

        // The link comes from the server: its file stays inside the downloads folder and is
        // fetched only from a permitted address (addDownload refuses the rest).
        const juce::URL url (link);
        const auto target = getLocalFileForDownload (url);
        if (target == juce::File() || ! isAudioFileName (target.getFileName()))
            continue;
        // A file fetched earlier is loaded at once. A new download is picked up by the "file"
        // branch above when it finishes.
        if (target.existsAsFile())
            loadImpulseFromFile (target);
        else
            adaptor.addDownload (url, target);
    }
}
