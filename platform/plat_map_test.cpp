/*
 * Tests the mapping service against files and directories under the fixture's scratch directory:
 * sharing between two opens of one file, writable views that grow the file and stay at a reserved
 * base, a scripted view failure, and temporary file names. Files are named relative to that
 * directory, and each test closes the descriptors it opens.
 */
#include "platform/plat_map.h"
#include "platform/plat_vm.h"
#include "test/orvex_test.h"

#include <errno.h>
#include <string>

namespace {

class PlatMap : public otest::ScratchTest {};

TEST_F(PlatMap, SharingFollowsTheOriginalModes)
{
    otest::writeFile("f.bin", "data");
    struct Case {
        const char *name;
        int first, second;
        bool secondOpens;
    };
    // Only two readers share a file; a held writer or creator refuses a reader and a held reader
    // refuses either, and each refusal reports EBUSY.
    const Case kCases[] = {
        {"two readers", PLAT_MAP_READ, PLAT_MAP_READ, true},
        {"a writer after a reader", PLAT_MAP_READ, PLAT_MAP_UPDATE, false},
        {"a reader after a writer", PLAT_MAP_UPDATE, PLAT_MAP_READ, false},
        {"a creator after a reader", PLAT_MAP_READ, PLAT_MAP_CREATE, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int a = platMapOpen("f.bin", c.first);
        ASSERT_GE(a, 0);
        int b = platMapOpen("f.bin", c.second);
        EXPECT_EQ(b >= 0, c.secondOpens);
        if (b < 0) {
            EXPECT_EQ(platMapLastErr(), EBUSY);
        } else {
            platMapClose(b);
        }
        platMapClose(a);
        /* a refused creator truncates nothing */
        EXPECT_EQ(otest::readFile("f.bin"), "data");
    }
    // A read open never creates the file, so a missing name fails with ENOENT.
    EXPECT_LT(platMapOpen("none.bin", PLAT_MAP_READ), 0);
    EXPECT_EQ(platMapLastErr(), ENOENT);
}

TEST_F(PlatMap, WritableViewsExtendTheFileAndReservedViewsStayPut)
{
    int fd = platMapOpen("v.bin", PLAT_MAP_CREATE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(platMapSize(fd), 0);
    uint32_t pg = platVmPageSize();
    void *base = platMapReserve(64 * pg, 1);
    ASSERT_NE(base, nullptr);
    // With low set, the whole 64-page range must end at or below PLAT_VM_LOW_LIMIT.
    EXPECT_LE((uintptr_t)base + 64 * pg, (uintptr_t)PLAT_VM_LOW_LIMIT);
    EXPECT_EQ(platMapReserved(base), 64 * pg);
    // An address one page inside the range is not a base, so it reports 0 rather than the range's
    // size.
    EXPECT_EQ(platMapReserved((char *)base + pg), 0u);

    char *v = (char *)platMapView(fd, 100, 1, base);
    ASSERT_EQ(v, base);
    // A writable view of 100 bytes extends the empty file to exactly 100 bytes, not to a page.
    EXPECT_EQ(platMapSize(fd), 100);
    memcpy(v, "hello", 5);
    char *w = (char *)platMapView(fd, 10 * pg, 1, base);     /* grows where it was */
    ASSERT_EQ(w, base);
    EXPECT_EQ(memcmp(w, "hello", 5), 0);
    w[10 * pg - 1] = 'z';
    // 65 pages exceed the 64-page range, giving ENOMEM; the 10-page view already there stays
    // mapped and keeps its data.
    EXPECT_EQ(platMapView(fd, 65 * pg, 1, base), nullptr);  /* beyond the range */
    EXPECT_EQ(platMapLastErr(), ENOMEM);
    EXPECT_EQ(w[0], 'h');

    ASSERT_EQ(platMapUnview(w, 10 * pg), 0);
    platVmRegionTy r;
    ASSERT_EQ(platVmQuery(base, &r), 0);
    // Unviewing inside a reservation leaves the addresses reserved rather than free.
    EXPECT_EQ(r.state, PLAT_VM_RESERVED);                   /* the range stays kept */
    ASSERT_EQ(platMapCut(fd, 5), 0);
    platMapClose(fd);
    // Cutting to 5 bytes drops the 'z' written at the end of the 10-page view.
    EXPECT_EQ(otest::readFile("v.bin"), "hello");
    EXPECT_EQ(platMapRelease(base), 0);
    EXPECT_EQ(platMapReserved(base), 0u);

    // With n = 2 the first view below succeeds and the second fails with ENOSPC; the countdown is
    // then back at zero.
    platMapFailView(2, ENOSPC);
    fd = platMapOpen("v.bin", PLAT_MAP_UPDATE);
    void *one = platMapView(fd, 5, 1, NULL);
    EXPECT_NE(one, nullptr);
    EXPECT_EQ(platMapView(fd, 5, 1, NULL), nullptr);
    EXPECT_EQ(platMapLastErr(), ENOSPC);
    platMapUnview(one, 5);
    platMapClose(fd);
}

TEST_F(PlatMap, TemporaryFilesAreNewAndPrivate)
{
    char *a = platMapTempName(scratch_.c_str(), "fmm");
    char *b = platMapTempName(scratch_.c_str(), "fmm");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(a).rfind(scratch_ + "/fmm", 0), 0u) << a;
    struct stat st;
    ASSERT_EQ(stat(a, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // mkostemp creates the file with mode 0600, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    free(a);
    free(b);
    // A directory that cannot be resolved yields NULL.
    EXPECT_EQ(platMapTempName("no/such/dir", "fmm"), nullptr);
}

}  // namespace
