/* What the preprocessor's tests share: runs over texts and in-memory files with
   the output and the diagnostics caught, gcc's preprocessor run beside it, and
   the C tokens of an output. */
#ifndef CP_TEST_ENV_H
#define CP_TEST_ENV_H

#include "devtools/cp/cp.h"
#include "devtools/cp/cp_internal.h"
#include "test/orvex_test.h"

#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace cptest {

/* ---------------------------------------------------------------- in-memory files */

struct Open {
    std::string text;
    size_t at;
    bool closed;
};

struct Env {
    std::string input;                          /* the first level, handle 1 */
    size_t inputAt = 0;
    int inputClosed = 0;
    std::map<std::string, std::string> files;   /* what open finds, by name */
    bool disk = false;                          /* then the file system */
    std::vector<Open> open;                     /* handle 2 + i */
    std::vector<std::string> opened;            /* every name asked for, in order */
    std::string out;
    std::vector<std::pair<int, std::string>> diags;
};

inline Env &env()
{
    static Env e;
    return e;
}

inline int memOpen(const char *name)
{
    Env &e = env();
    e.opened.push_back(name);
    auto it = e.files.find(name);
    if (it != e.files.end()) {
        e.open.push_back(Open{ it->second, 0, false });
    } else {
        FILE *f = e.disk ? fopen(name, "rb") : nullptr;
        if (!f)
            return -1;
        std::string text;
        char buf[16384];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
        e.open.push_back(Open{ text, 0, false });
    }
    return (int)e.open.size() + 1;
}

inline int memClose(int h)
{
    Env &e = env();
    if (h == 1)
        e.inputClosed++;
    else if (h >= 2 && h - 2 < (int)e.open.size())
        e.open[h - 2].closed = true;
    return 0;
}

inline int memGet(int h)
{
    Env &e = env();
    if (h == 1)
        return e.inputAt < e.input.size() ? (unsigned char)e.input[e.inputAt++] : -1;
    if (h < 2 || h - 2 >= (int)e.open.size())
        return -1;
    Open &o = e.open[h - 2];
    return o.at < o.text.size() ? (unsigned char)o.text[o.at++] : -1;
}

inline int memPut(void *, int ch)
{
    env().out += (char)ch;
    return 0;
}

inline void catchDiag(int kind, const char *text)
{
    env().diags.push_back({ kind, text });
}

inline const cpOpsTy &memOps()
{
    static const cpOpsTy ops = { memOpen, memClose, memPut, memGet };
    return ops;
}

/* Starts a run over input (diagnostics caught) and leaves it open. */
inline void start(const std::string &input, const std::map<std::string, std::string> &files = {},
                  uint32_t opts = 0, const std::vector<std::string> &dirs = {}, bool disk = false)
{
    Env &e = env();
    e = Env();
    e.input = input;
    e.files = files;
    e.disk = disk;
    cp_diag_hook = catchDiag;
    cp_no_quote_err = 0;
    cpClrOptions(~0u);
    cpSetOptions(opts);
    for (const std::string &d : dirs)
        cpAddInclude(d.c_str());
    ASSERT_EQ(cpInit(nullptr, 1, &memOps()), 0);
}

struct Result {
    std::string out;
    int raised;         /* the code of a fatal error's raise, or 0 */
    int errors;         /* errors counted by the run (cpExit) */
    std::vector<std::pair<int, std::string>> diags;

    /* The diagnostic texts of a kind, their first lines only. */
    std::vector<std::string> texts(int kind) const
    {
        std::vector<std::string> v;
        for (const auto &d : diags)
            if (d.first == kind)
                v.push_back(d.second.substr(0, d.second.find('\n')));
        return v;
    }
    /* Some diagnostic of the kind holds the text. */
    bool has(int kind, const std::string &text) const
    {
        for (const auto &d : diags)
            if (d.first == kind && d.second.find(text) != std::string::npos)
                return true;
        return false;
    }
};

/* Ends the run started by start: the output, a fatal error's code, the errors. */
inline Result finish(int raised = 0)
{
    Result r;
    r.raised = raised;
    r.errors = cpExit();
    Env &e = env();
    r.out = e.out;
    r.diags = e.diags;
    cp_diag_hook = cpDiagStderr;
    cpClrOptions(~0u);
    return r;
}

/* The whole run over input: cpInit, cpExecAll (under a frame), cpExit. */
inline Result run(const std::string &input, const std::map<std::string, std::string> &files = {},
                  uint32_t opts = 0, const std::vector<std::string> &dirs = {})
{
    int raised = 0;
    start(input, files, opts, dirs);
    if (!cp_vars.inited)
        return finish();
    raised = otest::raised([] { cpExecAll(); });
    return finish(raised);
}

/* The output of a run without line breaks that macros and comments make: blanks
   and newlines as single blanks, none at the ends. */
inline std::string flat(const std::string &s)
{
    std::string o;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n') {
            if (!o.empty() && o.back() != ' ')
                o += ' ';
        } else {
            o += c;
        }
    }
    while (!o.empty() && o.back() == ' ')
        o.pop_back();
    return o;
}

/* ---------------------------------------------------------------- host programs */

/* Starts a host program (not one of the build) with stdout and stderr into files
   named after tag: its pid, or -1. */
inline pid_t spawnHost(const std::vector<std::string> &args, const std::string &tag)
{
    std::string outName = tag + ".stdout", errName = tag + ".stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

/* Waits for a program of spawnHost: its exit code (-1 when it did not start), its
   output and diagnostics. */
inline int collectHost(pid_t pid, const std::string &tag, std::string *out, std::string *err)
{
    std::string outName = tag + ".stdout", errName = tag + ".stderr";
    int code = pid > 0 ? otest::waitExit(pid) : -1;
    if (out)
        *out = pid > 0 ? otest::readFile(outName) : "";
    if (err)
        *err = pid > 0 ? otest::readFile(errName) : "";
    unlink(outName.c_str());
    unlink(errName.c_str());
    return code;
}

inline int runHost(const std::vector<std::string> &args, std::string *out, std::string *err,
                   const std::string &tag = "host")
{
    return collectHost(spawnHost(args, tag), tag, out, err);
}

/* The arguments of gcc's preprocessor on a file (-undef -nostdinc always). */
inline std::vector<std::string> gccArgs(const std::string &file, const std::vector<std::string> &extra,
                                        bool markers = false)
{
    std::vector<std::string> args = { "gcc", "-E", "-undef", "-nostdinc" };
    if (!markers)
        args.push_back("-P");
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file);
    return args;
}

/* gcc's preprocessor on the file name with extra arguments (-P -undef -nostdinc
   always): its output; its diagnostics in *err. */
inline std::string gcc(const std::string &file, const std::vector<std::string> &extra, std::string *err = nullptr,
                       bool markers = false)
{
    std::string out;
    if (runHost(gccArgs(file, extra, markers), &out, err, file + ".gcc") < 0)
        ADD_FAILURE() << "cannot run gcc";
    return out;
}

/* ---------------------------------------------------------------- tokens */

/* The C preprocessing tokens of a text (line splices removed, blanks dropped). */
inline std::vector<std::string> tokens(const std::string &text)
{
    static const char *const kPunct[] = {
        "%:%:", "...", "<<=", ">>=", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "*=", "/=",
        "%=", "+=", "-=", "&=", "^=", "|=", "##", "<:", ":>", "<%", "%>", "%:",
    };
    std::string s;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n')
            i++;
        else
            s += text[i];
    }
    auto ident = [](unsigned char c) { return isalnum(c) || c == '_' || c == '$' || c >= 128; };
    std::vector<std::string> v;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        if (isspace(c)) {
            i++;
            continue;
        }
        size_t b = i;
        if (isdigit(c) || (c == '.' && i + 1 < n && isdigit((unsigned char)s[i + 1]))) {
            for (i++; i < n; i++) {
                unsigned char d = s[i];
                if ((d == '+' || d == '-') && strchr("eEpP", s[i - 1]))
                    continue;
                if (!ident(d) && d != '.')
                    break;
            }
        } else if (ident(c)) {
            while (i < n && ident((unsigned char)s[i]))
                i++;
        } else if (c == '"' || c == '\'') {
            for (i++; i < n && s[i] != (char)c && s[i] != '\n'; i++)
                if (s[i] == '\\' && i + 1 < n)
                    i++;
            if (i < n && s[i] == (char)c)
                i++;
        } else {
            size_t len = 1;
            for (const char *p : kPunct) {
                size_t l = strlen(p);
                if (s.compare(i, l, p) == 0 && l > len)
                    len = l;
            }
            i += len;
        }
        v.push_back(s.substr(b, i - b));
    }
    return v;
}

/* The first place where two token lists differ, with some tokens of each around
   it; "" when they are equal. */
inline std::string tokenDiff(const std::vector<std::string> &a, const std::vector<std::string> &b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        i++;
    if (i == a.size() && i == b.size())
        return "";
    auto around = [i](const std::vector<std::string> &t) {
        std::string s;
        size_t from = i > 12 ? i - 12 : 0;
        for (size_t k = from; k < t.size() && k < i + 12; k++) {
            if (k == i)
                s += " >>>";
            s += " " + t[k];
        }
        return s;
    };
    return "token " + std::to_string(i) + "\n  ours:" + around(a) + "\n  gcc: " + around(b);
}

}  // namespace cptest

#endif
