/*
 * Checks the cipher's parts against the C library and against their own properties. _cryptDesHash
 * must equal crypt(3) for fixed keys and for 2500 seeded random keys and salts, and _cryptKeyHash
 * must take its salt from the key. Once cryptInit has set a key, cryptExec must undo itself,
 * restart on each call, depend on the key, and refuse after cryptExit. A last test sends a file's
 * contents through one cryptExec call each way.
 */
#include "runtime/crypt/crypt.h"
#include "runtime/crypt/crypt_internal.h"
#include "test/orvex_test.h"

#include <crypt.h>

#include <random>
#include <string>

namespace {

const char kSaltChars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string ours(const std::string &key, const char salt[2])
{
    // Two salt characters, 11 hash characters and the terminating zero fill the 14 bytes.
    char out[14];
    _cryptDesHash(key.c_str(), salt, out);
    return out;
}

std::string theirs(const std::string &key, const char salt[2])
{
    // crypt wants a zero-terminated salt string, so the two characters are copied with a
    // terminator.
    char s[3] = {salt[0], salt[1], 0};
    const char *h = crypt(key.c_str(), s);
    // A NULL result becomes a marker that the 13-character hash from ours never equals, so a
    // refusal fails the comparison.
    return h ? h : "(refused)";
}

TEST(Crypt, HashEqualsTheCLibrarysCrypt)
{
    struct Case {
        const char *key, *salt;
    };
    const Case kFixed[] = {
        {"", ".."}, {"a", "aa"}, {"password", "ab"}, {"passwordXYZ", "ab"}, {"test", "zz"},
        {"\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", "./"}, {"\xe9t\xe9", "Zz"}, {"12345678", "09"},
    };
    for (const auto &c : kFixed) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ours(c.key, c.salt), theirs(c.key, c.salt));
    }
    std::mt19937 rng(99);
    for (int i = 0; i < 2500; i++) {
        // Lengths 0 to 11 include keys longer than 8 characters, whose tail the hash must ignore.
        std::string key(rng() % 12, 0);
        // Bytes are 1..126 on two of every three keys and 1..255 on the rest; none is zero, so
        // c_str() passes the whole key.
        for (char &ch : key) ch = (char)(1 + rng() % (i % 3 ? 126 : 255));
        char salt[2] = {kSaltChars[rng() % 64], kSaltChars[rng() % 64]};
        ASSERT_EQ(ours(key, salt), theirs(key, salt)) << "key #" << i;
    }
}

TEST(Crypt, TheKeyHashTakesItsSaltFromTheKey)
{
    struct Case {
        const char *key, *salt;
    };
    const Case kCases[] = {
        {"secret", "se"},
        {"a", "aa"},            /* a missing second salt character repeats the first */
        {"", ".."},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.key);
        char out[14];
        _cryptKeyHash(c.key, out);
        // The first two characters of the hash are the salt that was used.
        EXPECT_EQ(std::string(out, 2), c.salt);
        EXPECT_EQ(out, theirs(c.key, c.salt));
    }
}

std::string run(const std::string &in)
{
    std::string s = in;
    EXPECT_EQ(cryptExec(s.data(), (uint32_t)s.size()), 0);
    return s;
}

TEST(Crypt, TheMachineIsItsOwnInverse)
{
    std::mt19937 rng(3);
    std::string plain(5000, 0);
    for (char &c : plain) c = (char)rng();
    ASSERT_EQ(cryptInit("sesame"), 0);
    std::string enc = run(plain);
    /* the reflector has no fixed point: no byte stays itself */
    for (size_t i = 0; i < plain.size(); i++) ASSERT_NE(enc[i], plain[i]) << i;
    EXPECT_EQ(run(enc), plain);

    /* each call starts the rotors afresh: halves differ from the whole */
    std::string a = run(plain.substr(0, 2500)), b = run(plain.substr(2500));
    EXPECT_EQ(a, enc.substr(0, 2500));
    EXPECT_NE(a + b, enc);

    ASSERT_EQ(cryptInit("sesamf"), 0);
    EXPECT_NE(run(plain), enc);
    ASSERT_EQ(cryptInit("sesame"), 0);
    EXPECT_EQ(run(plain), enc);
    cryptExit();
    std::string left = plain;
    // After cryptExit no key is set: the call returns CRYPT_E_NO_KEY and leaves the buffer
    // untouched.
    EXPECT_EQ(cryptExec(left.data(), (uint32_t)left.size()), CRYPT_E_NO_KEY);
    EXPECT_EQ(left, plain);
}

class CryptFile : public otest::ScratchTest {};

TEST_F(CryptFile, AFileEncipheredAndDecipheredInOneCallEachRoundTrips)
{
    std::string text;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i) + " of the plain text\n";
    otest::writeFile("plain.txt", text);
    ASSERT_EQ(cryptInit("a fairly long key of many words"), 0);
    std::string buf = otest::readFile("plain.txt");
    ASSERT_EQ(cryptExec(buf.data(), (uint32_t)buf.size()), 0);
    otest::writeFile("cipher.bin", buf);
    EXPECT_NE(otest::readFile("cipher.bin"), text);
    buf = otest::readFile("cipher.bin");
    ASSERT_EQ(cryptExec(buf.data(), (uint32_t)buf.size()), 0);
    EXPECT_EQ(buf, text);
    cryptExit();
}

}  // namespace
