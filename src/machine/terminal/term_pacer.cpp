#include "machine/terminal/term_pacer.h"

namespace {

// Of the trip of bytes, what is not the link's delay (none yet known: all
// of it, which only makes the link look slower).
void measure(LinkPacer& p, size_t bytes, int64_t trip)
{
    if (trip > p.longest_trip_ns)
        p.longest_trip_ns = trip;
    if (bytes < measured_frame_bytes) {
        if (p.delay_ns < 0 || trip < p.delay_ns)
            p.delay_ns = trip;
        // Answered at once: a terminal on this machine or close by, whose
        // link is taken as fast until a frame has measured it.
        if (!p.measured)
            p.ns_per_kb = 1000000000LL * 1000 /
                          (p.delay_ns < near_link_delay_ns ? near_link_bytes_per_s : slowest_link_bytes_per_s);
        return;
    }
    int64_t moving = trip - (p.delay_ns > 0 ? p.delay_ns : 0);
    int64_t per_kb = moving * 1000 / static_cast<int64_t>(bytes);
    p.ns_per_kb = per_kb > 0 ? per_kb : 1;
    p.measured = true;
}

}  // namespace

void pacer_forms(LinkPacer& p, const PacerForm* forms, unsigned count)
{
    p.form_count = count < most_pacer_forms ? count : most_pacer_forms;
    for (unsigned i = 0; i < p.form_count; ++i)
        p.forms[i] = forms[i];
    p.form = 0;
}

namespace {

void send(LinkPacer& p, int64_t now, size_t bytes, int64_t patience)
{
    if (p.on_their_way == most_on_their_way)
        pacer_lost(p, now);  // not to happen: room is asked first
    p.on_its_way[p.on_their_way++] = {now, bytes, patience};
}

size_t bytes_on_their_way(const LinkPacer& p)
{
    size_t bytes = 0;
    for (unsigned i = 0; i < p.on_their_way; ++i)
        bytes += p.on_its_way[i].bytes;
    return bytes;
}

// The latest frame's size as form f would make it.
size_t expected_in(const LinkPacer& p, unsigned f)
{
    return p.last_bytes * p.forms[f].weight / p.forms[p.form].weight;
}

// The form the next frame is to take: the largest of the family above the
// current one for which the link has room, one frame of its size alone,
// with room to spare (a frame a little larger than expected still goes).
unsigned form_due(const LinkPacer& p, int64_t now)
{
    if (p.form_count == 0 || !p.measured || p.form == 0 || now < p.climb_after_ns || p.last_form != p.form ||
        p.forms[p.form].weight == 0)
        return p.form;
    unsigned f = p.form;
    while (f > 0 && p.forms[f - 1].family == p.forms[p.form].family &&
           pacer_crossing_ns(p, expected_in(p, f - 1)) <= p.forms[f - 1].budget_ns / 4 * 3)
        --f;
    return f;
}

// Whether the next frame, of the size expected, may follow those on their
// way and still cross within its budget.
bool room_for_another(const LinkPacer& p, int64_t now)
{
    if (p.on_their_way == 0)
        return true;
    if (!p.measured || p.on_their_way == most_on_their_way || p.form_count == 0)
        return false;
    unsigned f = form_due(p, now);
    return pacer_crossing_ns(p, bytes_on_their_way(p) + expected_in(p, f)) <= p.forms[f].budget_ns;
}

}  // namespace

void pacer_asked(LinkPacer& p, int64_t now, int64_t patience)
{
    send(p, now, 0, patience);
}

void pacer_answered(LinkPacer& p, int64_t answered)
{
    if (p.answers_owed > 0 && answered < p.owed_until_ns) {
        --p.answers_owed;  // to a frame already given up for lost
        return;
    }
    p.answers_owed = 0;
    if (p.on_their_way == 0)
        return;
    const LinkPacer::OnItsWay oldest = p.on_its_way[0];
    for (unsigned i = 1; i < p.on_their_way; ++i)
        p.on_its_way[i - 1] = p.on_its_way[i];
    --p.on_their_way;
    // Behind a frame answered after it went, it began to cross only then.
    int64_t delay = p.delay_ns > 0 ? p.delay_ns : 0;
    int64_t began = oldest.sent_ns + delay > p.last_answer_ns ? oldest.sent_ns : p.last_answer_ns - delay;
    p.last_answer_ns = answered;
    measure(p, oldest.bytes, answered - began);
}

// Lost, or later than its patience: the link is at least that slow.
void pacer_lost(LinkPacer& p, int64_t now)
{
    if (p.on_their_way == 0)
        return;
    size_t bytes = bytes_on_their_way(p);
    int64_t sent = p.on_its_way[0].sent_ns;
    // Their answers may still come, late: they are no later frame's.
    p.answers_owed += p.on_their_way;
    p.owed_until_ns = now + frame_patience_ns;
    p.on_their_way = 0;
    if (bytes < measured_frame_bytes)
        return;
    int64_t per_kb = (now - sent) * 1000 / static_cast<int64_t>(bytes);
    if (!p.measured || per_kb > p.ns_per_kb)
        p.ns_per_kb = per_kb;
    p.measured = true;
    p.climb_after_ns = now + climb_pause_ns;
}

void pacer_given_back(LinkPacer& p)
{
    p.on_their_way = 0;
    p.answers_owed = 0;
}

bool pacer_waiting(LinkPacer& p, int64_t now)
{
    if (p.on_their_way > 0 && now - p.on_its_way[0].sent_ns >= p.on_its_way[0].patience_ns)
        pacer_lost(p, now);
    return p.on_their_way > 0;
}

bool pacer_may_send(LinkPacer& p, int64_t now, int64_t period)
{
    pacer_waiting(p, now);
    return room_for_another(p, now) && (!p.any_sent || now - p.last_sent_ns >= period);
}

int64_t pacer_wait_ns(const LinkPacer& p, int64_t now, int64_t period)
{
    int64_t until = !room_for_another(p, now) ? p.on_its_way[0].sent_ns + p.on_its_way[0].patience_ns
                    : p.any_sent              ? p.last_sent_ns + period
                                              : now;
    return until > now ? until - now : 0;
}

int64_t pacer_crossing_ns(const LinkPacer& p, size_t bytes)
{
    return static_cast<int64_t>(bytes) * p.ns_per_kb / 1000;
}

int64_t pacer_trip_ns(const LinkPacer& p, size_t bytes)
{
    return (p.delay_ns > 0 ? p.delay_ns : 0) + pacer_crossing_ns(p, bytes);
}

unsigned pacer_form(LinkPacer& p, int64_t now)
{
    p.form = form_due(p, now);
    return p.form;
}

bool pacer_fits(LinkPacer& p, int64_t now, size_t bytes)
{
    // Behind what is on its way; a family is left for good, and only for
    // a link measured too slow for a frame alone.
    const int64_t budget = p.form < p.form_count ? p.forms[p.form].budget_ns : 0;
    if (p.form + 1 >= p.form_count || pacer_crossing_ns(p, bytes_on_their_way(p) + bytes) <= budget)
        return true;
    if (p.forms[p.form + 1].family != p.forms[p.form].family && (!p.measured || pacer_crossing_ns(p, bytes) <= budget))
        return true;
    ++p.form;
    if (p.measured)  // else only the slowest link was assumed
        p.climb_after_ns = now + climb_pause_ns;
    return false;
}

void pacer_sent(LinkPacer& p, int64_t now, size_t bytes, bool asked)
{
    p.any_sent = true;
    p.last_sent_ns = now;
    p.last_bytes = bytes;
    p.last_form = p.form;
    if (asked)
        send(p, now, bytes, frame_patience_ns);
}

int64_t pacer_settle_ns(const LinkPacer& p)
{
    int64_t patience = settle_least_ns + 2 * p.longest_trip_ns;
    return patience < settle_most_ns ? patience : settle_most_ns;
}
