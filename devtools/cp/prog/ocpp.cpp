/* ocpp: the library's C preprocessor as a command.
     ocpp [-l] [-I dir]... [-D name[=value]]... [-U name]... [-o output] [input]
   -l writes line markers; -I adds an include directory (a '/' is added when it
   has no separator at its end); -D and -U define and undefine macros in the
   order given (-D name defines it as 1); without an input file, or with "-",
   the standard input is read; without -o the standard output is written.
   Diagnostics go to the standard error stream; the exit code is 1 after errors. */
#include "devtools/cp/cp.h"
#include "devtools/cp/cp_internal.h"
#include "runtime/f/f.h"
#include "runtime/io/io.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

/* Handle 1 is the first input: the definitions of the command line, then an
   #include of the input file, or of "<stdin>", which is the standard input.
   Other handles are files. */
enum { FIRST = 1, STDIN = 2, MAX_FILES = 256 };
const char kStdinName[] = "<stdin>";

std::string g_prelude;
size_t g_at;
bool g_stdin;
fStrmTy g_files[MAX_FILES];
bool g_errors;

int toolOpen(const char *name)
{
    if (g_stdin && strcmp(name, kStdinName) == 0)
        return STDIN;
    for (int i = STDIN + 1; i < MAX_FILES; i++) {
        if (!g_files[i]) {
            fStrmTy s = _fOpenMd(name, IO_MD_RD);
            if (!s || s == (fStrmTy)-1)
                return -1;
            g_files[i] = s;
            return i;
        }
    }
    return -1;
}

int toolClose(int h)
{
    if (h > STDIN && h < MAX_FILES && g_files[h]) {
        _fClose(g_files[h]);
        g_files[h] = nullptr;
    }
    return 0;
}

int toolGet(int h)
{
    if (h == FIRST)
        return g_at < g_prelude.size() ? (unsigned char)g_prelude[g_at++] : -1;
    if (h == STDIN) {
        int c = _fRdCh(stdin);
        return c < 0 ? -1 : c;
    }
    if (h > STDIN && h < MAX_FILES && g_files[h]) {
        int c = _fRdCh(g_files[h]);
        return c < 0 ? -1 : c;
    }
    return -1;
}

void toolDiag(int kind, const char *text)
{
    if (kind == CP_FATAL || kind == CP_ERROR || kind == CP_IERROR)
        g_errors = true;
    _fWrStr(stderr, text);
}

int usage(const char *why)
{
    _fWrStr(stderr, "ocpp: ");
    _fWrStr(stderr, why);
    _fWrStr(stderr, "\nusage: ocpp [-l] [-I dir]... [-D name[=value]]... [-U name]... [-o output] [input]\n");
    return 2;
}

/* The argument of an option: the rest of the word or the next word. */
const char *optArg(int argc, char **argv, int &i)
{
    if (argv[i][2])
        return argv[i] + 2;
    if (i + 1 < argc)
        return argv[++i];
    return nullptr;
}

jmp_buf g_fatal;

}  // namespace

int main(int argc, char **argv)
{
    const char *input = nullptr;
    const char *output = nullptr;
    uint32_t opts = 0;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-' || !a[1]) {
            if (input)
                return usage("more than one input file");
            input = a;
            continue;
        }
        const char *v;
        switch (a[1]) {
        case 'l':
            opts |= CP_OPT_LINES;
            break;
        case 'I':
        case 'D':
        case 'U':
        case 'o':
            if (!(v = optArg(argc, argv, i)) || !*v)
                return usage("an option lacks its argument");
            if (strchr(v, '\n'))
                return usage("an option's argument holds a line end");
            if (a[1] == 'I') {
                std::string d = v;
                if (d.back() != '/' && d.back() != '\\' && d.back() != ':')
                    d += '/';
                dirs.push_back(d);
            } else if (a[1] == 'D') {
                const char *eq = strchr(v, '=');
                g_prelude += "#define ";
                if (eq) {
                    g_prelude.append(v, eq - v);
                    g_prelude += ' ';
                    g_prelude += eq + 1;
                } else {
                    g_prelude += v;
                    g_prelude += " 1";
                }
                g_prelude += '\n';
            } else if (a[1] == 'U') {
                g_prelude += "#undef ";
                g_prelude += v;
                g_prelude += '\n';
            } else {
                output = v;
            }
            break;
        default:
            return usage("unknown option");
        }
    }
    if (input && strcmp(input, "-") == 0)
        input = nullptr;
    if (input && strchr(input, '"'))
        return usage("the input file's name holds a double quote");
    g_stdin = !input;
    g_prelude += "#include \"";
    g_prelude += input ? input : kStdinName;
    g_prelude += "\"\n";

    fStrmTy out = stdout;
    if (output) {
        out = _fCreate(output);
        if (!out || out == (fStrmTy)-1) {
            _fWrStr(stderr, "ocpp: cannot create ");
            _fWrStr(stderr, output);
            _fWrStr(stderr, "\n");
            return 1;
        }
    }

    cp_diag_hook = toolDiag;
    cp_err_jb_p = &g_fatal;
    int fatal = 0;
    if (setjmp(g_fatal) == 0) {
        for (const std::string &d : dirs)
            cpAddInclude(d.c_str());
        cpSetOptions(opts);
        cpOpsTy ops = { toolOpen, toolClose, nullptr, toolGet };
        if (cpInit(out, FIRST, &ops) != 0) {
            _fWrStr(stderr, "ocpp: no memory\n");
            return 1;
        }
        cpExecAll();
    } else {
        fatal = 1;
    }
    cp_err_jb_p = nullptr;
    int errors = cpExit();
    if (_fFlush(out) != 0 || (output && _fClose(out) != 0)) {
        _fWrStr(stderr, "ocpp: cannot write the output\n");
        return 1;
    }
    return fatal || errors || g_errors ? 1 : 0;
}
