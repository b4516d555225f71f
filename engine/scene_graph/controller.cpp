/* The controller base: its stream form and the looping local time. */
#include "engine/scene_graph/controller.h"

#include <math.h>

using zelt::graphics::Controller;

Controller::Controller() : target(nullptr), local_time(0), start_offset(0), enabled(1) {}

Controller::~Controller() {}

void Controller::save(io::OStream &out) const
{
    out.write(&enabled, 4);
    out.save_obj(target);
}

void Controller::load(io::IStream &in)
{
    in.read(&enabled, 4);
    target = in.load_obj();
}

void Controller::update(float t)
{
    if (!enabled)
        return;
    const float b = begin(), e = end();
    if (!(e - b >= 0)) {
        local_time = 0;
        return;
    }
    if (start_offset == 0 || isnan(start_offset))
        start_offset = t - b;
    // Whole periods are added until t falls before the end. The loop stops where
    // an added period no longer moves the offset (a zero period, or one below the
    // offset's precision), and far behind it jumps by the periods missing.
    const float p = e - b;
    for (int step = 0; !(e > t - start_offset); step++) {
        if (step == 64) {
            double k = floor(((double)t - start_offset - e) / p) + 1;
            start_offset = (float)(start_offset + k * p);
            continue;
        }
        if (step > 68)
            break;
        float next = start_offset + p;
        if (next == start_offset)
            break;
        start_offset = next;
    }
    local_time = t - start_offset;
}
