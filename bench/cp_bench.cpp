// The C preprocessor over the header corpus of its tests (installed i386 headers
// of the C library, zlib and libjpeg, with gcc's i386 definitions): ours through
// the library in this process and as the command ocpp (a process per header,
// through the emulator where the build has one), beside gcc -E started as a
// process per header, in one run; prints the times and the ratios ours/theirs.
//   cp_bench [corpus list]   (default: the list in the source tree)
#include "devtools/cp/cp.h"
#include "devtools/cp/cp_internal.h"

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs a host program with its output into a file; its exit code.
int Run(const std::vector<std::string> &args, const char *out)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int st;
    while (waitpid(pid, &st, 0) < 0) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string ReadAll(const char *path)
{
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f)
        return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

void WriteAll(const char *path, const std::string &s)
{
    FILE *f = fopen(path, "wb");
    if (f) {
        fwrite(s.data(), 1, s.size(), f);
        fclose(f);
    }
}

size_t g_out;

int CountPut(void *, int)
{
    g_out++;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string listPath = argc > 1 ? argv[1] : ORVEX_SOURCE_DIR "/devtools/cp/cp_corpus.txt";
    std::vector<std::string> headers;
    {
        std::string list = ReadAll(listPath.c_str());
        size_t at = 0;
        while (at < list.size()) {
            size_t nl = list.find('\n', at);
            if (nl == std::string::npos)
                nl = list.size();
            std::string h = list.substr(at, nl - at);
            if (!h.empty() && h[0] != '#')
                headers.push_back(h);
            at = nl + 1;
        }
    }
    if (headers.empty()) {
        fprintf(stderr, "cp_bench: no headers in %s\n", listPath.c_str());
        return 1;
    }
    char dir[] = "/tmp/cp_benchXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        fprintf(stderr, "cp_bench: no scratch folder\n");
        return 1;
    }
    if (Run({ "gcc", "-m32", "-dM", "-E", "-x", "c", "/dev/null" }, "defs.txt") != 0) {
        fprintf(stderr, "cp_bench: gcc does not run\n");
        return 1;
    }
    // The same definitions for both; gcc keeps its __STDC__ family, ours gets it.
    std::string defs = ReadAll("defs.txt"), common, oursOnly = "#undef i80x86\n#undef MSDOS\n#undef _WIN32\n";
    for (size_t at = 0; at < defs.size();) {
        size_t nl = defs.find('\n', at);
        std::string d = defs.substr(at, nl - at + 1);
        at = nl + 1;
        if (d.rfind("#define __STDC__ ", 0) == 0 || d.rfind("#define __STDC_VERSION__ ", 0) == 0 ||
            d.rfind("#define __STDC_HOSTED__ ", 0) == 0 || d.rfind("#define __STDC_UTF_", 0) == 0)
            oursOnly += d;
        else
            common += d;
    }
    WriteAll("target.h", common);
    Run({ "gcc", "-print-file-name=include" }, "gccinc.txt");
    std::string gccInc = ReadAll("gccinc.txt");
    while (!gccInc.empty() && gccInc.back() == '\n')
        gccInc.pop_back();
    std::vector<std::string> dirs = { "/usr/include/i386-linux-gnu/", "/usr/include/", gccInc + "/" };

    // Ours: the library over each header, output counted, diagnostics dropped.
    cp_diag_hook = nullptr;
    size_t outChars = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const std::string &h : headers) {
        WriteAll("w.c", oursOnly + "#include \"target.h\"\n#include <" + h + ">\n");
        FILE *in = fopen("w.c", "r");
        cpOpsTy ops = { nullptr, nullptr, CountPut, nullptr };
        g_out = 0;
        for (const std::string &d : dirs)
            cpAddInclude(d.c_str());
        if (!in || cpInit(nullptr, (int)(uintptr_t)in, &ops) != 0) {
            fprintf(stderr, "cp_bench: cannot start on %s\n", h.c_str());
            return 1;
        }
        cpExecAll();
        cpExit();
        outChars += g_out;
    }
    double ours = Seconds(t0);

    // Ours as processes: ocpp per header.
    std::vector<std::string> ocpp;
    if (*ORVEX_QEMU)
        ocpp.push_back(ORVEX_QEMU);
    ocpp.push_back(ORVEX_OCPP);
    for (const std::string &d : dirs)
        ocpp.push_back("-I" + d);
    ocpp.push_back("w.c");
    t0 = std::chrono::steady_clock::now();
    for (const std::string &h : headers) {
        WriteAll("w.c", oursOnly + "#include \"target.h\"\n#include <" + h + ">\n");
        Run(ocpp, "ocpp.out");
    }
    double oursProc = Seconds(t0);

    // Theirs: gcc -E, a process per header.
    std::vector<std::string> args = { "gcc", "-E", "-P", "-undef", "-nostdinc", "-U__has_include", "-U__has_attribute",
                                      "-U__has_builtin" };
    for (const std::string &d : dirs)
        args.push_back("-I" + d);
    args.push_back("w.c");
    size_t theirChars = 0;
    t0 = std::chrono::steady_clock::now();
    for (const std::string &h : headers) {
        WriteAll("w.c", "#include \"target.h\"\n#include <" + h + ">\n");
        if (Run(args, "gcc.out") != 0)
            fprintf(stderr, "cp_bench: gcc failed on %s\n", h.c_str());
        theirChars += ReadAll("gcc.out").size();
    }
    double theirs = Seconds(t0);

    unlink("w.c");
    unlink("gcc.out");
    unlink("ocpp.out");
    unlink("defs.txt");
    unlink("gccinc.txt");
    unlink("target.h");
    if (chdir("/") == 0)
        rmdir(dir);
    printf("headers: %zu, output: ours %zu, gcc %zu characters\n", headers.size(), outChars, theirChars);
    printf("ours (library, in process): %.3f s\n", ours);
    printf("ours (ocpp, a process per header%s): %.3f s\n", *ORVEX_QEMU ? ", emulated" : "", oursProc);
    printf("gcc -E (a process per header): %.3f s\n", theirs);
    printf("ratio ours/gcc, library: %.2f\n", ours / theirs);
    printf("ratio ours/gcc, processes: %.2f\n", oursProc / theirs);
    return 0;
}
