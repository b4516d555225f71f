/* The base of the animation controllers: a target object, the looping local time
   and the switch that enables it. The concrete controllers drive node matrices,
   textures and texture matrices from key tracks. */
#ifndef ENGINE_SCENE_GRAPH_CONTROLLER_H
#define ENGINE_SCENE_GRAPH_CONTROLLER_H

#include "engine/io/stream.h"

#include <stdint.h>

namespace zelt {
namespace graphics {

class Controller : public io::Object {
public:
    /* Enabled, no target, local time and start offset 0. */
    Controller();
    ~Controller() override;
    /* enabled (int32), then the target as an object reference. */
    void save(io::OStream &out) const override;
    /* The same, read back (the target is not owned). */
    void load(io::IStream &in) override;
    /* A new controller of the same class, sharing what the original shares. */
    virtual Controller *clone() const = 0;
    /* Turns the pass time t (seconds) into the local time: the first update starts
       at begin(), later ones run in [begin, end) and wrap by whole periods; a
       negative period gives local time 0. Nothing when disabled. */
    virtual void update(float t);
    /* The period's start and end. */
    virtual float begin() const = 0;
    virtual float end() const = 0;

    io::Object *target;  // driven object, not owned; its holder sets it before every update
    float local_time;    // result of the last update
    float start_offset;  // 0 until the first update fixes it
    int32_t enabled;     // 0 makes update do nothing

protected:
    Controller(const Controller &) = default;  // for clone: every field copied
    Controller &operator=(const Controller &) = delete;
};

}  // namespace graphics
}  // namespace zelt

#endif
