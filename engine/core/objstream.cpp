/* Objects and raw blocks in object streams, in the format of FORMAT.md: each
   written once with its class or type name, later as a reference; every count,
   length and reference read back is checked before it is used. */
#include "engine/core/factory.h"
#include "engine/core/mem.h"
#include "engine/io/stream.h"

#include <string.h>

using zelt::Exc;
using zelt::FactoryI;
using namespace zelt::io;

// Counts, tags and sizes are written and read as the raw bytes of the host integer, so the
// stream's byte order is the host's; this assertion limits builds to little-endian hosts.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "fields are written as they lie in memory");

namespace {

const char kMagic[4] = {'Z', 'O', 'S', 'T'};
constexpr uint32_t kVersion = 1;
// A tag of 0 is a null. Without this bit, a tag is a 1-based reference to an earlier object or
// block. With it, the low 31 bits give a 1-based class or type index, or 0 when a new name
// follows. For example, 0x80000001 is a new object of the first class named, and 5 is a reference
// to the fifth object.
constexpr uint32_t kNew = 0x80000000u;    // tag bit: a new object or block follows
constexpr uint32_t kIdMask = 0x7FFFFFFFu; // tag bits: a reference, or the class / type of a new one
constexpr unsigned kNameMax = 1024;       // longest class or type name
constexpr unsigned kDepthMax = 4096;      // deepest nesting of objects saved within objects
constexpr unsigned kBlockMax = 256u << 20;  // largest raw block
// Only blocks larger than this are compared with the bytes left in the sequence before memory is
// taken for them.
constexpr unsigned kBlockCheck = 64u << 10; // larger blocks are checked against the bytes left

/* What a reader knows of an object or block address. */
enum Mark : uint32_t { absent = 0, loading = 1, claimed = 2 };

/* A name from a file, fit for a message: other bytes than printable ASCII become '?'. */
void printable(char *s)
{
    // The name is changed in place, so it has to be a writable, zero-terminated buffer.
    for (; *s; s++)
        if ((unsigned char)*s < 0x20 || (unsigned char)*s > 0x7E)
            *s = '?';
}

}  // namespace

/* ---------------------------------------------------------------- writing */

bool OStream::begin()
{
    // The header goes out once per stream, just before the first object or block. Raw write calls
    // alone never produce one, and raw bytes written earlier stay in front of it.
    if (started_)
        return true;
    started_ = true;
    unsigned char h[8];
    memcpy(h, kMagic, 4);
    memcpy(h + 4, &kVersion, 4);
    // Succeeds only if all 8 bytes (magic and version) were written.
    return write(h, 8) == 8;
}

void OStream::save_obj(const Object *obj)
{
    // A stream already in error, or without a sequence, writes nothing; output_check is called
    // instead.
    if (state_ != 0 || !sequence_) {
        output_check();
        return;
    }
    if (!started_ && !begin())
        return;
    uint32_t tag = 0;
    if (!obj) {
        write(&tag, 4);
        return;
    }
    // A nonzero result from insert is the id the object already has, so only a reference is
    // written. Otherwise the object gets object_count_ + 1, the next 1-based id.
    if ((tag = objects_.insert(obj, object_count_ + 1)) != 0) {
        write(&tag, 4);
        return;
    }
    object_count_++;
    // depth_ counts the save_obj calls still running obj->save, so a chain of nested saves throws
    // at the 4097th level instead of recursing without limit.
    if (depth_ >= kDepthMax) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::OStream::save_obj. Objects nested deeper than %u.", kDepthMax);
    }
    // Ids must fit in the 31 bits below kNew.
    if (object_count_ > kIdMask) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::OStream::save_obj. Too many objects.");
    }
    const std::type_info &type = typeid(*obj);
    // Consecutive objects of one class reuse the cached class number without a map lookup; 0 means
    // the class hasn't been written yet.
    uint32_t cls = &type == last_type_ ? last_class_ : classes_.find(&type);
    if (cls) {
        tag = kNew | cls;
        write(&tag, 4);
    } else {
        FactoryI *f = FactoryI::find(type);
        if (!f) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::OStream::save_obj. Class \"%s\" is not registered.",
                      zelt::detail::demangle(type).c_str());
        }
        uint32_t len = (uint32_t)strlen(f->name());
        // These are the same bounds the reader enforces, so any name written here can be read
        // back.
        if (len == 0 || len > kNameMax) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::OStream::save_obj. Class name of %u bytes.", len);
        }
        // Class numbers start at 1, keeping index 0 to mean that a new name follows.
        classes_.set(&type, cls = ++class_count_);
        tag = kNew;
        write(&tag, 4);
        write(&len, 4);
        write(f->name(), len);
    }
    last_type_ = &type;
    last_class_ = cls;
    // depth_ is restored on both paths so that it stays matched. A throwing save marks the stream
    // failed and lets the exception go on.
    depth_++;
    try {
        obj->save(*this);
    } catch (...) {
        depth_--;
        set_state(fail);
        throw;
    }
    depth_--;
}

void OStream::save(const void *data, unsigned size, const char *type_name)
{
    if (state_ != 0 || !sequence_) {
        output_check();
        return;
    }
    if (!started_ && !begin())
        return;
    uint32_t tag = 0;
    if (!data) {
        write(&tag, 4);
        return;
    }
    // Blocks are deduplicated by address alone: a second save of the same address writes only a
    // reference, whatever size or type name it is given.
    if ((tag = blocks_.find(data)) != 0) {
        write(&tag, 4);
        return;
    }
    if (size > kBlockMax) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::OStream::save. Block of %u bytes is too large.", size);
    }
    if (block_count_ >= kIdMask) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::OStream::save. Too many blocks.");
    }
    // A null type name is written as an empty name. Unlike class names, type names may be 0 bytes
    // long.
    if (!type_name)
        type_name = "";
    uint32_t type = 0;
    // Linear search over the type names seen so far. The pointer comparison catches the same
    // literal before strcmp. block_types_ keeps the caller's pointer, so the name must stay valid
    // while the stream writes.
    for (size_t i = 0; i < block_types_.size(); i++)
        if (block_types_[i] == type_name || strcmp(block_types_[i], type_name) == 0) {
            type = (uint32_t)i + 1;
            break;
        }
    // Block ids are numbered apart from object ids, so object 1 and block 1 can both exist.
    blocks_.set(data, ++block_count_);
    if (type) {
        tag = kNew | type;
        write(&tag, 4);
    } else {
        uint32_t len = (uint32_t)strlen(type_name);
        if (len > kNameMax) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::OStream::save. Type name of %u bytes.", len);
        }
        block_types_.push_back(type_name);
        tag = kNew;
        write(&tag, 4);
        write(&len, 4);
        write(type_name, len);
    }
    // The size goes out after the tag and any name, then the bytes; the reader checks it against
    // kBlockMax before taking memory.
    write(&size, 4);
    write(data, size);
}

/* ---------------------------------------------------------------- reading */

bool IStream::begin()
{
    if (started_)
        return true;
    unsigned char h[8];
    // A short header returns false without throwing, so a truncated stream simply ends; only a
    // wrong magic or version throws.
    if (read(h, 8) < 8)
        return false;
    uint32_t version;
    memcpy(&version, h + 4, 4);
    if (memcmp(h, kMagic, 4) != 0) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Not an object stream.");
    }
    if (version != kVersion) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Object stream of version %u; version %u is known.",
                  version, kVersion);
    }
    started_ = true;
    return true;
}

/* Out of line, so that the name buffer is not in the frame that recurses. */
__attribute__((noinline)) FactoryI *IStream::read_class(uint32_t tag)
{
    // The class index is 1-based into classes_, which grows in the order names first appear,
    // matching the writer's class_count_.
    uint32_t c = tag & kIdMask;
    if (c) {
        if (c > classes_.size()) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Reference to class %u of %u.", c,
                      (unsigned)classes_.size());
        }
        return classes_[c - 1];
    }
    uint32_t len;
    if (read(&len, 4) < 4)
        return nullptr;
    if (len == 0 || len > kNameMax) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Class name of %u bytes.", len);
    }
    // The buffer has one byte more than kNameMax for the terminator. noinline keeps its 1025 bytes
    // out of load_obj's frame, which recurses through obj->load.
    char name[kNameMax + 1];
    if (read(name, len) < len)
        return nullptr;
    name[len] = 0;
    // A name with a zero byte inside is treated as unknown instead of being looked up by its
    // prefix, e.g. the 20 bytes "class objtest::Item" followed by a zero.
    FactoryI *f = memchr(name, 0, len) ? nullptr : FactoryI::find(name);
    if (!f) {
        set_state(fail);
        // Bytes from the file are made printable before they go into the message.
        printable(name);
        throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Unknown class \"%s\".", name);
    }
    classes_.push_back(f);
    return f;
}

Object *IStream::load_obj()
{
    if (!started_ && !begin())
        return nullptr;
    uint32_t tag;
    // A null tag and a short read both return null; the caller tells them apart through the stream
    // state.
    if (read(&tag, 4) < 4 || tag == 0)
        return nullptr;
    if (!(tag & kNew)) {
        // References are 1-based and checked against objects_ as it stands. An object gets its
        // slot before its load runs, so it can refer to itself or to a parent still loading.
        if (tag > objects_.size()) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Reference to object %u of %u.", tag,
                      (unsigned)objects_.size());
        }
        return objects_[tag - 1];
    }
    // loading_ holds one entry per object still inside its load, so this limits recursion the same
    // way depth_ does for writing.
    if (loading_.size() >= kDepthMax) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Objects nested deeper than %u.", kDepthMax);
    }
    FactoryI *f = read_class(tag);
    if (!f)
        return nullptr;
    Object *obj;
    try {
        obj = f->create();
    } catch (...) {
        set_state(fail);
        throw;
    }
    // A factory that returns null counts as running out of memory.
    if (!obj) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load_obj. Out of memory for an object of \"%s\".", f->name());
    }
    size_t id = 0;
    bool inside = false;
    try {
        // The slot is taken before load, so references inside the object resolve to it; id
        // remembers the slot for the cleanup below.
        objects_.push_back(obj);
        id = objects_.size();
        // The object that loads this one can be claimed by no one until it is done.
        if (!loading_.empty() && !loading_.back().marked) {
            marks_.set(loading_.back().obj, loading);
            loading_.back().marked = true;
        }
        loading_.push_back({obj, false});
        inside = true;
        obj->load(*this);
    } catch (...) {
        // Nobody holds the object yet: it goes, and later references find null.
        if (inside) {
            // On a throw, the loading mark is cleared and the slot is set to null, so later
            // references get null and not a destroyed object. The object is destroyed through its
            // factory.
            if (loading_.back().marked)
                marks_.set(obj, absent);
            loading_.pop_back();
        }
        set_state(fail);
        if (id)
            objects_[id - 1] = nullptr;
        f->destroy(obj);
        throw;
    }
    // Once load returns, the loading mark is removed, so the object can now be claimed.
    if (loading_.back().marked)
        marks_.set(obj, absent);
    loading_.pop_back();
    return obj;
}

void *IStream::load_block(bool check, unsigned want)
{
    if (!started_ && !begin())
        return nullptr;
    uint32_t tag;
    if (read(&tag, 4) < 4 || tag == 0)
        return nullptr;
    if (!(tag & kNew)) {
        if (tag > blocks_.size()) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::IStream::load. Reference to block %u of %u.", tag,
                      (unsigned)blocks_.size());
        }
        // A reference to an earlier block gives the same pointer again, but its recorded size must
        // still match when a size is demanded.
        const Block &b = blocks_[tag - 1];
        if (check && b.size != want) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::IStream::load. Block of %u bytes where %u were expected.", b.size,
                      want);
        }
        return b.p;
    }
    uint32_t type = tag & kIdMask;
    // Type names are read and skipped: the reader only counts them, so that later type indices can
    // be bounds-checked.
    if (type == 0) {
        uint32_t len;
        if (read(&len, 4) < 4)
            return nullptr;
        if (len > kNameMax) {
            set_state(fail);
            throw Exc(__FILE__, __LINE__, "io::IStream::load. Type name of %u bytes.", len);
        }
        // No terminator is written, since the name is never used as a string.
        char name[kNameMax];
        if (read(name, len) < len)
            return nullptr;
        block_types_++;
    } else if (type > block_types_) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load. Reference to block type %u of %u.", type, block_types_);
    }
    uint32_t size;
    if (read(&size, 4) < 4)
        return nullptr;
    if (size > kBlockMax) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load. Block of %u bytes is too large.", size);
    }
    if (check && size != want) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load. Block of %u bytes where %u were expected.", size, want);
    }
    // This runs only when the sequence reports both a position and a nonzero length. For example,
    // a 10 MiB block announced with 100 bytes left sets end and returns null before any
    // allocation.
    if (size > kBlockCheck) {
        // A block longer than the rest of the sequence is a short read, found
        // before the memory for it is taken.
        long long at = sequence_->do_tell();
        unsigned length = sequence_->get_length();
        if (at >= 0 && length && (long long)size > (long long)length - at) {
            set_state(end);
            return nullptr;
        }
    }
    void *p = zelt::mem_alloc(size);
    if (!p) {
        set_state(fail);
        throw Exc(__FILE__, __LINE__, "io::IStream::load. Out of memory for a block of %u bytes.", size);
    }
    // A short read frees the block, so truncation leaks nothing; the block is recorded for
    // references only once its bytes are all in.
    if (read(p, size) < size) {
        zelt::mem_free(p);
        return nullptr;
    }
    try {
        blocks_.push_back({p, size});
    } catch (...) {
        zelt::mem_free(p);
        set_state(fail);
        throw;
    }
    return p;
}

void *IStream::load() { return load_block(false, 0); }

void *IStream::load(unsigned size) { return load_block(true, size); }

// Gives each address at most one owner. Null, the object now loading, an address already claimed,
// and a parent marked loading are all refused; anything else is marked claimed. Any address can be
// claimed, not only ones that were loaded, and a claim lasts as long as the stream.
bool IStream::claim(const void *p)
{
    if (!p || (!loading_.empty() && loading_.back().obj == p))
        return false;
    uint32_t m = marks_.find(p);
    if (m == claimed || m == loading)
        return false;
    marks_.set(p, claimed);
    return true;
}
