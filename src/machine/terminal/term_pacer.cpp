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

void pacer_asked(LinkPacer& p, int64_t now, int64_t patience)
{
    p.on_its_way = true;
    p.sent_ns = now;
    p.sent_bytes = 0;
    p.patience_ns = patience;
}

void pacer_answered(LinkPacer& p, int64_t answered)
{
    if (!p.on_its_way)
        return;
    p.on_its_way = false;
    measure(p, p.sent_bytes, answered - p.sent_ns);
}

// Lost, or later than its patience: the link is at least that slow.
void pacer_lost(LinkPacer& p, int64_t now)
{
    if (!p.on_its_way)
        return;
    p.on_its_way = false;
    if (p.sent_bytes < measured_frame_bytes)
        return;
    int64_t per_kb = (now - p.sent_ns) * 1000 / static_cast<int64_t>(p.sent_bytes);
    if (!p.measured || per_kb > p.ns_per_kb)
        p.ns_per_kb = per_kb;
    p.measured = true;
    p.climb_after_ns = now + climb_pause_ns;
}

bool pacer_waiting(LinkPacer& p, int64_t now)
{
    if (p.on_its_way && now - p.sent_ns >= p.patience_ns)
        pacer_lost(p, now);
    return p.on_its_way;
}

bool pacer_may_send(LinkPacer& p, int64_t now, int64_t period)
{
    return !pacer_waiting(p, now) && (!p.any_sent || now - p.last_sent_ns >= period);
}

int64_t pacer_wait_ns(const LinkPacer& p, int64_t now, int64_t period)
{
    int64_t until = p.on_its_way ? p.sent_ns + p.patience_ns : p.any_sent ? p.last_sent_ns + period : now;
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
    if (p.form_count == 0 || !p.measured || p.form == 0 || now < p.climb_after_ns || p.last_form != p.form)
        return p.form;
    const PacerForm& here = p.forms[p.form];
    const PacerForm& above = p.forms[p.form - 1];
    if (above.family != here.family || here.weight == 0)
        return p.form;
    // The latest frame's size, as the form above would make it, with room
    // to spare: a frame a little larger than expected still goes.
    size_t expected = p.last_bytes * above.weight / here.weight;
    if (pacer_crossing_ns(p, expected) <= above.budget_ns / 4 * 3)
        --p.form;
    return p.form;
}

bool pacer_fits(LinkPacer& p, int64_t now, size_t bytes)
{
    if (p.form + 1 >= p.form_count || pacer_crossing_ns(p, bytes) <= p.forms[p.form].budget_ns)
        return true;
    // A family is left for good: only for a link measured too slow for it.
    if (!p.measured && p.forms[p.form + 1].family != p.forms[p.form].family)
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
    if (asked) {
        p.on_its_way = true;
        p.sent_ns = now;
        p.sent_bytes = bytes;
        p.patience_ns = frame_patience_ns;
    }
}

int64_t pacer_settle_ns(const LinkPacer& p)
{
    int64_t patience = settle_least_ns + 2 * p.longest_trip_ns;
    return patience < settle_most_ns ? patience : settle_most_ns;
}
