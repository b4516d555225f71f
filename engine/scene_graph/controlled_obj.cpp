/* The controller list of controlled objects: stream form, cloning, animation. */
#include "engine/scene_graph/controlled_obj.h"
#include "engine/scene_graph/controller.h"

#include <memory>
#include <stdint.h>

using zelt::Exc;
using zelt::graphics::ControlledObj;
using zelt::graphics::Controller;

ControlledObj::ControlledObj() {}

// Clones each of other's controllers in order, skipping null entries and null clones, and points
// each clone at the new object.
ControlledObj::ControlledObj(const ControlledObj &other) : io::Object(other)
{
    try {
        for (Controller *c : other.controllers) {
            if (!c)
                continue;
            // unique_ptr holds the clone until push_back succeeds, so a throwing push_back still
            // frees it. release then hands ownership to the list.
            std::unique_ptr<Controller> copy(c->clone());
            if (!copy)
                continue;
            copy->target = this;
            controllers.push_back(copy.get());
            copy.release();
        }
    } catch (...) {
        // The destructor does not run for a partly built object, so the clones already added are
        // deleted here before the exception goes on.
        for (Controller *c : controllers)
            delete c;
        throw;
    }
}

ControlledObj::~ControlledObj()
{
    for (Controller *c : controllers)
        if (c)
            delete c;
}

void ControlledObj::save(io::OStream &out) const
{
    // The count comes from walking the list, so null entries are counted too and are passed to
    // save_obj like the others.
    int32_t n = 0;
    for (auto it = controllers.begin(); it != controllers.end(); ++it)
        n++;
    out.write(&n, 4);
    for (Controller *c : controllers)
        out.save_obj(c);
}

void ControlledObj::load(io::IStream &in)
{
    int32_t n;
    // If the count cannot be read in full, the list is left as it was and the stream's state shows
    // the shortfall.
    if (in.read(&n, 4) < 4)
        return;
    // A count of 0 or less reads nothing. A stream that stops being good ends the loop before the
    // count is reached. Null objects are skipped and not appended.
    for (int32_t i = 0; i < n && in.good(); i++) {
        io::Object *o = in.load_obj();
        if (!o)
            continue;
        Controller *c = dynamic_cast<Controller *>(o);
        if (!c)
            throw Exc(__FILE__, __LINE__, "graphics::ControlledObj::load. An object that is no controller stands in "
                                          "the controller list.");
        // claim makes the list the controller's only holder. A controller that is already claimed
        // throws, and controllers appended before the throw stay in the list.
        if (!in.claim(c))
            throw Exc(__FILE__, __LINE__, "graphics::ControlledObj::load. A controller in the list has another holder.");
        controllers.push_back(c);
    }
}

void ControlledObj::animate(float seconds)
{
    for (Controller *c : controllers) {
        if (!c)
            continue;
        // The target is set on every pass, so a controller whose target points elsewhere is
        // redirected to this object.
        c->target = this;
        c->update(seconds);
    }
}
