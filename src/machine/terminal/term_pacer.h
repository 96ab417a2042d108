// term_pacer.h - how often frames go out over the link to the terminal,
// and how large.
//
// A frame ends with a question (DA1) that the terminal answers once it
// has taken the frame, so the pacer knows what is still on its way, and
// the round trips, less the link's delay, tell how fast the link is. A key
// typed meanwhile reaches the program soon, but what the program then
// writes to give the terminal back arrives behind the frames on their way:
// those may take no longer to cross the link than the form's budget. Until
// the link is measured, one frame at a time; then another may follow
// before the answer where both still cross in time (on a link of long
// delay the frames keep it busy).
//
// The forms a frame may take are a ladder, the largest first, in families
// (the images: sixel at full size, then smaller; the half blocks: 24-bit,
// then 256 colors). Each frame is made in the current form and offered
// (pacer_fits): where it would take longer than the budget to cross the link
// as last measured (until measured, the slowest link served unless the
// terminal answers at once), the form
// steps down and the frame is made again, down to the last form, which
// always goes. A family is left for the next only once the link is
// measured too slow for it, and never entered again (images given up for
// half blocks stay given up); within a family, the form steps back up
// once the link has shown room.
//
// Where the terminal answers no question, frames go out by the period
// alone. A pure state machine over the times things happened, so that any
// link can be played in a test on a fake clock.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_PACER_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_PACER_H

#include <cstddef>
#include <cstdint>

// One form a frame may take.
struct PacerForm {
    int64_t budget_ns;  // the longest a frame may take to cross the link
    uint32_t weight;    // its size beside the other forms of its family
    uint8_t family;
};

const unsigned most_pacer_forms = 8;
const unsigned most_on_their_way = 4;
// Assumed of a link until a frame has measured it: 256 kbit/s; or, where
// the terminal answered a question alone this soon, 100 Mbit/s.
const int64_t slowest_link_bytes_per_s = 32000;
const int64_t near_link_delay_ns = 20 * 1000000LL;
const int64_t near_link_bytes_per_s = 12500000;
// An answer to a frame not come in this long is taken as lost.
const int64_t frame_patience_ns = 5000 * 1000000LL;
// Frames smaller than this say how long the link takes, not how fast it is.
const size_t measured_frame_bytes = 4096;
// After a frame refused, the form steps up again no sooner than this.
const int64_t climb_pause_ns = 3000 * 1000000LL;
// The answers still due when the terminal is given back are waited for
// this long at least, at most this long, or the longest round trip seen
// twice over.
const int64_t settle_least_ns = 300 * 1000000LL;
const int64_t settle_most_ns = 2500 * 1000000LL;

struct LinkPacer {
    PacerForm forms[most_pacer_forms] = {};
    unsigned form_count = 0;
    unsigned form = 0;  // the form of the next frame, 0 the largest
    bool any_sent = false;
    int64_t last_sent_ns = 0;
    size_t last_bytes = 0;  // the latest frame's size
    unsigned last_form = 0;
    // The frames (or a question alone) on their way, oldest first: when
    // each went, its size, how long its answer is waited for.
    struct OnItsWay {
        int64_t sent_ns;
        size_t bytes;
        int64_t patience_ns;
    } on_its_way[most_on_their_way] = {};
    unsigned on_their_way = 0;
    int64_t last_answer_ns = 0;
    // Answers to frames given up for lost, which may yet come until then.
    unsigned answers_owed = 0;
    int64_t owed_until_ns = 0;
    // What the link has shown: its delay (the shortest round trip of
    // little), the time a thousand bytes take, the longest round trip.
    int64_t delay_ns = -1;
    int64_t ns_per_kb = 1000000000LL * 1000 / slowest_link_bytes_per_s;
    bool measured = false;
    int64_t longest_trip_ns = 0;
    int64_t climb_after_ns = 0;
};

// The forms, largest first (at most most_pacer_forms); the next frame takes
// the first. What was measured of the link stays.
void pacer_forms(LinkPacer& p, const PacerForm* forms, unsigned count);

// A question went out alone (the start's); its answer is waited for up to
// patience_ns, and its round trip is the link's delay.
void pacer_asked(LinkPacer& p, int64_t now_ns, int64_t patience_ns);
// The answer to the oldest of what is on its way came at answered_ns; or
// what is on its way was lost.
void pacer_answered(LinkPacer& p, int64_t answered_ns);
void pacer_lost(LinkPacer& p, int64_t now_ns);
// The terminal was given back, its answers due read or gone: what was on
// its way is forgotten, with nothing learnt of the link from it.
void pacer_given_back(LinkPacer& p);
// True while an answer is waited for (past its patience it is lost).
bool pacer_waiting(LinkPacer& p, int64_t now_ns);

// Whether a frame may go out now: period_ns since the last one, and room
// on the link for one more like it.
bool pacer_may_send(LinkPacer& p, int64_t now_ns, int64_t period_ns);
// How long from now until time alone may change that: the period's rest,
// or the patience's while an answer is waited for.
int64_t pacer_wait_ns(const LinkPacer& p, int64_t now_ns, int64_t period_ns);

// The form to make the next frame in (stepping up where the link has room).
unsigned pacer_form(LinkPacer& p, int64_t now_ns);
// Whether a frame of bytes in the current form goes; if not, the form has
// stepped down: the frame is to be made again in pacer_form's.
bool pacer_fits(LinkPacer& p, int64_t now_ns, size_t bytes);
// The frame went out, with the question after it if asked.
void pacer_sent(LinkPacer& p, int64_t now_ns, size_t bytes, bool asked);

// How long a frame of bytes is expected to take to cross the link, and to
// be answered (the link's delay too).
int64_t pacer_crossing_ns(const LinkPacer& p, size_t bytes);
int64_t pacer_trip_ns(const LinkPacer& p, size_t bytes);
// How long to wait for the answers still due as the terminal is given back.
int64_t pacer_settle_ns(const LinkPacer& p);

#endif
