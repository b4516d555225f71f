/* Serialisable objects that animation controllers drive (nodes, traits, geometry):
   an owned, ordered list of controllers, saved and loaded with the object, cloned
   with it and advanced to the pass time by animate. */
#ifndef ENGINE_SCENE_GRAPH_CONTROLLED_OBJ_H
#define ENGINE_SCENE_GRAPH_CONTROLLED_OBJ_H

#include "engine/io/stream.h"

#include <list>

namespace zelt {
namespace graphics {

class Controller;

class ControlledObj : public io::Object {
public:
    /* No controllers. */
    ControlledObj();
    /* Deletes every controller, in order (null entries skipped). */
    ~ControlledObj() override;
    /* The controller block: int32 count, then each controller with save_obj. */
    void save(io::OStream &out) const override;
    /* Reads a controller block, appending behind the controllers already held. A
       count of 0 or less reads none; reading stops where the stream fails; an
       object that is no controller, or one held elsewhere, throws zelt::Exc. */
    void load(io::IStream &in) override;
    /* Each controller in order: this object becomes its target, then update(seconds). */
    virtual void animate(float seconds);

    std::list<Controller *> controllers;  // owned, in order; new ones go to the end

protected:
    /* The cloning copy: a clone of each of other's controllers, in order, each
       targeting the new object. The subclass copies its own values. */
    ControlledObj(const ControlledObj &other);
    ControlledObj &operator=(const ControlledObj &) = delete;
};

}  // namespace graphics
}  // namespace zelt

#endif
