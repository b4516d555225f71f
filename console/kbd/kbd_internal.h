/* Inside the keyboard: the map search the decoder uses. */
#ifndef KBD_INTERNAL_H
#define KBD_INTERNAL_H

/* The code of the first n bytes of seq in the sorted map, or 0. */
int _kbdMapFind(const char *seq, int n);

#endif
