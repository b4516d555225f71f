/*
 * Tests the raw disk layer against sparse image files, each named for one drive number through a
 * PLAT_DISK_ENV variable. The fixture closes drives, unsets the variables and clears injected
 * platform failures before and after each test, so dsk_vars starts with nothing open. The tests
 * cover geometry from image size, CHS and cluster arithmetic, and the reach rule that separates
 * DSK_E_BIG from DSK_E_FAIL. They also cover round trips into the image file, the volume lock
 * around reads, and the dskOpenAll scan.
 */
#include "runtime/dsk/dsk.h"
#include "platform/plat_disk.h"
#include "test/orvex_test.h"

#include <random>
#include <string>

namespace {

/* Each test sets the drives it wants to image files of its own folder and
   leaves no drive open or set. */
class Dsk : public otest::ScratchTest {
protected:
    void SetUp() override
    {
        otest::ScratchTest::SetUp();
        clearDrives();
    }
    void TearDown() override
    {
        clearDrives();
        otest::ScratchTest::TearDown();
    }
    // dskCloseAll covers only the counted drives, so each slot is then closed directly for drives
    // opened singly; dskClose ignores a 0 handle. Variables 0 to 7 are unset, covering numbers
    // beyond DSK_DRIVES too.
    static void clearDrives()
    {
        dskCloseAll();
        for (int d = 0; d < DSK_DRIVES; d++) dskClose(dsk_vars.handle[d]);
        for (int d = 0; d < 8; d++) unsetenv((PLAT_DISK_ENV + std::to_string(d)).c_str());
        platDiskFail(0);
    }
    /* A sparse image of n bytes set as drive d. */
    void image(int d, const std::string &name, uint64_t n)
    {
        otest::writeFile(name, "");
        ASSERT_EQ(truncate(name.c_str(), (off_t)n), 0);
        setenv((PLAT_DISK_ENV + std::to_string(d)).c_str(), (scratch_ + "/" + name).c_str(), 1);
    }
};

// 255 * 63 * 512 = 8225280 bytes, so an image of k times this is a disk of k cylinders.
const uint64_t kCyl = 255ull * 63 * 512;   /* bytes of one cylinder at 255 heads, 63 sectors */

// n sectors of bytes fixed by the seed, so written data can be compared exactly.
std::string sectors(int n, int seed)
{
    std::mt19937 rng(seed);
    std::string s(n * 512, 0);
    for (char &c : s) c = (char)rng();
    return s;
}

// The image holds 2 cylinders plus 4096 bytes, and the geometry reports 2 cylinders. The
// conversions do not check the cylinder count, so (5000,3,7) still round-trips. Drive 0x80 and
// drive 0 share one table slot.
TEST_F(Dsk, GeometryAndChsArithmetic)
{
    image(0, "two.img", 2 * kCyl + 4096);
    dskGeomTy g;
    ASSERT_EQ(dskGeom(0x80, &g), 0);
    EXPECT_EQ(g.cylinders, 2u);
    EXPECT_EQ(g.heads, 255u);
    EXPECT_EQ(g.sectors, 63u);
    struct Case {
        dskChsTy chs;
        int64_t lba;
    };
    const Case kCases[] = {
        {{0, 0, 1}, 0}, {{0, 0, 63}, 62}, {{0, 1, 1}, 63}, {{1, 0, 1}, 16065},
        {{1, 254, 63}, 2 * 16065 - 1}, {{1023, 254, 63}, 1024ll * 16065 - 1}, {{5000, 3, 7}, 5000ll * 16065 + 3 * 63 + 6},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.lba);
        EXPECT_EQ(dskSectFromChs(0, &c.chs), c.lba);
        dskChsTy back = {9, 9, 9};
        EXPECT_EQ(dskSectToChs(0x80, (uint64_t)c.lba, &back), 0);
        EXPECT_EQ(back.cylinder, c.chs.cylinder);
        EXPECT_EQ(back.head, c.chs.head);
        EXPECT_EQ(back.sector, c.chs.sector);
    }
    /* the table was filled by the first conversion */
    EXPECT_EQ(dsk_vars.geom[0].heads, 255u);
    /* a drive that does not open has no geometry */
    dskChsTy chs = {1, 0, 1};
    EXPECT_EQ(dskSectFromChs(1, &chs), DSK_E_FAIL);
    EXPECT_EQ(dskSectToChs(1, 5, &chs), DSK_E_FAIL);
    EXPECT_EQ(dskSectFromChs(4, &chs), DSK_E_FAIL);
}

// firstData 19 plus 512/16 root sectors puts the data area at sector 51, with 4 sectors a cluster.
// Sector 50 lies before it, and a zero secPerClust is refused.
TEST_F(Dsk, ClusterArithmetic)
{
    const dskFatTy fat = {4, 19, 512};
    struct Case {
        uint32_t cluster, sector, within;
    };
    const Case kCases[] = {{2, 51, 0}, {3, 55, 0}, {3, 56, 1}, {3, 58, 3}, {100, 443, 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.sector);
        if (c.within == 0) {
            EXPECT_EQ(dskClustToSect(&fat, c.cluster), (int32_t)c.sector);
        }
        uint32_t within = 99;
        EXPECT_EQ(dskSectToClust(&fat, c.sector, &within), (int32_t)c.cluster);
        EXPECT_EQ(within, c.within);
    }
    EXPECT_EQ(dskClustToSect(&fat, 1), DSK_E_FAIL);
    EXPECT_EQ(dskSectToClust(&fat, 50, NULL), DSK_E_FAIL);
    const dskFatTy noClusters = {0, 19, 512};
    EXPECT_EQ(dskSectToClust(&noClusters, 60, NULL), DSK_E_FAIL);
}

// A 32-sector image: each case either fails beyond the reach (DSK_E_BIG) or inside it
// (DSK_E_FAIL). Status must be BUSY after any failure and 0 after the one success. CHS
// (1023,254,63) stays DSK_E_FAIL because its parts are all within the CHS limits.
TEST_F(Dsk, AddressesBeyondTheBiosReachGiveMinus34)
{
    image(0, "small.img", 32 * 512);
    char buf[1024] = {};
    struct Case {
        const char *name;
        std::function<int()> call;
        int want;
    };
    const Case kCases[] = {
        {"read at LBA 20,000,000", [&] { return dskRdSect(0, buf, 20000000, 1); }, DSK_E_BIG},
        {"write at LBA 20,000,000", [&] { return dskWrSect(0, buf, 20000000, 1); }, DSK_E_BIG},
        {"the last BIOS sector", [&] { return dskRdSect(0, buf, DSK_BIOS_LAST - 1, 1); }, DSK_E_FAIL},
        {"one past it", [&] { return dskRdSect(0, buf, DSK_BIOS_LAST, 1); }, DSK_E_BIG},
        {"ending past it", [&] { return dskRdSect(0, buf, DSK_BIOS_LAST - 1, 2); }, DSK_E_BIG},
        {"sector 64", [&] { return dskRdChs(0, buf, 0, 0, 64, 1); }, DSK_E_BIG},
        {"head 256", [&] { return dskRdChs(0, buf, 0, 256, 1, 1); }, DSK_E_BIG},
        {"cylinder 1024", [&] { return dskWrChs(0, buf, 1024, 0, 1, 1); }, DSK_E_BIG},
        {"inside the reach, past the image", [&] { return dskRdChs(0, buf, 1023, 254, 63, 1); }, DSK_E_FAIL},
        {"sector 0 does not exist", [&] { return dskRdChs(0, buf, 0, 0, 0, 1); }, DSK_E_FAIL},
        {"a drive not set", [&] { return dskRdSect(2, buf, 0, 1); }, DSK_E_FAIL},
        {"inside the image", [&] { return dskRdSect(0, buf, 30, 2); }, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.want);
        EXPECT_EQ(dsk_vars.status, c.want ? DSK_STATUS_BUSY : 0);
    }
}

// Writes by LBA and CHS, and reads back through drive 0 and 0x80. CHS (1,0,2) reads the second
// sector written at (1,0,1). A write that crosses the image's end fails as a whole, and the file
// afterwards keeps its size and holds each write at its offset. Drive 0 is closed before the file
// is read directly.
TEST_F(Dsk, SectorsAndTheMasterBootRecordRoundTrip)
{
    image(0, "disk.img", 2 * kCyl);
    std::string data = sectors(3, 1);
    ASSERT_EQ(dskWrSect(0, data.data(), 5, 3), 0);
    std::string back(3 * 512, 0);
    ASSERT_EQ(dskRdSect(0x80, back.data(), 5, 3), 0);
    EXPECT_EQ(back, data);

    std::string chs = sectors(2, 2);
    ASSERT_EQ(dskWrChs(0, chs.data(), 1, 0, 1, 2), 0);     /* LBA 16065 */
    std::string chsBack(2 * 512, 0);
    ASSERT_EQ(dskRdSect(0, chsBack.data(), 16065, 2), 0);
    EXPECT_EQ(chsBack, chs);
    ASSERT_EQ(dskRdChs(0, chsBack.data(), 1, 0, 2, 1), 0);
    EXPECT_EQ(chsBack.substr(0, 512), chs.substr(512));

    std::string mbr = sectors(1, 3);
    mbr[510] = 0x55;
    mbr[511] = (char)0xAA;
    ASSERT_EQ(dskWrMaster(0, mbr.data()), 0);
    std::string mbrBack(512, 0);
    ASSERT_EQ(dskRdMaster(0, mbrBack.data()), 0);
    EXPECT_EQ(mbrBack, mbr);
    /* the image is a disk of its size: nothing is written past its end */
    EXPECT_EQ(dskWrSect(0, data.data(), 2 * 16065 - 1, 2), DSK_E_FAIL);
    EXPECT_EQ(dskWrSect(0, data.data(), 2 * 16065, 1), DSK_E_FAIL);
    dskClose(dsk_vars.handle[0]);

    /* what reached the image file */
    std::string img = otest::readFile("disk.img");
    ASSERT_EQ(img.size(), 2 * kCyl);
    EXPECT_EQ(img.substr(0, 512), mbr);
    EXPECT_EQ(img.substr(5 * 512, 3 * 512), data);
    EXPECT_EQ(img.substr(16065 * 512, 2 * 512), chs);
}

// Drive 1 opens the same file under another handle. While that handle holds the lock, reads on
// drive 0 fail but writes still go through. In the failure cases the other handle can lock again
// unless the unlock itself failed; then drive 0 still holds the lock and is unlocked here to clean
// up.
TEST_F(Dsk, ReadsHoldTheVolumeLockAndAlwaysGiveItBack)
{
    image(0, "lock.img", 16 * 512);
    image(1, "lock.img", 16 * 512);     /* drive 1: the same volume */
    char buf[512];
    int other = dskOpen(1);
    ASSERT_GT(other, 0);
    ASSERT_NE(other, dskOpen(0));
    ASSERT_EQ(platDiskLock(other), 0);
    EXPECT_EQ(dskRdSect(0, buf, 0, 1), DSK_E_FAIL);        /* locked elsewhere */
    EXPECT_EQ(dskWrSect(0, buf, 0, 1), 0);                 /* writes take no lock */
    ASSERT_EQ(platDiskUnlock(other), 0);

    struct Case {
        const char *name;
        unsigned fail;
        std::function<int()> call;
        bool stillHeld;
    };
    const Case kCases[] = {
        {"a short read past the end", 0, [&] { return dskRdSect(0, buf, 15, 2); }, false},
        {"a failed read", PLAT_DISK_F_READ, [&] { return dskRdSect(0, buf, 0, 1); }, false},
        {"the lock refused", PLAT_DISK_F_LOCK, [&] { return dskRdMaster(0, buf); }, false},
        {"the unlock refused", PLAT_DISK_F_UNLOCK, [&] { return dskRdMaster(0, buf); }, true},
        {"a failed write", PLAT_DISK_F_WRITE, [&] { return dskWrMaster(0, buf); }, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        platDiskFail(c.fail);
        EXPECT_EQ(c.call(), DSK_E_FAIL);
        EXPECT_EQ(dsk_vars.status, DSK_STATUS_BUSY);
        /* the volume is free again for another holder, unless the unlock itself failed */
        EXPECT_EQ(platDiskLock(other), c.stillHeld ? -1 : 0);
        platDiskUnlock(c.stillHeld ? dskOpen(0) : other);
    }
}

// Nothing set means nothing opens and the count stays 0. With drives 0, 1 and 3 set, the scan
// stops at the missing drive 2. Geometry is filled for the opened ones, a second scan returns the
// cached count, and dskCloseAll resets handles and count. Numbers 4 and 0x84 are refused. An empty
// variable opens nothing, and platDiskOpen refuses both a non-digit drive name and a device path.
TEST_F(Dsk, OpenAllCountsTheDrivesThatAreSet)
{
    EXPECT_EQ(dskOpen(0), DSK_E_FAIL);
    EXPECT_EQ(dskOpenAll(), 0);
    EXPECT_EQ(dsk_vars.count, 0);

    image(0, "a.img", 3 * kCyl);
    image(1, "b.img", kCyl);
    image(3, "d.img", kCyl);           /* drive 2 is missing: the scan stops there */
    EXPECT_EQ(dskOpenAll(), 2);
    EXPECT_EQ(dsk_vars.count, 2);
    EXPECT_GT(dsk_vars.handle[0], 0);
    EXPECT_GT(dsk_vars.handle[1], 0);
    EXPECT_EQ(dsk_vars.handle[2], 0);
    EXPECT_EQ(dsk_vars.handle[3], 0);
    EXPECT_EQ(dsk_vars.geom[0].cylinders, 3u);
    EXPECT_EQ(dsk_vars.geom[1].cylinders, 1u);
    EXPECT_EQ(dskOpenAll(), 2);         /* once */
    dskCloseAll();
    EXPECT_EQ(dsk_vars.handle[0], 0);
    EXPECT_EQ(dsk_vars.count, 0);

    /* drive numbers outside 0-3 are not served; an empty setting opens nothing */
    EXPECT_EQ(dskOpen(4), DSK_E_FAIL);
    EXPECT_EQ(dskOpen(0x84), DSK_E_FAIL);
    setenv(PLAT_DISK_ENV "0", "", 1);
    EXPECT_EQ(dskOpen(0), DSK_E_FAIL);
    EXPECT_EQ(platDiskOpen("\\\\.\\PhysicalDriveX"), -1);
    EXPECT_EQ(platDiskOpen("/dev/sda"), -1);
}

}  // namespace
