#include "services/API_Adaptor.h"

#include "platform/Platform.h"
#include "services/DownloadFiles.h"

#include <optional>

//==============================================================================
/** One download on a thread of its own. The body goes into a hidden temporary file beside
    the target, which replaces the target only when the whole body arrived with a 2xx status;
    otherwise the temporary file is deleted and the target is left as it was. Destroying the
    task stops the transfer without a report.

    The framework's fields of the task (finished, the status, the lengths) are plain ones,
    written and read only by the download's own thread; other threads ask hasEnded(). */
class API_Adaptor::FileDownload : public juce::URL::DownloadTask,
                                  private juce::Thread
{
public:
    FileDownload (const juce::URL& source, const juce::File& target, juce::URL::DownloadTaskListener& owner, int timeoutMs)
        : juce::Thread ("Download"),
          url (source),
          listener (owner),
          temporary (target, juce::TemporaryFile::useHiddenFile),
          connectionTimeoutMs (timeoutMs)
    {
        targetLocation = target;
        startThread();
    }

    /** Whether the transfer is over: the target is in place, or the download failed (any
        thread). */
    bool hasEnded() const noexcept { return ended.load (std::memory_order_acquire); }
    /** Waits until a task that has ended has given its report too: a task deleted while it
        reports stops without it. */
    void waitForReport() { waitForThreadToExit (-1); }

    ~FileDownload() override
    {
        signalThreadShouldExit();
        {
            const juce::ScopedLock sl (streamLock);
            if (stream != nullptr)
                stream->cancel();
        }
        waitForThreadToExit (-1);
        temporary.deleteTemporaryFile();
    }

private:
    void run() override
    {
        // Redirects are followed here, each to an address that a request may go to.
        std::unique_ptr<juce::WebInputStream> input;
        std::optional<juce::URL> address (std::in_place, url);
        bool opened = false;

        for (int hop = 0; address.has_value(); ++hop)
        {
            {
                const juce::ScopedLock sl (streamLock);
                stream = nullptr;
            }
            input = std::make_unique<juce::WebInputStream> (*address, false);
            input->withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);
            {
                const juce::ScopedLock sl (streamLock);
                stream = input.get();
            }

            opened = ! threadShouldExit() && input->connect (nullptr);
            httpCode = opened ? input->getStatusCode() : 0;

            if (! opened || httpCode < 300 || httpCode >= 400 || httpCode == 304)
                break;

            auto next = hop < maxRedirects ? redirectTarget (*address, input->getResponseHeaders()["Location"], false)
                                           : std::nullopt;
            if (! next.has_value())
                break; // the redirect's status stays and fails the download
            address.emplace (*next);
        }

        bool ok = opened && ! input->isError() && httpCode >= 200 && httpCode < 300;

        if (ok)
            contentLength = input->getTotalLength();

        if (ok)
        {
            std::unique_ptr<juce::FileOutputStream> out (temporary.getFile().createOutputStream (0x8000));
            ok = out != nullptr && out->openedOk();

            juce::HeapBlock<char> buffer (0x8000);

            while (ok && ! input->isExhausted() && ! threadShouldExit())
            {
                listener.progress (this, downloaded, contentLength);

                auto n = input->read (buffer.get(), 0x8000);
                if (n <= 0)
                    break;

                if (! out->write (buffer.get(), (size_t) n))
                    ok = false;

                downloaded += n;
            }

            if (out != nullptr)
            {
                out->flush();
                ok = ok && out->getStatus().wasOk();
            }
            out.reset();

            ok = ok && ! input->isError() && ! threadShouldExit()
              && (contentLength < 0 || downloaded >= contentLength);
        }

        {
            const juce::ScopedLock sl (streamLock);
            stream = nullptr;
        }
        input.reset();

        ok = ok && temporary.overwriteTargetFileWithTemporary();
        if (! ok)
            temporary.deleteTemporaryFile();

        error = ! ok;
        finished = true;
        ended.store (true, std::memory_order_release);

        if (! threadShouldExit())
            listener.finished (this, ok);
    }

    const juce::URL url;
    juce::URL::DownloadTaskListener& listener;
    juce::TemporaryFile temporary;
    const int connectionTimeoutMs;

    juce::CriticalSection streamLock;
    juce::WebInputStream* stream = nullptr;
    std::atomic<bool> ended { false };

    JUCE_DECLARE_NON_COPYABLE (FileDownload)
};

namespace
{
/** The adaptor's tasks are all FileDownloads. */
API_Adaptor::FileDownload& fileDownloadOf (const std::unique_ptr<juce::URL::DownloadTask>& task)
{
    return static_cast<API_Adaptor::FileDownload&> (*task);
}
} // namespace

//==============================================================================
bool API_Adaptor::download (juce::URL url)
{
    if (url.toString (true).isEmpty()) // (comparing URLs trips the sanitizer in the framework)
        return false;

    return addDownload (url, getLocalFileForDownload (url));
}

bool API_Adaptor::addDownload (juce::URL url, juce::File target)
{
    if (target == juce::File() || ! isPermittedDownloadUrl (url))
        return false;

    if (target.existsAsFile())
        return true;

    if (target.isDirectory())
        return false;

    target.getParentDirectory().createDirectory();
    addRequest (url, fileDownload, target);
    return true;
}

bool API_Adaptor::isDownloading (juce::File target)
{
    const juce::ScopedLock sl (downloadLock);

    for (auto& task : downloads)
    {
        if (task == nullptr || fileDownloadOf (task).hasEnded())
            continue;

        if (target == juce::File() || task->getTargetLocation().getFullPathName().equalsIgnoreCase (target.getFullPathName()))
            return true;
    }

    return false;
}

void API_Adaptor::startDownload (const API_Request& request)
{
    {
        const juce::ScopedLock sl (downloadLock);

        size_t slot = 0;
        while (slot < downloads.size() && downloads[slot] != nullptr && ! fileDownloadOf (downloads[slot]).hasEnded())
            ++slot;

        if (slot < downloads.size() || downloads.size() < (size_t) maxDownloads)
        {
            auto task = std::make_unique<FileDownload> (request.url, request.file, *this, scaledTimeout (6000));

            if (slot < downloads.size())
            {
                if (downloads[slot] != nullptr)
                    fileDownloadOf (downloads[slot]).waitForReport();
                downloads[slot] = std::move (task); // deletes the finished task held there
            }
            else
                downloads.push_back (std::move (task));

            return;
        }
    }

    // All slots hold running downloads: this one is refused, and said so.
    storeDownloadResult (request.file, false, 0);
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 received, juce::int64 total)
{
    if (total > 0)
        downloadProgress = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, received * 100 / total);
    else
        downloadProgress = total == 0 ? 100 : 0; // an unknown length shows no progress
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool success)
{
    storeDownloadResult (task->getTargetLocation(), success, task->statusCode());
    downloadProgress = 0;
    sendChangeMessage();
}

void API_Adaptor::storeDownloadResult (const juce::File& target, bool success, int status)
{
    Response reply;
    reply.url = juce::URL (target);
    reply.text = target.getFullPathName();
    reply.status = status;
    reply.failed = ! success;
    storeResponse (reply);
}
