/* An extension module for the tests: its exit routine leaves a mark file. */
#include <stdio.h>

__attribute__((visibility("default"))) void jovDllFooExit(void)
{
    FILE *f = fopen("jovfoo_exit.txt", "w");
    if (f) {
        fputs("exit", f);
        fclose(f);
    }
}
