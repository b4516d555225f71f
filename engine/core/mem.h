/* The engine's allocator: every engine and game object, and every global new and
   delete of a program that links the engine, takes its memory here. */
#ifndef ENGINE_CORE_MEM_H
#define ENGINE_CORE_MEM_H

namespace zelt {

/* A block of at least size bytes (size 0 gives a block too), aligned for any
   object of that size; null when memory runs out. Blocks of up to 512 bytes come
   from free lists in 8-byte size classes, larger ones from the C heap. */
void *mem_alloc(unsigned size);

/* Frees a block of mem_alloc; null is ignored. Any thread may free any block. */
void mem_free(void *block);

}  // namespace zelt

#endif
