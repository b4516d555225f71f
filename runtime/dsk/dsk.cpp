/* Raw disks: drives by number, CHS and cluster arithmetic, sector transfers with
   the BIOS reach rule. */
#include "runtime/dsk/dsk.h"
#include "platform/plat_disk.h"

#include <string.h>

// State shared by every function below: each drive's open handle and cached geometry, the count
// from dskOpenAll, and the status of the last transfer.
dskVarsTy dsk_vars;

/* The drive index of a drive or BIOS number, or -1 for one not served. */
static int driveIdx(int drive)
{
    // Masking with 0x7F folds BIOS numbers onto drive indexes. For example, 0x81 becomes 1, while
    // 0x84 becomes 4 and is refused. A negative number is refused before the mask matters.
    int d = drive & 0x7F;
    return drive >= 0 && d < DSK_DRIVES ? d : -1;
}

int dskOpen(int drive)
{
    int d = driveIdx(drive);
    if (d < 0)
        return DSK_E_FAIL;
    // An open drive returns its cached handle, so repeated opens do not open the device again.
    if (dsk_vars.handle[d] > 0)
        return dsk_vars.handle[d];
    char name[] = "\\\\.\\PhysicalDrive0";
    // sizeof name - 2 is the last character before the terminator, so drive 2 gives
    // "\\\\.\\PhysicalDrive2".
    name[sizeof name - 2] = (char)('0' + d);
    int h = platDiskOpen(name);
    if (h <= 0)
        return DSK_E_FAIL;
    dsk_vars.handle[d] = h;
    return h;
}

/* The geometry goes with the handle: a drive opened again is asked afresh. */
void dskClose(int handle)
{
    if (handle <= 0)
        return;
    // Every slot holding this handle is cleared along with its geometry, so geomOf reads the
    // geometry again after a reopen.
    for (int d = 0; d < DSK_DRIVES; d++)
        if (dsk_vars.handle[d] == handle) {
            dsk_vars.handle[d] = 0;
            memset(&dsk_vars.geom[d], 0, sizeof dsk_vars.geom[d]);
        }
    // The handle is closed by the platform even if no slot held it.
    platDiskClose(handle);
}

int dskOpenAll(void)
{
    // A nonzero count means the scan already ran; it is returned without rescanning.
    if (dsk_vars.count)
        return dsk_vars.count;
    int n = 0;
    // The scan stops at the first drive that fails to open, so drives set after a gap are not
    // counted: with drives 0, 1 and 3 set it gives 2. A failing dskGeom does not stop it.
    while (n < DSK_DRIVES && dskOpen(n) > 0) {
        dskGeom(n, &dsk_vars.geom[n]);
        n++;
    }
    dsk_vars.count = (uint16_t)n;
    return n;
}

/* Closes what dskOpenAll opened; a later dskOpenAll scans again. */
void dskCloseAll(void)
{
    // Closes slots 0..count-1, which holds because dskOpenAll opens drives contiguously from 0.
    for (int d = 0; d < dsk_vars.count; d++) dskClose(dsk_vars.handle[d]);
    dsk_vars.count = 0;
}

int dskGeom(int drive, dskGeomTy *geom)
{
    int h = dskOpen(drive);
    uint64_t cyl;
    uint32_t heads, sectors;
    if (h <= 0 || platDiskGeom(h, &cyl, &heads, &sectors) != 0)
        return DSK_E_FAIL;
    geom->cylinders = (uint32_t)cyl;
    geom->heads = heads;
    geom->sectors = sectors;
    return 0;
}

/* The drive's table geometry, read first when still empty; NULL on failure. */
static const dskGeomTy *geomOf(int drive)
{
    int d = driveIdx(drive);
    if (d < 0)
        return NULL;
    dskGeomTy *g = &dsk_vars.geom[d];
    // Zero heads or sectors means unread. A failed or zero read is wiped so the next call tries
    // again, and the zero check keeps the divisions in dskSectToChs off zero.
    if (!g->heads || !g->sectors) {
        if (dskGeom(d, g) != 0 || !g->heads || !g->sectors) {
            memset(g, 0, sizeof *g);
            return NULL;
        }
    }
    return g;
}

int64_t dskSectFromChs(int drive, const dskChsTy *chs)
{
    const dskGeomTy *g = geomOf(drive);
    if (!g)
        return DSK_E_FAIL;
    // With 255 heads and 63 sectors, CHS (1,0,1) gives (1*255+0)*63+1-1 = 16065. The sector count
    // from 1 is why one is subtracted.
    return ((int64_t)chs->cylinder * g->heads + chs->head) * g->sectors + chs->sector - 1;
}

int dskSectToChs(int drive, uint64_t lba, dskChsTy *chs)
{
    const dskGeomTy *g = geomOf(drive);
    if (!g)
        return DSK_E_FAIL;
    // The inverse of dskSectFromChs. With perCyl = 16065, lba 16128 gives cylinder 1 and rem 63,
    // which is head 1 and sector 63%63+1 = 1.
    uint64_t perCyl = (uint64_t)g->heads * g->sectors, rem = lba % perCyl;
    chs->cylinder = (uint32_t)(lba / perCyl);
    chs->head = (uint32_t)(rem / g->sectors);
    chs->sector = (uint32_t)(rem % g->sectors + 1);
    return 0;
}

int32_t dskClustToSect(const dskFatTy *fat, uint32_t cluster)
{
    if (cluster < 2)
        return DSK_E_FAIL;
    // Cluster 2 is the first data cluster, and the root directory takes rootEnts/16 sectors after
    // firstData. For example, secPerClust 4, firstData 19 and rootEnts 512 put cluster 3 at
    // 4+32+19 = 55. Working in 64 bits lets the INT32_MAX check catch large results.
    int64_t s = (int64_t)(cluster - 2) * fat->secPerClust + fat->rootEnts / 16 + fat->firstData;
    return s > INT32_MAX ? DSK_E_FAIL : (int32_t)s;
}

int32_t dskSectToClust(const dskFatTy *fat, uint32_t sector, uint32_t *inCluster)
{
    uint32_t data = fat->rootEnts / 16u + fat->firstData;
    // A zero secPerClust is refused before it is used as a divisor.
    if (!fat->secPerClust || sector < data)
        return DSK_E_FAIL;
    uint32_t rel = sector - data;
    if (inCluster)
        *inCluster = rel % fat->secPerClust;
    // With the data area at 51 and 4 sectors a cluster, sector 58 gives rel 7: cluster 7/4+2 = 3
    // and offset 7%4 = 3.
    return (int32_t)(rel / fat->secPerClust + 2);
}

/* ---- transfers ---- */

static bool offsetOk(const dskPktTy *pkt)
{
    // Refuses a packet whose end, (lba + count) * 512, would not fit in 64 bits.
    return pkt->lba <= (UINT64_MAX / DSK_SECTOR) - pkt->count;
}

/* Reads sector by sector through an aligned buffer under the volume lock, which
   is given back on every path once taken. */
int dskExtRd(int drive, dskPktTy *pkt)
{
    int h = dskOpen(drive);
    // The lock is taken last, so every early return leaves it untaken and only the path below must
    // give it back.
    if (h <= 0 || !offsetOk(pkt) || platDiskLock(h) != 0)
        return DSK_E_FAIL;
    // Static, so one aligned sector buffer is shared by all calls.
    alignas(DSK_SECTOR) static uint8_t sect[DSK_SECTOR];
    int rc = 0;
    // Stops at the first sector that fails. Sectors copied before it stay in pkt->buf.
    for (uint32_t i = 0; i < pkt->count && !rc; i++) {
        if (platDiskRead(h, (pkt->lba + i) * DSK_SECTOR, sect, DSK_SECTOR) != DSK_SECTOR)
            rc = DSK_E_FAIL;
        else
            memcpy((uint8_t *)pkt->buf + (size_t)i * DSK_SECTOR, sect, DSK_SECTOR);
    }
    // Unlock is tried even after a failed read, and a failed unlock fails the whole call.
    if (platDiskUnlock(h) != 0)
        rc = DSK_E_FAIL;
    return rc;
}

int dskExtWr(int drive, const dskPktTy *pkt)
{
    int h = dskOpen(drive);
    // Writes take no volume lock and go out in one platDiskWrite of the whole packet.
    if (h <= 0 || !offsetOk(pkt))
        return DSK_E_FAIL;
    // count is 16 bits, so n is at most 65535 * 512 and fits in 32 bits.
    uint32_t n = (uint32_t)pkt->count * DSK_SECTOR;
    return platDiskWrite(h, pkt->lba * DSK_SECTOR, pkt->buf, n) == (int)n ? 0 : DSK_E_FAIL;
}

/* Extended transfer; when it fails, an address beyond the BIOS services' reach
   gives DSK_E_BIG, else the BIOS path is tried, which does not exist here. */
static int xfer(int drive, void *buf, uint64_t lba, bool haveLba, uint32_t count, bool wr, bool beyondBios)
{
    // Only a success clears the status, so after any failure it stays DSK_STATUS_BUSY.
    dsk_vars.status = DSK_STATUS_BUSY;
    // The packet's count is 16 bits. A larger count, or a CHS address with no LBA, skips the
    // transfer and goes straight to the error result.
    if (haveLba && count <= 0xFFFF) {
        dskPktTy pkt = {sizeof(dskPktTy), 0, (uint16_t)count, buf, lba};
        if ((wr ? dskExtWr(drive, &pkt) : dskExtRd(drive, &pkt)) == 0) {
            dsk_vars.status = 0;
            return 0;
        }
    }
    // Reach decides only between the two error codes. For example, an address inside the reach but
    // past the image gives DSK_E_FAIL.
    return beyondBios ? DSK_E_BIG : DSK_E_FAIL;
}

// The second test catches an lba so large that lba + count wraps. For example, DSK_BIOS_LAST - 1
// with count 1 is inside the reach, and with count 2 it is beyond.
static bool lbaBeyond(uint64_t lba, uint32_t count) { return lba + count > DSK_BIOS_LAST || lba > DSK_BIOS_LAST; }

static bool chsBeyond(uint32_t cylinder, uint32_t head, uint32_t sector)
{
    // CHS reach is judged by the parts, not the resulting LBA: sectors up to 63, heads up to 255,
    // cylinders up to 1023.
    return sector >= 64 || head >= 256 || cylinder >= 1024;
}

int dskRdSect(int drive, void *buf, uint64_t lba, uint32_t count)
{
    return xfer(drive, buf, lba, true, count, false, lbaBeyond(lba, count));
}

int dskWrSect(int drive, const void *buf, uint64_t lba, uint32_t count)
{
    return xfer(drive, (void *)buf, lba, true, count, true, lbaBeyond(lba, count));
}

static int chsXfer(int drive, void *buf, uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count, bool wr)
{
    dskChsTy chs = {cylinder, head, sector};
    // Sector 0 does not exist because sectors count from 1. It, like a failed conversion, gives -1
    // and so no LBA to transfer.
    int64_t lba = sector ? dskSectFromChs(drive, &chs) : -1;
    return xfer(drive, buf, (uint64_t)lba, lba >= 0, count, wr, chsBeyond(cylinder, head, sector));
}

int dskRdChs(int drive, void *buf, uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count)
{
    return chsXfer(drive, buf, cylinder, head, sector, count, false);
}

int dskWrChs(int drive, const void *buf, uint32_t cylinder, uint32_t head, uint32_t sector, uint32_t count)
{
    return chsXfer(drive, (void *)buf, cylinder, head, sector, count, true);
}

int dskRdMaster(int drive, void *buf)
{
    // One sector at LBA 0.
    dskPktTy pkt = {sizeof(dskPktTy), 0, 1, buf, 0};
    dsk_vars.status = DSK_STATUS_BUSY;
    if (dskExtRd(drive, &pkt) != 0)
        return DSK_E_FAIL;
    dsk_vars.status = 0;
    return 0;
}

int dskWrMaster(int drive, const void *buf)
{
    dskPktTy pkt = {sizeof(dskPktTy), 0, 1, (void *)buf, 0};
    // Goes straight to dskExtWr rather than through xfer, so this path never returns DSK_E_BIG.
    dsk_vars.status = DSK_STATUS_BUSY;
    if (dskExtWr(drive, &pkt) != 0)
        return DSK_E_FAIL;      /* the BIOS path (cylinder 0, head 0, sector 1) does not exist here */
    dsk_vars.status = 0;
    return 0;
}
