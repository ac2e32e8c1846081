#pragma once
// The one output stream on the sound server's default sink, opened by init and kept for the
// program's life. Audio is decoded on demand on the server connection's own thread, straight
// into the stream's buffer, from every source that is playing (mixed when there are several).
// The stream is corked while nothing plays. When the sound server goes away (a restart), the
// connection is made again at once, then every second, and at the next start; what was playing
// goes on when it is back.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;
struct pa_time_event;

namespace tw::audio {

class PulseOutput
{
public:
    // Something that can play: called with the output locked.
    class Source
    {
    public:
        // Decodes up to size bytes into out; fewer when the data is not there (yet).
        virtual size_t render(char *out, size_t size) = 0;
        // No more audio will come from this source until it is moved.
        virtual bool exhausted() const = 0;
        int64_t writtenSinceFlush = 0;  // bytes of this source handed to the server since the last flush

    protected:
        ~Source() = default;
    };

    // Connects to the sound server and opens the stream; nullptr when there is none (fails fast).
    static std::unique_ptr<PulseOutput> open(uint32_t rate);
    ~PulseOutput();
    PulseOutput(const PulseOutput &) = delete;
    PulseOutput &operator=(const PulseOutput &) = delete;

    // Everything below that is marked "locked" needs this lock held (it is the server connection's lock).
    class Lock
    {
    public:
        explicit Lock(PulseOutput &out);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        PulseOutput &m_out;
    };

    // locked: whether the sound server is there. When it is not, tries to reach it again and waits
    // (briefly) for the answer; calls the lost handler, once until the server is back, when it fails.
    bool reachServer();
    // Called (on the server connection's thread or a caller's, with the lock held) when the sound
    // server went away and could not be reached again: at a start, or after a few seconds while
    // something plays. Must not call back into the output.
    void setLostHandler(std::function<void()> handler);
    bool serverReachable();

    // locked: the source plays from now on (uncorks the stream).
    void start(Source *source);
    // locked: the source stops contributing; audio already queued is held, not dropped, when it
    // was the only source, so that a later start resumes exactly where it halted.
    void halt(Source *source);
    // locked: the source is gone; its queued audio is dropped.
    void remove(Source *source);
    // locked: drops queued audio (after a source moved), and refills from the playing sources.
    void flush();
    // locked: re-examines the sources (one came back to life or ran out) and refills.
    void refresh();
    bool isPlaying(const Source *source) const;
    // locked: bytes queued ahead of what is heard, for positions.
    int64_t queuedBytes();

    // Called from any thread without the lock: new data is there for a starved source.
    void kick();

    // Volume of our stream at the server, 0..65535 per channel (the per-application volume).
    bool setVolume(uint16_t left, uint16_t right);
    bool volume(uint16_t &left, uint16_t &right);

private:
    enum class Link { Connecting, Ready, Lost };

    PulseOutput() = default;
    bool connect(uint32_t rate);
    void startAttempt();     // locked: a new context, connecting
    void waitWhileConnecting(uint64_t limitUsec);  // locked, not on the server connection's thread
    void openStream();       // locked, once the context is ready
    void teardown();         // locked: drops the context and stream
    void linkReady();
    void linkFailed();
    void scheduleAttempt(uint64_t delayUsec);
    void notifyLost();
    static void onContextState(void *self);
    static void onStreamState(void *self);
    static void onRetryTimer(void *self);
    void fill();          // locked
    void cork(bool on);   // locked; waits for the server unless called on its thread
    void waitFor(pa_operation *op);  // locked
    bool anyLive() const;
    void drainWhenIdle();
    bool streamUsable() const;
    static void onWrite(pa_stream *s, size_t bytes, void *self);
    static void onDrained(pa_stream *s, int success, void *self);

    uint32_t m_rate = 0;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::vector<Source *> m_playing;
    bool m_corked = true;
    bool m_draining = false;
    bool m_drained = false;  // everything written has been played out
    const Source *m_queueOwner = nullptr;  // whose audio the server's queue holds
    Link m_link = Link::Connecting;
    bool m_everReady = false;
    bool m_lostNotified = false;
    uint64_t m_lostSince = 0;           // monotonic microseconds
    pa_time_event *m_retry = nullptr;
    std::function<void()> m_onLost;
    bool m_volumeSet = false;
    uint16_t m_volumeLeft = 0, m_volumeRight = 0;
    std::vector<char> m_mixBuffer;
};

} // namespace tw::audio
