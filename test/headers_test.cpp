/* The public headers as a client of libOrvex.so sees them: each compiles alone as
   C11 and as C++, and the library exports exactly the functions and variables they
   declare between ORVEX_BEGIN_DECLS and ORVEX_END_DECLS. The headers are found by
   themselves: every header under the library's subsystem folders that opens the
   markers, apart from the *_internal.h ones. */
#include "test/orvex_test.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

/* Names the library may export without a header declaring them, each with why. */
const std::map<std::string, std::string> kUndeclaredExports = {
};

const char *const kSubsystemFolders[] = {ORVEX_SUBSYSTEM_FOLDERS};

std::string srcDir() { return ORVEX_SOURCE_DIR; }

/* The public headers, as paths relative to the source folder, sorted. */
std::vector<std::string> publicHeaders()
{
    static std::vector<std::string> *found;
    if (found)
        return *found;
    found = new std::vector<std::string>;
    for (const char *folder : kSubsystemFolders) {
        nftw((srcDir() + "/" + folder).c_str(),
             [](const char *path, const struct stat *, int kind, struct FTW *) {
                 std::string p = path;
                 if (kind != FTW_F || p.size() < 2 || p.compare(p.size() - 2, 2, ".h") != 0 ||
                     (p.size() > 11 && p.compare(p.size() - 11, 11, "_internal.h") == 0))
                     return 0;
                 std::string text = otest::readFile(p);
                 if (text.find("ORVEX_BEGIN_DECLS") != std::string::npos)
                     found->push_back(p.substr(srcDir().size() + 1));
                 return 0;
             },
             16, FTW_PHYS);
    }
    std::sort(found->begin(), found->end());
    return *found;
}

/* Runs a shell command; its exit status, its output (with errors) in *out. */
int sh(const std::string &cmd, std::string *out)
{
    out->clear();
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out->append(buf, n);
    int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

/* The preprocessor's output for a translation unit of the given headers (C11). */
int preprocess(const std::vector<std::string> &headers, std::string *out)
{
    std::string tu;
    for (const std::string &h : headers)
        tu += "#include \"" + h + "\"\n";
    otest::writeFile("all.c", tu);
    return sh(std::string(ORVEX_CC) + " -m32 -std=c11 -E -I" + srcDir() + " all.c", out);
}

/* ---------------------------------------------------------------- declarations */

/* The C tokens of preprocessed text, with the file and line each came from. */
struct Tok {
    std::string text;
    std::string file;
};

bool identStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool identChar(char c) { return identStart(c) || (c >= '0' && c <= '9'); }

/* The tokens of the preprocessor's output that lie between the export markers of
   the source folder's files (the markers become visibility pragmas). */
std::vector<Tok> exportedTokens(const std::string &pre)
{
    std::vector<Tok> toks;
    std::string file;
    int depth = 0;
    size_t at = 0;
    while (at < pre.size()) {
        size_t eol = pre.find('\n', at);
        if (eol == std::string::npos)
            eol = pre.size();
        std::string line = pre.substr(at, eol - at);
        at = eol + 1;
        if (line.compare(0, 2, "# ") == 0) {
            size_t q = line.find('"');
            if (q != std::string::npos)
                file = line.substr(q + 1, line.find('"', q + 1) - q - 1);
            continue;
        }
        if (line.find("#pragma GCC visibility push(default)") != std::string::npos) {
            depth++;
            continue;
        }
        if (line.find("#pragma GCC visibility pop") != std::string::npos) {
            depth--;
            continue;
        }
        if (depth <= 0 || file.compare(0, srcDir().size() + 1, srcDir() + "/") != 0 || line[0] == '#')
            continue;
        for (size_t i = 0; i < line.size();) {
            char c = line[i];
            size_t j = i + 1;
            if (c == ' ' || c == '\t') {
                i = j;
                continue;
            }
            if (identChar(c)) {
                while (j < line.size() && identChar(line[j]))
                    j++;
            } else if (c == '"' || c == '\'') {
                while (j < line.size() && line[j] != c)
                    j += line[j] == '\\' ? 2 : 1;
                j = std::min(j + 1, line.size());
            }
            toks.push_back({line.substr(i, j - i), file});
            i = j;
        }
    }
    return toks;
}

/* Drops __attribute__((...)) groups; an asm label gives the symbol's name. */
std::vector<std::string> plain(const std::vector<std::string> &decl, std::string *asmName)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < decl.size(); i++) {
        bool attr = decl[i] == "__attribute__" || decl[i] == "__attribute";
        bool label = decl[i] == "__asm__" || decl[i] == "asm" || decl[i] == "__asm";
        if ((attr || label) && i + 1 < decl.size() && decl[i + 1] == "(") {
            int d = 0;
            size_t j = i + 1;
            for (; j < decl.size(); j++) {
                if (decl[j] == "(")
                    d++;
                else if (decl[j] == ")" && --d == 0)
                    break;
            }
            if (label && i + 2 < decl.size() && decl[i + 2][0] == '"')
                *asmName = decl[i + 2].substr(1, decl[i + 2].size() - 2);
            i = j;
            continue;
        }
        out.push_back(decl[i]);
    }
    return out;
}

const std::set<std::string> kQualifiers = {"const", "volatile", "restrict", "__restrict", "__restrict__"};

/* The name one declarator declares, or "" (a bare struct, enum or union). */
std::string declaredName(const std::vector<std::string> &decl)
{
    std::vector<std::string> d;     /* without the tags of records and enumerations */
    int depth = 0;
    for (size_t i = 0; i < decl.size(); i++) {
        if (decl[i] == "(")
            depth++;
        else if (decl[i] == ")")
            depth--;
        if (depth == 0 && (decl[i] == "struct" || decl[i] == "union" || decl[i] == "enum")) {
            if (i + 1 < decl.size() && identStart(decl[i + 1][0]))
                i++;
            continue;
        }
        d.push_back(decl[i]);
    }
    for (size_t i = 0; i < d.size(); i++) {
        if (d[i] == "{") {      /* a record's or enumeration's body: skip it */
            int depth = 0;
            for (; i < d.size(); i++) {
                if (d[i] == "{")
                    depth++;
                else if (d[i] == "}" && --depth == 0)
                    break;
            }
            continue;
        }
        if (d[i] != "(")
            continue;
        if (i + 1 < d.size() && d[i + 1] == "*") {    /* a pointer to a function */
            size_t j = i + 1;
            while (j < d.size() && (d[j] == "*" || kQualifiers.count(d[j])))
                j++;
            return j < d.size() && identStart(d[j][0]) ? d[j] : "";
        }
        return i > 0 && identStart(d[i - 1][0]) ? d[i - 1] : "";    /* a function */
    }
    std::string last;
    depth = 0;
    for (const std::string &t : d) {
        if (t == "{")
            depth++;
        else if (t == "}")
            depth--;
        else if (depth == 0 && (t == "[" || t == "=" || t == ":"))
            break;
        else if (depth == 0 && identStart(t[0]) && !kQualifiers.count(t))
            last = t;
    }
    return last;
}

/* The names of the functions and variables that the exported regions declare. */
std::map<std::string, std::string> declaredNames(const std::vector<Tok> &toks)
{
    std::map<std::string, std::string> names;   /* name -> file */
    std::vector<std::string> stmt;
    std::string file;
    int depth = 0;
    bool body = false;
    auto finish = [&] {
        std::vector<std::string> s = stmt;
        stmt.clear();
        while (!s.empty() && s[0] == "__extension__")
            s.erase(s.begin());
        if (s.empty() || s[0] == "typedef" || std::count(s.begin(), s.end(), "static") ||
            std::count(s.begin(), s.end(), "_Static_assert") || std::count(s.begin(), s.end(), "static_assert"))
            return;
        std::string asmName;
        std::vector<std::string> p = plain(s, &asmName);
        /* split the declarators at the commas outside brackets */
        std::vector<std::vector<std::string>> decls(1);
        std::vector<std::string> type;
        int d = 0;
        for (const std::string &t : p) {
            if (t == "(" || t == "[" || t == "{")
                d++;
            else if (t == ")" || t == "]" || t == "}")
                d--;
            if (t == "," && d == 0) {
                decls.emplace_back();
                continue;
            }
            decls.back().push_back(t);
        }
        for (size_t k = 0; k < decls.size(); k++) {
            std::string name = declaredName(decls[k]);
            if (k == 0 && !asmName.empty())
                name = asmName;
            if (!name.empty())
                names[name] = file;
        }
    };
    for (const Tok &t : toks) {
        if (stmt.empty())
            file = t.file;
        if (t.text == "{") {
            std::string ignored;
            std::vector<std::string> p = plain(stmt, &ignored);
            if (depth == 0 && !p.empty() && p.back() == ")")
                body = true;      /* a function's body: the statement ends with it */
            depth++;
        } else if (t.text == "}" || t.text == ")" || t.text == "]") {
            depth--;
        } else if (t.text == "(" || t.text == "[") {
            depth++;
        }
        stmt.push_back(t.text);
        if (depth == 0 && (t.text == ";" || (t.text == "}" && body))) {
            if (t.text == ";")
                stmt.pop_back();
            if (body)
                stmt.clear();     /* an inline definition, not an export */
            body = false;
            finish();
        }
    }
    return names;
}

std::set<std::string> exportedNames(const std::string &lib)
{
    std::string out;
    std::set<std::string> names;
    if (sh("nm -D --defined-only --format=posix " + lib, &out) != 0) {
        ADD_FAILURE() << "nm failed on " << lib << ": " << out;
        return names;
    }
    size_t at = 0;
    while (at < out.size()) {
        size_t eol = out.find('\n', at);
        if (eol == std::string::npos)
            eol = out.size();
        std::string line = out.substr(at, eol - at);
        at = eol + 1;
        size_t sp = line.find(' ');
        if (sp != std::string::npos && sp > 0)
            names.insert(line.substr(0, sp));
    }
    return names;
}

}  // namespace

class PublicHeaders : public otest::ScratchTest {};

TEST_F(PublicHeaders, EachCompilesAloneAsCAndAsCxx)
{
    if (!otest::hostTool(ORVEX_CC) || !otest::hostTool(ORVEX_CXX))
        return;
    const std::vector<std::string> &headers = publicHeaders();
    ASSERT_FALSE(headers.empty());
    struct Lang {
        const char *ext;
        std::string command;
    };
    const Lang kLangs[] = {
        {"c", std::string(ORVEX_CC) + " -m32 -std=c11 -fsyntax-only -I" + srcDir() + " -x c"},
        {"cc", std::string(ORVEX_CXX) + " -m32 -std=c++20 -fsyntax-only -I" + srcDir() + " -x c++"},
    };
    /* all compilers at once, each with its own output and status */
    std::string script;
    for (size_t i = 0; i < headers.size(); i++)
        for (const Lang &l : kLangs) {
            std::string tu = "h" + std::to_string(i) + "." + l.ext;
            otest::writeFile(tu, "#include \"" + headers[i] + "\"\n");
            script += "(" + l.command + " " + tu + " >" + tu + ".out 2>&1; echo $? >" + tu + ".rc) &\n";
        }
    otest::writeFile("compile.sh", script + "wait\n");
    std::string out;
    ASSERT_EQ(sh("sh compile.sh", &out), 0) << out;
    for (size_t i = 0; i < headers.size(); i++)
        for (const Lang &l : kLangs) {
            SCOPED_TRACE(headers[i] + " as " + l.ext);
            std::string tu = "h" + std::to_string(i) + "." + l.ext;
            EXPECT_EQ(otest::readFile(tu + ".rc"), "0\n") << otest::readFile(tu + ".out");
        }
}

TEST_F(PublicHeaders, LibraryExportsExactlyTheirDeclarations)
{
    if (!otest::hostTool(ORVEX_CC) || !otest::hostTool("nm"))
        return;
    std::string pre;
    ASSERT_EQ(preprocess(publicHeaders(), &pre), 0) << pre;
    std::map<std::string, std::string> declared = declaredNames(exportedTokens(pre));
    std::set<std::string> exported = exportedNames(ORVEX_SHARED_LIB);
    ASSERT_GT(declared.size(), 100u);
    for (const auto &[name, file] : declared)
        EXPECT_TRUE(exported.count(name)) << name << " (" << file << ") is declared but not exported";
    for (const std::string &name : exported)
        EXPECT_TRUE(declared.count(name) || kUndeclaredExports.count(name))
            << name << " is exported but no public header declares it";
}
