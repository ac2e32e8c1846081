/*
 * Plays stereo 16-bit audio through one PulseAudio context and playback stream, both driven by a
 * threaded mainloop. startAttempt discards the old pair and builds a new one after any failure.
 * The context and stream state callbacks move m_link through Connecting, Ready and Lost;
 * linkFailed arms a retry timer, and linkReady reapplies the volume and resumes the playing
 * sources. The write callback calls fill, which renders the first live source straight into the
 * server's buffer and mixes any others into it; when every source has run out, drainWhenIdle lets
 * the queue play out and then corks. Callbacks run on the loop's thread, which holds the loop
 * lock.
 */
#include "playback/audio/PulseOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>

namespace tw::audio {
namespace {

// Queued at the server: enough to ride out a busy machine. Halting (cork), seeking and freeing
// (flush) act on what is queued at once, so a longer queue does not make them slower.
constexpr pa_usec_t TargetLatency = 400 * PA_USEC_PER_MSEC;
// The least the server asks for at a time. Its default (some 20 ms, and about twice as many
// wake-ups of the connection's thread) costs more CPU than decoding; a quarter of the queue
// still leaves 300 ms to answer each request.
constexpr pa_usec_t RequestSize = TargetLatency / 4;
constexpr pa_usec_t ConnectTimeout = 5 * PA_USEC_PER_SEC;
// After losing the server: tries again every second; a start waits this long for an answer; with
// something playing, the user is told once it has been gone this long.
constexpr pa_usec_t RetryInterval = PA_USEC_PER_SEC;
constexpr pa_usec_t ReachWait = 500 * PA_USEC_PER_MSEC;
constexpr pa_usec_t LostNotice = 3 * PA_USEC_PER_SEC;

// Maps 0..65535 linearly onto 0..PA_VOLUME_NORM, rounding to nearest, so the top value is never
// above the server's normal level: 65535 gives (65535 * 65536 + 32767) / 65535 = 65536.
pa_volume_t toServerVolume(uint16_t v)
{
    return pa_volume_t((uint64_t(v) * PA_VOLUME_NORM + 32767) / 65535);
}

// The inverse mapping, rounded to nearest and clamped because the server can report volumes above
// PA_VOLUME_NORM: PA_VOLUME_NORM gives 65535, and twice PA_VOLUME_NORM also gives 65535.
uint16_t fromServerVolume(pa_volume_t v)
{
    return uint16_t(std::min<uint64_t>(65535, (uint64_t(v) * 65535 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM));
}

// Adds the samples in from to those in into as signed 16-bit values, saturating instead of
// wrapping: 30000 + 10000 gives 32767, not a negative number. bytes is halved, so an odd last byte
// is ignored.
void mixInto(char *into, const char *from, size_t bytes)
{
    auto *a = reinterpret_cast<int16_t *>(into);
    const auto *b = reinterpret_cast<const int16_t *>(from);
    for (size_t i = 0; i < bytes / 2; ++i)
        a[i] = int16_t(std::clamp(int(a[i]) + int(b[i]), -32768, 32767));
}

// A time event's moment, this long from now.
const struct timeval *after(struct timeval &when, pa_usec_t usec)
{
    pa_gettimeofday(&when);
    return pa_timeval_add(&when, usec);
}

// Shared by a thread blocked in pa_threaded_mainloop_wait and a callback on the loop's thread.
// Both touch it only under the loop lock, and the callback's signal wakes the waiter so it can
// check done.
struct Wait {
    pa_threaded_mainloop *loop;
    bool done = false;
    bool ok = false;
};

} // namespace

PulseOutput::Lock::Lock(PulseOutput &out) : m_out(out) { pa_threaded_mainloop_lock(m_out.m_loop); }
PulseOutput::Lock::~Lock() { pa_threaded_mainloop_unlock(m_out.m_loop); }

// When connect fails, the partly built object is destroyed here, and its destructor stops and
// frees the loop if one was created.
std::unique_ptr<PulseOutput> PulseOutput::open(uint32_t rate)
{
    std::unique_ptr<PulseOutput> out(new PulseOutput);
    if (!out->connect(rate))
        return nullptr;
    return out;
}

// The loop thread is started before the lock is taken, so the state callbacks can run while this
// thread waits. m_everReady is still false, so a failure only marks the link Lost with no retry
// timer, and open returns nullptr.
bool PulseOutput::connect(uint32_t rate)
{
    m_rate = rate;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return false;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;

    Lock lock(*this);
    startAttempt();
    // A server that neither answers nor refuses is given up on after a while.
    waitWhileConnecting(ConnectTimeout);
    // The state becomes Ready only when the stream is ready, not merely the context, because only
    // onStreamState calls linkReady.
    return m_link == Link::Ready;
}

// Arms a one-shot timer that sets timer.done and signals. pa_threaded_mainloop_wait releases the
// lock while it sleeps, so state callbacks can run and wake this loop at every change. The timer
// is freed before returning because it points at the local Wait.
void PulseOutput::waitWhileConnecting(uint64_t limitUsec)
{
    Wait timer{m_loop};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval when;
    pa_time_event *timeout = api->time_new(
        api, after(when, limitUsec),
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *w) {
            auto *wait = static_cast<Wait *>(w);
            wait->done = true;
            pa_threaded_mainloop_signal(wait->loop, 0);
        },
        &timer);
    while (m_link == Link::Connecting && !timer.done)
        pa_threaded_mainloop_wait(m_loop);
    api->time_free(timeout);
}

// The lost handler and the pending retry are cleared under the lock before teardown, so no
// callback can reach the handler or restart a connection while the object is being destroyed. The
// loop is stopped only after the lock's scope has closed.
PulseOutput::~PulseOutput()
{
    if (!m_loop)
        return;
    {
        Lock lock(*this);
        m_onLost = nullptr;
        if (m_retry) {
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
            m_retry = nullptr;
        }
        teardown();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Callbacks are detached before disconnecting, so the disconnect cannot re-enter onStreamState or
// onContextState and call linkFailed for objects being dropped. The stream is dropped before the
// context it was created on.
void PulseOutput::teardown()
{
    if (m_stream) {
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

// Every attempt starts from a fresh context. PA_CONTEXT_NOAUTOSPAWN means no server is started
// when none is running. A failure to create or connect goes straight to linkFailed, which
// schedules the next try once the output has been ready before.
void PulseOutput::startAttempt()
{
    teardown();
    m_link = Link::Connecting;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tunewren");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "tunewren");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Tunewren", props);
    pa_proplist_free(props);
    if (!m_context) {
        linkFailed();
        return;
    }
    pa_context_set_state_callback(m_context, [](pa_context *, void *self) { onContextState(self); }, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        linkFailed();
}

// Each frame is two 16-bit samples, 4 bytes, which is why fill works in whole multiples of 4. At
// 44100 Hz the 400 ms target is 17640 frames, or 70560 bytes, and minreq is a quarter of that.
// Fields set to -1 take the server's defaults. The stream starts corked, which matches m_corked in
// linkReady.
void PulseOutput::openStream()
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, m_rate, 2};
    m_stream = pa_stream_new(m_context, "Tunewren", &format, nullptr);
    if (!m_stream) {
        linkFailed();
        return;
    }
    pa_stream_set_state_callback(m_stream, [](pa_stream *, void *self) { onStreamState(self); }, this);
    pa_stream_set_write_callback(m_stream, onWrite, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(TargetLatency, &format));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(pa_usec_to_bytes(RequestSize, &format));
    attr.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_INTERPOLATE_TIMING
                                         | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        linkFailed();
}

// The stream is opened only when none exists, and teardown clears it before each new context. The
// signal wakes any waitWhileConnecting or waitFor.
void PulseOutput::onContextState(void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    const pa_context_state_t state = pa_context_get_state(out->m_context);
    if (state == PA_CONTEXT_READY && !out->m_stream)
        out->openStream();
    else if (!PA_CONTEXT_IS_GOOD(state))
        out->linkFailed();
    pa_threaded_mainloop_signal(out->m_loop, 0);
}

void PulseOutput::onStreamState(void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    const pa_stream_state_t state = pa_stream_get_state(out->m_stream);
    if (state == PA_STREAM_READY)
        out->linkReady();
    else if (!PA_STREAM_IS_GOOD(state))
        out->linkFailed();
    pa_threaded_mainloop_signal(out->m_loop, 0);
}

// Runs at most once per connection. Queue bookkeeping is reset because the new stream holds
// nothing of ours. On the first connection nothing has been started and no volume needs to be
// carried over, so it returns early.
void PulseOutput::linkReady()
{
    if (m_link == Link::Ready)
        return;
    const bool again = m_everReady;
    m_link = Link::Ready;
    m_everReady = true;
    m_lostNotified = false;
    m_lostSince = 0;
    // A new stream at the server: nothing of ours is queued there, and it starts corked.
    m_corked = true;
    m_draining = false;
    m_drained = false;
    m_queueOwner = nullptr;
    for (Source *s : m_playing)
        s->writtenSinceFlush = 0;
    if (!again)
        return;
    if (m_volumeSet) {
        pa_cvolume volume;
        pa_cvolume_init(&volume);
        volume.channels = 2;
        volume.values[0] = toServerVolume(m_volumeLeft);
        volume.values[1] = toServerVolume(m_volumeRight);
        // This runs on the loop's thread, so the reply is not waited for; the operation is
        // released at once.
        if (pa_operation *op = pa_context_set_sink_input_volume(m_context, pa_stream_get_index(m_stream), &volume,
                                                                nullptr, nullptr))
            pa_operation_unref(op);
    }
    refresh();  // what was playing goes on
}

// Context and stream failures of the same attempt are handled once through the Lost check. Losing
// a ready link records the time and retries at once. Each failed retry retries a second later and,
// while something plays, notifies once LostNotice has passed. For example, with the server gone at
// 0 s, the failed attempt at about 3 s notifies.
void PulseOutput::linkFailed()
{
    const bool wasReady = m_link == Link::Ready;
    if (m_link == Link::Lost)
        return;
    m_link = Link::Lost;
    if (!m_everReady)
        return;  // the first connection: open() reports it
    const uint64_t now = pa_rtclock_now();
    if (wasReady)
        m_lostSince = now;
    else if (!m_playing.empty() && now - m_lostSince >= LostNotice)
        notifyLost();
    // Tearing the context down is left to the timer: this may run inside its own callback.
    scheduleAttempt(wasReady ? 0 : RetryInterval);
}

// An existing timer is restarted rather than a second one created, so at most one retry is ever
// pending.
void PulseOutput::scheduleAttempt(uint64_t delayUsec)
{
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval when;
    after(when, delayUsec);
    if (m_retry) {
        api->time_restart(m_retry, &when);
        return;
    }
    m_retry = api->time_new(
        api, &when,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self) { onRetryTimer(self); }, this);
}

// Frees its own event and clears m_retry so the next scheduleAttempt makes a new one. It does
// nothing if the link has left Lost meanwhile.
void PulseOutput::onRetryTimer(void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    pa_threaded_mainloop_get_api(out->m_loop)->time_free(out->m_retry);
    out->m_retry = nullptr;
    if (out->m_link == Link::Lost)
        out->startAttempt();
}

// Called at most once per outage; linkReady clears m_lostNotified.
void PulseOutput::notifyLost()
{
    if (m_lostNotified)
        return;
    m_lostNotified = true;
    if (m_onLost)
        m_onLost();
}

void PulseOutput::setLostHandler(std::function<void()> handler)
{
    Lock lock(*this);
    m_onLost = std::move(handler);
}

// Unlike reachServer, this takes the lock itself.
bool PulseOutput::serverReachable()
{
    Lock lock(*this);
    return m_link == Link::Ready;
}

// Cancels a pending retry so only one attempt runs. On the loop's thread it cannot wait, because
// the answer would come through that same thread, so it reports only what is known. A failure
// notifies even when nothing plays.
bool PulseOutput::reachServer()
{
    if (m_link == Link::Ready)
        return true;
    if (m_link == Link::Lost) {
        if (m_retry) {
            pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
            m_retry = nullptr;
        }
        startAttempt();
    }
    // A refused connection answers at once; a server that does not answer is not waited for long.
    if (!pa_threaded_mainloop_in_thread(m_loop))
        waitWhileConnecting(ReachWait);
    if (m_link == Link::Ready)
        return true;
    notifyLost();
    return false;
}

// The requested byte count is ignored; fill asks the stream how much it can take.
void PulseOutput::onWrite(pa_stream *, size_t, void *self)
{
    static_cast<PulseOutput *>(self)->fill();
}

// A stream pointer can exist before its connection is ready, so the link state and the stream's
// own state are both checked.
bool PulseOutput::streamUsable() const
{
    return m_link == Link::Ready && m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

// Takes over the operation reference; null means the request was not sent. On the loop's thread it
// releases without waiting. Elsewhere it relies on the operation's callback signalling the loop to
// wake the wait.
void PulseOutput::waitFor(pa_operation *op)
{
    if (!op)
        return;
    if (!pa_threaded_mainloop_in_thread(m_loop))
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
    pa_operation_unref(op);
}

// m_corked changes before the request, so repeated calls send nothing. Corking clears m_draining,
// so a late drain reply is ignored. While the stream is unusable it does nothing; linkReady then
// sets m_corked for the new stream.
void PulseOutput::cork(bool on)
{
    if (!streamUsable() || m_corked == on)
        return;
    m_corked = on;
    if (on)
        m_draining = false;
    waitFor(pa_stream_cork(
        m_stream, on ? 1 : 0,
        [](pa_stream *, int, void *self) { pa_threaded_mainloop_signal(static_cast<PulseOutput *>(self)->m_loop, 0); },
        this));
}

bool PulseOutput::anyLive() const
{
    return std::any_of(m_playing.begin(), m_playing.end(), [](const Source *s) { return !s->exhausted(); });
}

bool PulseOutput::isPlaying(const Source *source) const
{
    return std::find(m_playing.begin(), m_playing.end(), source) != m_playing.end();
}

// A source already in the list is not added again. After any flush, refresh refills and uncorks.
void PulseOutput::start(Source *source)
{
    if (!isPlaying(source))
        m_playing.push_back(source);
    // Audio of another source, held since it halted, is not played before this one.
    if (m_corked && m_queueOwner && m_queueOwner != source)
        flush();
    refresh();
}

// Corks only when no source remains. With others still playing, this source's queued audio keeps
// playing out.
void PulseOutput::halt(Source *source)
{
    m_playing.erase(std::remove(m_playing.begin(), m_playing.end(), source), m_playing.end());
    if (m_playing.empty())
        cork(true);
}

// The flush drops the whole server queue and resets the counts of every playing source, not only
// this one.
void PulseOutput::remove(Source *source)
{
    m_playing.erase(std::remove(m_playing.begin(), m_playing.end(), source), m_playing.end());
    if (source->writtenSinceFlush > 0 || m_queueOwner == source)
        flush();
    if (m_queueOwner == source)
        m_queueOwner = nullptr;
    if (m_playing.empty())
        cork(true);
}

// Only the playing sources' counts are reset; a halted source keeps its count.
void PulseOutput::flush()
{
    if (!streamUsable())
        return;
    if (pa_operation *op = pa_stream_flush(m_stream, nullptr, nullptr))
        pa_operation_unref(op);
    for (Source *s : m_playing)
        s->writtenSinceFlush = 0;
    m_queueOwner = nullptr;
}

// Fills before uncorking, so the server has data when it starts. When every source has run out,
// fill's drainWhenIdle handles it instead.
void PulseOutput::refresh()
{
    if (m_playing.empty())
        return;
    fill();
    if (anyLive())
        cork(false);
}

void PulseOutput::kick()
{
    Lock lock(*this);
    refresh();
}

// Stream latency, converted to bytes at 4 bytes per frame: 250 ms at 48000 Hz is 12000 frames, or
// 48000 bytes. It gives 0 after a finished drain, on an error, or for a negative latency.
int64_t PulseOutput::queuedBytes()
{
    if (!streamUsable() || m_drained)
        return 0;
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &usec, &negative) < 0 || negative)
        return 0;
    const pa_sample_spec format{PA_SAMPLE_S16LE, m_rate, 2};
    return int64_t(pa_usec_to_bytes(usec, &format));
}

// Each pass rebuilds the live list, since a source can run out while rendering. The first source
// renders into the server's buffer, and later ones are mixed over it. If a later source yields
// more, the gap is zeroed first: with 1000 and 4000 bytes, bytes 1000 to 3999 become silence
// before mixing. A short pass means a starved source, so the loop stops and waits for kick.
void PulseOutput::fill()
{
    if (!streamUsable())
        return;
    std::vector<Source *> live;
    for (;;) {
        size_t writable = pa_stream_writable_size(m_stream);
        if (writable == size_t(-1) || writable < 4)
            break;
        live.clear();
        for (Source *s : m_playing)
            if (!s->exhausted())
                live.push_back(s);
        if (live.empty())
            break;
        // begin_write may hand back a different size, so both the request and the result are cut
        // to whole frames.
        writable -= writable % 4;
        void *data = nullptr;
        size_t size = writable;
        if (pa_stream_begin_write(m_stream, &data, &size) < 0 || !data)
            break;
        size = std::min(size, writable);
        size -= size % 4;
        char *buffer = static_cast<char *>(data);
        size_t produced = live[0]->render(buffer, size);
        live[0]->writtenSinceFlush += int64_t(produced);
        for (size_t i = 1; i < live.size(); ++i) {
            m_mixBuffer.resize(size);
            const size_t got = live[i]->render(m_mixBuffer.data(), size);
            if (got > produced) {
                std::memset(buffer + produced, 0, got - produced);
                produced = got;
            }
            mixInto(buffer, m_mixBuffer.data(), got);
            live[i]->writtenSinceFlush += int64_t(got);
        }
        if (produced == 0) {
            pa_stream_cancel_write(m_stream);
            break;
        }
        pa_stream_write(m_stream, buffer, produced, nullptr, 0, PA_SEEK_RELATIVE);
        m_drained = false;
        m_queueOwner = live[0];
        m_draining = false;
        if (produced < size)
            break;
    }
    drainWhenIdle();
}

void PulseOutput::drainWhenIdle()
{
    // Everything that plays has run out: let the queue play out, then cork.
    if (m_corked || m_draining || m_playing.empty() || anyLive())
        return;
    // Writing new data in fill, or corking, clears this flag, which makes onDrained ignore a drain
    // that is out of date.
    m_draining = true;
    if (pa_operation *op = pa_stream_drain(m_stream, onDrained, this))
        pa_operation_unref(op);
}

// Acts only on the drain still wanted and only if no source came back to life. m_drained makes
// queuedBytes report 0 until the next write.
void PulseOutput::onDrained(pa_stream *, int success, void *self)
{
    auto *out = static_cast<PulseOutput *>(self);
    if (!out->m_draining)
        return;
    out->m_draining = false;
    if (success && !out->anyLive()) {
        out->m_drained = true;
        out->cork(true);
    }
}

// The volume is kept even without a stream, so linkReady reapplies it after a reconnection; false
// is returned then. On the loop's thread waitFor does not wait, so wait.ok stays false.
bool PulseOutput::setVolume(uint16_t left, uint16_t right)
{
    Lock lock(*this);
    m_volumeSet = true;
    m_volumeLeft = left;
    m_volumeRight = right;
    if (!streamUsable())
        return false;
    pa_cvolume volume;
    pa_cvolume_init(&volume);
    volume.channels = 2;
    volume.values[0] = toServerVolume(left);
    volume.values[1] = toServerVolume(right);
    Wait wait{m_loop};
    waitFor(pa_context_set_sink_input_volume(
        m_context, pa_stream_get_index(m_stream), &volume,
        [](pa_context *, int success, void *w) {
            auto *wait = static_cast<Wait *>(w);
            wait->ok = success != 0;
            wait->done = true;
            pa_threaded_mainloop_signal(wait->loop, 0);
        },
        &wait));
    return wait.ok;
}

bool PulseOutput::volume(uint16_t &left, uint16_t &right)
{
    Lock lock(*this);
    if (!streamUsable())
        return false;
    struct Read {
        Wait wait;
        pa_cvolume volume{};
    } read{{m_loop}, {}};
    // The callback may also run with a null info; only a real reply with a volume marks success.
    waitFor(pa_context_get_sink_input_info(
        m_context, pa_stream_get_index(m_stream),
        [](pa_context *, const pa_sink_input_info *info, int, void *r) {
            auto *read = static_cast<Read *>(r);
            if (info && info->has_volume) {
                read->volume = info->volume;
                read->wait.ok = true;
            }
            pa_threaded_mainloop_signal(read->wait.loop, 0);
        },
        &read));
    if (!read.wait.ok || read.volume.channels == 0)
        return false;
    left = fromServerVolume(read.volume.values[0]);
    // For a mono reply, right copies the left value.
    right = fromServerVolume(read.volume.values[read.volume.channels > 1 ? 1 : 0]);
    return true;
}

} // namespace tw::audio
