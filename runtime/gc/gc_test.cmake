# The collector tests check that unreachable objects are reclaimed: with a fixed
# stack pointer per frame, no dead callee frame lies inside a live frame where
# the collector would take its leftovers for roots.
target_compile_options(gc_test PRIVATE -maccumulate-outgoing-args)
