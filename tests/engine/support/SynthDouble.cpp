/*
 * Fakes the synthesis function table in memory: a create parses a settings text into a small
 * struct and hands out its address as an opaque handle, which the other functions cast back. Runs
 * compute their output from the timing entries passed in, while the real-time steps log frames
 * until their fixed storage is full. Static atomics count handles and runs, and one shared gate
 * can hold creates back. Tests read the logs through live handles; only the pitch log is also kept
 * after its handle is destroyed.
 */
#include "tests/engine/support/SynthDouble.h"

#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace enginetest
{
// Static storage starts these at zero; live falls only when a handle is destroyed, never through
// resetCounters.
std::atomic<int> SynthDouble::live[numKinds];
std::atomic<int> SynthDouble::created[numKinds];
std::atomic<int> SynthDouble::timingRuns, SynthDouble::pitchRuns, SynthDouble::timbreRuns;
std::atomic<int> SynthDouble::waitingCreates { 0 };

namespace
{
struct CreateGate
{
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};

CreateGate& gate()
{
    static CreateGate g;
    return g;
}

void waitWhileHeld()
{
    auto& g = gate();
    std::unique_lock<std::mutex> lock (g.mutex);
    // Counted under the mutex before waiting, so a test that sees a nonzero value knows a create
    // has reached the gate. An open gate raises it only briefly.
    ++SynthDouble::waitingCreates;
    // The predicate is tested before the first sleep, so an open gate lets the create straight
    // through. After a minute the create goes on even if the gate is still held.
    g.released.wait_for (lock, std::chrono::minutes (1), [&] { return ! g.held; });
    --SynthDouble::waitingCreates;
}

using Settings = std::map<std::string, std::string>;

/** "<kind> key=value ..." of a blob; empty when the kind differs. */
bool parse (const void* blob, int32_t length, const char* kind, Settings& settings)
{
    if (blob == nullptr || length <= 0)
        return false;
    std::istringstream in (std::string (static_cast<const char*> (blob), (size_t) length));
    std::string word;
    if (! (in >> word) || word != kind)
        return false;
    while (in >> word)
    {
        // Splits at the first equals sign, so icon=QQ== keeps the value QQ== with its padding.
        // Words without one are skipped, and a repeated key keeps its last value. Values cannot
        // hold blanks, which end a word.
        const auto eq = word.find ('=');
        if (eq != std::string::npos)
            settings[word.substr (0, eq)] = word.substr (eq + 1);
    }
    if (settings.count ("hold") != 0)
        waitWhileHeld();
    if (settings.count ("delay") != 0)   // after the hold: a released create still takes this long
        std::this_thread::sleep_for (std::chrono::milliseconds (std::stoi (settings["delay"])));
    // Only the key's presence counts, so fail=0 fails too, and a failing create still waits and
    // sleeps first.
    return settings.count ("fail") == 0;
}

int intOf (const Settings& s, const char* key, int fallback)
{
    const auto it = s.find (key);
    return it == s.end() ? fallback : std::stoi (it->second);
}

float floatOf (const Settings& s, const char* key, float fallback)
{
    const auto it = s.find (key);
    return it == s.end() ? fallback : std::stof (it->second);
}

// Returns exactly count names. Without a names key they are numbered, as in singer0, singer1; with
// one, the list is cut or filled up with "-", so count 3 and names=a,b give a, b and -. The name
// getters treat - as no name.
std::vector<std::string> namesOf (const Settings& s, int count, const char* prefix)
{
    std::vector<std::string> names;
    const auto it = s.find ("names");
    if (it == s.end())
    {
        for (int i = 0; i < count; ++i)
            names.push_back (prefix + std::to_string (i));
        return names;
    }
    std::stringstream list (it->second);
    std::string name;
    while (std::getline (list, name, ','))
        names.push_back (name);
    names.resize ((size_t) count, "-");
    return names;
}

struct FakeTiming
{
    TimingModelInput last {};
    std::vector<DornNote> lastNotes;
};

struct FakePitch
{
    int rate, hop, width, singers;
    std::vector<std::string> names;
    float vibrato;
    int lookBack;
    int64_t work;
};

// log gets its full size at creation; count says how many of its records are filled and is raised
// only after a record is written.
struct FakeRealtimePitch
{
    float vibrato;
    int lookBack;
    int64_t work;
    std::vector<PitchFrameRecord> log;
    std::atomic<size_t> count { 0 };
};

struct FakeTimbre
{
    int rate, hop, width, groups, latency;
    int64_t work;
    std::vector<std::string> names;
    bool meta;
    std::string icon;
    float a, b;
};

struct FakeSynth
{
    float a, b;
    int latency;
    int64_t work;
    std::vector<SynthFrameRecord> log;
    std::atomic<size_t> count { 0 };
};

// 32,768 records per handle; later frames are still answered but not logged.
constexpr size_t kLogCapacity = 1 << 15;

// Handles are addresses of the fake structs under another type. Nothing checks the cast, so Fake
// must be the type that the matching create allocated.
template <typename Fake, typename Handle>
Fake* fake (Handle* h)
{
    return reinterpret_cast<Fake*> (h);
}
template <typename Fake, typename Handle>
const Fake* fake (const Handle* h)
{
    return reinterpret_cast<const Fake*> (h);
}

void made (ModelKind kind)
{
    ++SynthDouble::live[kind];
    ++SynthDouble::created[kind];
}

// ---- timing ---------------------------------------------------------------------------------

TimingModel* timingCreate (const void* blob, int32_t length)
{
    Settings s;
    if (! parse (blob, length, "timing", s))
        return nullptr;
    made (timingKind);
    return reinterpret_cast<TimingModel*> (new FakeTiming());
}

void timingDestroy (TimingModel* m)
{
    if (m != nullptr)
        --SynthDouble::live[timingKind];
    delete fake<FakeTiming> (m);
}

// Between 1 and 8 entries per note: a count of 0 still gives one entry, and 12 gives 8.
int32_t phonemesOf (const DornNote& n)
{
    return std::max (1, std::min (8, n.phonemeCount));
}

int32_t timingCount (const TimingModel* m, const TimingModelInput* in)
{
    if (m == nullptr || in == nullptr || in->count < 0)
        return -1;
    int32_t total = 0;
    for (int32_t i = 0; i < in->count; ++i)
        total += phonemesOf (in->notes[i]);
    return total;
}

int32_t timingRun (const TimingModel* m, const TimingModelInput* in, PhonemeTimingList* list)
{
    if (m == nullptr || in == nullptr || list == nullptr)
        return -1;
    ++SynthDouble::timingRuns;
    auto* timing = const_cast<FakeTiming*> (fake<FakeTiming> (m));
    // Copies the notes and then points the saved input at the copy; saving the struct alone would
    // leave it pointing at memory the caller may free.
    timing->lastNotes.assign (in->notes, in->notes + in->count);
    timing->last = *in;
    timing->last.notes = timing->lastNotes.data();
    int32_t written = 0;
    for (int32_t i = 0; i < in->count; ++i)
    {
        const DornNote& n = in->notes[i];
        const int32_t k = phonemesOf (n);
        // On entry list->count is the room in entries, so whatever goes beyond it is dropped; at
        // the end it becomes the number written.
        for (int32_t j = 0; j < k && written < list->count; ++j)
        {
            PhonemeTiming& e = list->entries[written++];
            e = PhonemeTiming {};
            // A note from 0 to 4 with four phonemes gives its second entry (j = 1, k = 4) the span
            // 1 to 2. An end uses the same formula as the next start, so the entries meet exactly.
            e.start = n.start + (n.end - n.start) * j / k;
            e.end = n.start + (n.end - n.start) * (j + 1) / k;
            e.pitch = n.pitch;
            e.noteStart = j == 0;
            // Symbols take eight bytes and need no terminator. A note without phonemes gets "sil"
            // with its zero byte, and the reset above has cleared the rest.
            if (n.phonemeCount > 0)
                std::memcpy (e.symbol, n.phonemes[j], 8);
            else
                std::memcpy (e.symbol, "sil", 4);
            e.phonemeValue = i;
        }
    }
    list->count = written;
    return 0;
}

/** The entry sounding at time t, or null. */
const PhonemeTiming* entryAt (const PhonemeTimingList* list, double t)
{
    // The end is exclusive, so a time on the border of two entries belongs to the later one.
    for (int32_t i = 0; i < list->count; ++i)
        if (list->entries[i].start <= t && t < list->entries[i].end)
            return &list->entries[i];
    return nullptr;
}

// Whole frames up to the last entry's end, limited to room: at rate 32000 and hop 160 an end of
// 0.0125 gives 2.5, hence 2 rows. The entries must be in time order, as only the last is looked
// at.
int32_t rowsFor (const PhonemeTimingList* list, int rate, int hop, int32_t room)
{
    const double end = list->count > 0 ? list->entries[list->count - 1].end : 0.0;
    return std::max (0, std::min (room, (int32_t) std::trunc (end * rate / hop)));
}

// ---- pitch ----------------------------------------------------------------------------------

PitchModel* pitchCreate (const void* blob, int32_t length)
{
    Settings s;
    if (! parse (blob, length, "pitch", s))
        return nullptr;
    const int singers = intOf (s, "singers", 2);
    auto* p = new FakePitch { intOf (s, "rate", 32000),       intOf (s, "hop", 160),
                              intOf (s, "width", 4),          singers,
                              namesOf (s, singers, "singer"), floatOf (s, "vibrato", 20.0f),
                              intOf (s, "lookback", 4),       intOf (s, "work", 1) };
    made (pitchKind);
    return reinterpret_cast<PitchModel*> (p);
}

void pitchDestroy (PitchModel* m)
{
    if (m != nullptr)
        --SynthDouble::live[pitchKind];
    delete fake<FakePitch> (m);
}

int32_t pitchInfo (const PitchModel* m, PitchModelInfo* info)
{
    if (m == nullptr || info == nullptr)
        return -1;
    const auto* p = fake<FakePitch> (m);
    *info = PitchModelInfo { p->rate, p->hop, p->width + 9, p->singers, 9 };
    return 0;
}

// The length leaves out the terminator. A position out of range and the name - both answer -1. The
// handle itself must not be null.
int32_t singerNameLength (const PitchModel* m, int32_t i)
{
    const auto* p = fake<FakePitch> (m);
    if (i < 0 || i >= (int32_t) p->names.size() || p->names[(size_t) i] == "-")
        return -1;
    return (int32_t) p->names[(size_t) i].size();
}

int32_t singerName (const PitchModel* m, int32_t i, char* buffer, int32_t size)
{
    if (singerNameLength (m, i) < 0)
        return -1;
    // strncpy adds a terminator only when size is larger than the name, so the caller passes at
    // least the length plus one.
    std::strncpy (buffer, fake<FakePitch> (m)->names[(size_t) i].c_str(), (size_t) size);
    return 0;
}

int32_t pitchRun (const PitchModel* m, const PhonemeTimingList* list, FrameMatrix* matrix)
{
    if (m == nullptr || list == nullptr || matrix == nullptr)
        return -1;
    ++SynthDouble::pitchRuns;
    const auto* p = fake<FakePitch> (m);
    // matrix->frames is the room in rows on entry and the number of rows filled on return.
    const int32_t rows = rowsFor (list, p->rate, p->hop, matrix->frames);
    for (int32_t r = 0; r < rows; ++r)
    {
        float* row = matrix->data + (size_t) r * (size_t) matrix->stride;
        // Samples the middle of the frame: row 0 at hop 160 and rate 32000 looks at 0.0025. Where
        // no entry sounds, pitch and symbol code are both zero.
        const auto* e = entryAt (list, (r + 0.5) * p->hop / p->rate);
        row[0] = e != nullptr ? e->pitch : 0.0f;
        row[1] = e != nullptr ? SynthDouble::symbolCode (e->symbol) : 0.0f;
        for (int32_t j = 2; j < matrix->stride; ++j)
            row[j] = row[0] + (float) j;
    }
    matrix->frames = rows;
    return 0;
}

RealtimePitch* realtimePitchCreate (const PitchModel* m, const RealtimePitchFrame* initial)
{
    if (m == nullptr || initial == nullptr || initial->row == nullptr)
        return nullptr;
    for (int32_t j = 0; j < fake<FakePitch> (m)->width + 9; ++j)
        if (initial->row[j] != 0.0f)
            return nullptr;   // the initial row must be all zeros
    auto* g = new FakeRealtimePitch();
    g->vibrato = fake<FakePitch> (m)->vibrato;
    g->lookBack = fake<FakePitch> (m)->lookBack;
    g->work = fake<FakePitch> (m)->work;
    g->log.resize (kLogCapacity);
    made (realtimePitchKind);
    return reinterpret_cast<RealtimePitch*> (g);
}

int32_t realtimePitchProcess (RealtimePitch* h, const RealtimePitchFrame* frame, float* out)
{
    if (h == nullptr || frame == nullptr || out == nullptr)
        return -1;
    auto* g = fake<FakeRealtimePitch> (h);
    out[0] = frame->row[0];
    out[1] = g->vibrato;
    // Relaxed is enough for the stepping thread reading its own counter. The release store below
    // publishes the filled record to the acquire load in pitchLog, so it has to come last. Only
    // one thread at a time may step a handle.
    const size_t n = g->count.load (std::memory_order_relaxed);
    if (n < g->log.size())
    {
        g->log[n] = { frame->row[0], frame->row[1], frame->powerControl, frame->fuzziness, frame->singerIndex };
        g->count.store (n + 1, std::memory_order_release);
    }
    return 0;
}

/** The log of the real-time pitch handle destroyed last (a background job's own generator). */
std::mutex retiredPitchLogMutex;
std::vector<PitchFrameRecord> retiredPitchLog;

void realtimePitchDestroy (RealtimePitch* h)
{
    if (h != nullptr)
    {
        --SynthDouble::live[realtimePitchKind];
        const auto* g = fake<FakeRealtimePitch> (h);
        const std::lock_guard<std::mutex> lock (retiredPitchLogMutex);
        // Must run before the delete below; it replaces the previous log and takes only the filled
        // records, not the whole storage.
        retiredPitchLog.assign (g->log.begin(), g->log.begin() + (std::ptrdiff_t) g->count.load());
    }
    delete fake<FakeRealtimePitch> (h);
}

int32_t realtimePitchLookBack (const RealtimePitch* h)
{
    return h != nullptr ? fake<FakeRealtimePitch> (h)->lookBack : -1;
}

int64_t realtimePitchWork (const RealtimePitch* h)
{
    return h != nullptr ? fake<FakeRealtimePitch> (h)->work : -1;
}

// ---- timbre ---------------------------------------------------------------------------------

TimbreModel* timbreCreate (const void* blob, int32_t length)
{
    Settings s;
    if (! parse (blob, length, "timbre", s))
        return nullptr;
    const int groups = intOf (s, "groups", 2);
    auto* t = new FakeTimbre { intOf (s, "rate", 32000),
                               intOf (s, "hop", 160),
                               intOf (s, "width", 6),
                               groups,
                               intOf (s, "latency", 320),
                               intOf (s, "work", 19),
                               namesOf (s, groups, "group"),
                               intOf (s, "meta", 1) != 0,
                               s.count ("icon") ? s["icon"] : std::string(),
                               floatOf (s, "a", 0.25f),
                               floatOf (s, "b", 0.125f) };
    made (timbreKind);
    return reinterpret_cast<TimbreModel*> (t);
}

void timbreDestroy (TimbreModel* m)
{
    if (m != nullptr)
        --SynthDouble::live[timbreKind];
    delete fake<FakeTimbre> (m);
}

int32_t timbreInfo (const TimbreModel* m, TimbreModelInfo* info)
{
    if (m == nullptr || info == nullptr)
        return -1;
    const auto* t = fake<FakeTimbre> (m);
    *info = TimbreModelInfo { t->rate, t->hop, t->groups, t->width + 7, 7, 0 };
    return 0;
}

int32_t groupNameLength (const TimbreModel* m, int32_t i)
{
    const auto* t = fake<FakeTimbre> (m);
    if (i < 0 || i >= (int32_t) t->names.size() || t->names[(size_t) i] == "-")
        return -1;
    return (int32_t) t->names[(size_t) i].size();
}

int32_t groupName (const TimbreModel* m, int32_t i, char* buffer, int32_t size)
{
    if (groupNameLength (m, i) < 0)
        return -1;
    std::strncpy (buffer, fake<FakeTimbre> (m)->names[(size_t) i].c_str(), (size_t) size);
    return 0;
}

int32_t metadataLength (const TimbreModel* m, const MetadataQuery* q)
{
    const auto* t = fake<FakeTimbre> (m);
    if (! t->meta || q->index < 0 || q->index >= t->groups)
        return -1;
    if (std::strcmp (q->key, "decoder_group_icon") == 0)
        return (int32_t) t->icon.size();
    return -1;
}

int32_t metadata (const TimbreModel* m, const MetadataQuery* q, MetadataBuffer* b)
{
    const auto* t = fake<FakeTimbre> (m);
    if (! t->meta || q->index < 0 || q->index >= t->groups)
        return -1;
    if (std::strcmp (q->key, "decoder_group_icon") == 0)
    {
        if ((int32_t) t->icon.size() >= b->size)
            return -1;
        std::memcpy (b->data, t->icon.c_str(), t->icon.size() + 1);
        return 0;
    }
    // The numbers depend on the group: index 2 gives a mean of -100 and a deviation of 152.
    double value = 0.0;
    if (std::strcmp (q->key, "decoder_group_pitch_mean") == 0)
        value = 100.0 * q->index - 300.0;
    else if (std::strcmp (q->key, "decoder_group_pitch_std") == 0)
        value = 150.0 + q->index;
    else
        return -1;
    if (b->size < 8)
        return -1;
    std::memcpy (b->data, &value, 8);
    b->size = 8;
    return 0;
}

int32_t timbreRun (const TimbreModel* m, const PhonemeTimingList* list, FrameMatrix* matrix)
{
    if (m == nullptr || list == nullptr || matrix == nullptr)
        return -1;
    ++SynthDouble::timbreRuns;
    const auto* t = fake<FakeTimbre> (m);
    const int32_t rows = rowsFor (list, t->rate, t->hop, matrix->frames);
    for (int32_t r = 0; r < rows; ++r)
    {
        float* row = matrix->data + (size_t) r * (size_t) matrix->stride;
        const auto* e = entryAt (list, (r + 0.5) * t->hop / t->rate);
        row[0] = e != nullptr ? SynthDouble::symbolCode (e->symbol) : 0.0f;
        // Columns 1 to 6 are written whatever the stride, so it must be at least 7.
        for (int32_t j = 1; j < 7; ++j)
            row[j] = (float) j;
        // Pitch 6000 gives 6 + 0.07 = 6.07 in column 7; without an entry only the 0.07 is left.
        for (int32_t j = 7; j < matrix->stride; ++j)
            row[j] = (e != nullptr ? e->pitch / 1000.0f : 0.0f) + 0.01f * (float) j;
    }
    matrix->frames = rows;
    return 0;
}

RealtimeSynth* synthCreate (const TimbreModel* m, VocoderModel* const* vocoder, const RealtimeSynthFrame* initial)
{
    // vocoder must point to a handle that is still null; a null pointer or a set handle is
    // refused.
    if (m == nullptr || initial == nullptr || initial->row == nullptr || vocoder == nullptr || *vocoder != nullptr)
        return nullptr;
    const auto* t = fake<FakeTimbre> (m);
    for (int32_t j = 0; j < t->width + 7; ++j)
        if (initial->row[j] != 0.0f)
            return nullptr;
    auto* s = new FakeSynth();
    s->a = t->a;
    s->b = t->b;
    s->latency = t->latency;
    s->work = t->work;
    s->log.resize (kLogCapacity);
    made (realtimeSynthKind);
    return reinterpret_cast<RealtimeSynth*> (s);
}

int32_t synthProcess (RealtimeSynth* h, const RealtimeSynthFrame* frame, float* buffer)
{
    if (h == nullptr || frame == nullptr || buffer == nullptr)
        return -1;
    auto* s = fake<FakeSynth> (h);
    // buffer takes two arrays of 256 values back to back, 512 floats in all.
    for (int i = 0; i < 256; ++i)
    {
        buffer[i] = s->a;
        buffer[256 + i] = s->b;
    }
    const size_t n = s->count.load (std::memory_order_relaxed);
    if (n < s->log.size())
    {
        // Keeps columns 0 and 5 to 8, so the row must have at least nine values.
        const float* r = frame->row;
        s->log[n] = {
            r[0], r[5], r[6], r[7], r[8], frame->pitch, frame->power, frame->formant, frame->air, frame->group
        };
        s->count.store (n + 1, std::memory_order_release);
    }
    return 0;
}

int32_t synthLatency (const RealtimeSynth* h)
{
    return fake<FakeSynth> (h)->latency;
}

int64_t synthWork (const RealtimeSynth* h)
{
    return h != nullptr ? fake<FakeSynth> (h)->work : -1;
}

void synthDestroy (RealtimeSynth* h)
{
    if (h != nullptr)
        --SynthDouble::live[realtimeSynthKind];
    delete fake<FakeSynth> (h);
}
}   // namespace

const Kesto::SynthFunctions& SynthDouble::table()
{
    // Filled by position: the order must match the members of Kesto::SynthFunctions. Being static,
    // the returned reference stays valid until the program ends.
    static const Kesto::SynthFunctions functions {
        timingCreate,
        timingDestroy,
        timingCount,
        timingRun,
        pitchCreate,
        pitchDestroy,
        pitchInfo,
        singerNameLength,
        singerName,
        pitchRun,
        realtimePitchCreate,
        realtimePitchProcess,
        realtimePitchDestroy,
        realtimePitchLookBack,
        realtimePitchWork,
        timbreCreate,
        timbreDestroy,
        timbreInfo,
        groupNameLength,
        groupName,
        metadataLength,
        metadata,
        timbreRun,
        synthCreate,
        synthProcess,
        synthLatency,
        synthWork,
        synthDestroy,
    };
    return functions;
}

void SynthDouble::holdCreates()
{
    const std::lock_guard<std::mutex> lock (gate().mutex);
    gate().held = true;
}

void SynthDouble::releaseCreates()
{
    {
        // Changing the flag under the mutex keeps a create from checking it, missing the
        // notification and then sleeping on. The notification follows outside the lock, so woken
        // creates can take it at once. A second release does no harm.
        const std::lock_guard<std::mutex> lock (gate().mutex);
        gate().held = false;
    }
    gate().released.notify_all();
}

void SynthDouble::resetCounters()
{
    for (auto& c : created)
        c = 0;
    timingRuns = pitchRuns = timbreRuns = 0;
}

std::vector<SynthFrameRecord> SynthDouble::synthLog (const RealtimeSynth* h)
{
    const auto* s = fake<FakeSynth> (h);
    // The acquire load pairs with the release store in synthProcess, so the records below the
    // count are complete. The result is a copy, but the handle must be alive for it.
    return { s->log.begin(), s->log.begin() + (std::ptrdiff_t) s->count.load (std::memory_order_acquire) };
}

std::vector<PitchFrameRecord> SynthDouble::pitchLog (const RealtimePitch* h)
{
    const auto* g = fake<FakeRealtimePitch> (h);
    return { g->log.begin(), g->log.begin() + (std::ptrdiff_t) g->count.load (std::memory_order_acquire) };
}

std::vector<PitchFrameRecord> SynthDouble::lastDestroyedPitchLog()
{
    const std::lock_guard<std::mutex> lock (retiredPitchLogMutex);
    return retiredPitchLog;
}

// Only the counts go back to zero; the storage stays and is overwritten from the start. Call it
// while no step is running, since a step in progress would store its old count plus one.
void SynthDouble::clearLogs (RealtimePitch* p, RealtimeSynth* s)
{
    if (p != nullptr)
        fake<FakeRealtimePitch> (p)->count = 0;
    if (s != nullptr)
        fake<FakeSynth> (s)->count = 0;
}

// The notes pointer in the returned copy leads into the handle and lasts until its next run or its
// destruction.
TimingModelInput SynthDouble::lastTimingInput (const TimingModel* m)
{
    return fake<FakeTiming> (m)->last;
}

// Order matters: "ab" gives 97 * 0.5 + 98 = 146.5 and "ba" gives 146. Reading stops at a zero byte
// or after eight characters, and an empty symbol gives 0, like a row without an entry.
float SynthDouble::symbolCode (const char* symbol8)
{
    float code = 0.0f;
    for (int i = 0; i < 8 && symbol8[i] != 0; ++i)
        code = code * 0.5f + (float) (unsigned char) symbol8[i];
    return code;
}

std::shared_ptr<RozovAR::Resource::ModelData> doubleVoice (const std::string& pitchExtra,
                                                           const std::string& timbreExtra)
{
    const auto& f = SynthDouble::table();
    auto data = std::make_shared<RozovAR::Resource::ModelData> (f);
    // The extras come last in each text and a later key wins, so width=8 in pitchExtra overrides
    // the 4.
    const auto timing = timingText(), pitch = pitchText (4, 2, pitchExtra), timbre = timbreText (6, 2, timbreExtra);
    data->timingModel = f.timingModelCreate (timing.data(), (int32_t) timing.size());
    data->pitchModel = f.pitchModelCreate (pitch.data(), (int32_t) pitch.size());
    f.pitchModelGetInfo (data->pitchModel, &data->pitchInfo);
    // Both real-time creates demand an all-zero row. By default they read 4 + 9 and 6 + 7 values;
    // a width set through the extras must keep its sum within this length.
    const std::vector<float> zeros (1100, 0.0f);
    const RealtimePitchFrame pitchFrame { zeros.data(), 0.0f, 0.0f, 0 };
    data->realtimePitch = f.realtimePitchCreate (data->pitchModel, &pitchFrame);
    data->timbreModel = f.timbreModelCreate (timbre.data(), (int32_t) timbre.size());
    f.timbreModelGetInfo (data->timbreModel, &data->timbreInfo);
    const RealtimeSynthFrame synthFrame { zeros.data(), 0.0f, 0.0f, 0, 0.0f, 0.0f };
    data->realtimeSynth = f.realtimeSynthCreate (data->timbreModel, &data->vocoderModel, &synthFrame);
    data->synthLatency = f.realtimeSynthGetLatency (data->realtimeSynth);
    data->pitchStepWork = f.realtimePitchGetStepWork (data->realtimePitch);
    data->synthStepWork = f.realtimeSynthGetStepWork (data->realtimeSynth);
    data->singerCount = data->pitchInfo.singerCount;
    data->groupCount = data->timbreInfo.decoderGroupCount;
    data->fileSet.timingSinger = 1;
    return data;
}

std::string timingText (const std::string& extra)
{
    return "timing " + extra;
}

std::string pitchText (int width, int singers, const std::string& extra)
{
    return "pitch width=" + std::to_string (width) + " singers=" + std::to_string (singers) + " " + extra;
}

std::string timbreText (int width, int groups, const std::string& extra)
{
    return "timbre width=" + std::to_string (width) + " groups=" + std::to_string (groups) + " " + extra;
}
}   // namespace enginetest
