#!/bin/sh
# Makes the executable-header fixtures with Debian's mingw-w64 cross compiler
# (apt-get install mingw-w64): a small PE program and a COFF object.
set -e
cd "$(dirname "$0")"
cat > hello.c <<'C'
int entry(void) { return 42; }
C
i686-w64-mingw32-gcc -O2 -c hello.c -o hello.obj
i686-w64-mingw32-gcc -O2 -s -nostdlib -Wl,-e,_entry hello.c -o hello.exe
rm -f hello.c
