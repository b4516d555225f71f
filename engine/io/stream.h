/* Object streams over byte sequences: the serialisable object base, the input and
   output streams with their state bits, the Win32-style file and the file streams.
   The byte format of objects and raw blocks is described in engine/core/FORMAT.md. */
#ifndef ENGINE_IO_STREAM_H
#define ENGINE_IO_STREAM_H

#include "engine/core/id_table.h"
#include "engine/io/exc.h"

#include <stdint.h>
#include <vector>

namespace zelt {

class FactoryI;

namespace io {

class IStream;
class OStream;

/* Origin of a relative seek. */
enum SeekDir { seek_beg = 0, seek_cur = 1, seek_end = 2 };

/* An abstract byte sequence; the slots keep this order. */
class Sequence {
public:
    virtual ~Sequence();
    virtual long long do_tell() = 0;                             // current position, -1 when unknown
    virtual unsigned get_length() = 0;                           // length in bytes, 0 when unknown
    virtual long long do_seek(long long pos) = 0;                // to pos from the start: new position, -1 on failure
    virtual long long do_seek(long off, SeekDir dir) = 0;        // by off from dir: new position, -1 on failure
    virtual unsigned do_read(void *dst, unsigned n) = 0;         // bytes read, fewer at the end or on an error
    virtual unsigned do_write(const void *src, unsigned n) = 0;  // bytes written, fewer on an error
};

/* Open mode of W32File::do_open: one byte, the mode in its low four bits. */
struct Open {
    enum : uint8_t {
        read = 1,    // open for reading
        write = 2,   // open for writing
        create = 8,  // with write: create the file, or empty it when it exists
    };
    uint8_t mode;
};
static_assert(sizeof(Open) == 1, "Open is one byte");

/* A file named the Windows way ("\\" separators, any letter case, relative to the
   working folder), with buffered reads and writes. */
class W32File : public Sequence {
public:
    W32File();
    ~W32File() override;  // closes the file when open
    long long do_tell() override;
    unsigned get_length() override;
    long long do_seek(long long pos) override;
    long long do_seek(long off, SeekDir dir) override;
    unsigned do_read(void *dst, unsigned n) override;
    /* Bytes are buffered: a failure to write them shows on the call that finds it
       (fewer bytes than asked), on flush, or is lost when do_close finds it. */
    unsigned do_write(const void *src, unsigned n) override;

    /* Opens name with the Open bits; throws zelt::Exc when it cannot (the file
       stays closed). The file must be closed. */
    void do_open(const char *name, const Open &mode);
    /* Writes what is buffered and closes; the handle becomes -1. */
    void do_close();
    /* Writes what is buffered: false when not all of it could be written. */
    bool flush();
    /* -1 while closed. */
    int handle() const { return handle_; }

    W32File(const W32File &) = delete;
    W32File &operator=(const W32File &) = delete;

private:
    enum Mode { idle, reading, writing };
    bool settle();  // back to idle: pending writes written, read-ahead given back

    int handle_;
    unsigned char *buf_;  // buffer of kBuf bytes while open
    unsigned pos_;        // reading: next unread byte of buf_
    unsigned len_;        // reading: bytes in buf_; writing: bytes pending
    Mode mode_;
};

/* The common virtual base of the streams: the state word and the sequence. */
class Stream {
public:
    /* State bits; once set they stay until clear(). */
    enum State {
        bad = 1,   // no sequence attached
        end = 2,   // a read delivered fewer bytes than asked
        fail = 4,  // a write delivered fewer bytes than asked, or an operation was refused
    };

    virtual ~Stream();
    int state() const { return state_; }
    bool good() const { return state_ == 0; }
    /* state |= bits & 7, and bad as well when no sequence is attached. */
    void set_state(int bits);
    /* State 0, or bad when no sequence is attached. */
    void clear();
    Sequence *sequence() const { return sequence_; }

protected:
    Stream();                       // bad, no sequence
    void attach(Sequence *s);       // sequence s, state 0
    void detach();                  // no sequence, bad
    bool input_check();             // a read may go on; else marks the stream and refuses
    bool output_check();            // a write may go on; else refuses

    int state_;
    Sequence *sequence_;
};

/* The base of every serialisable engine object; the slots keep this order. */
class Object {
public:
    /* Writes the object's fields in its class's order (raw fields with write,
       objects with save_obj, blocks with save). */
    virtual void save(OStream &out) const = 0;
    /* Reads them back in the same order, right after the factory made the object. */
    virtual void load(IStream &in) = 0;
    virtual ~Object();
};

/* Object input stream. */
class IStream : public virtual Stream {
public:
    IStream();
    ~IStream() override;

    /* Raw bytes: the count read; a short read sets end, a refused one fail. */
    unsigned read(void *dst, unsigned n)
    {
        if (state_ != 0 || !sequence_) {
            input_check();
            return 0;
        }
        if (n == 0)
            return 0;
        unsigned got;
        try {
            got = sequence_->do_read(dst, n);
        } catch (...) {
            set_state(fail);
            throw;
        }
        if (got >= n)
            return n;
        set_state(end);
        return got;
    }
    /* The next object: created by the factory of its stored class name and then
       given its load slot, or the same pointer again for an object met before;
       null for a stored null or when the stream has run short. A damaged stream
       throws zelt::Exc. If the object's load throws, the object is deleted. */
    Object *load_obj();
    /* The next raw block (allocated with mem_alloc), the same pointer for a block
       met before; null for a stored null or when the stream has run short. */
    void *load();
    /* load() of a block that must be size bytes long: another size throws. */
    void *load(unsigned size);
    /* An owner calls this before it keeps an object or block it read, and refuses
       it when the answer is false: it was claimed before, or it is an object whose
       own load is still running (an owner of one of its owners). So no damaged
       stream can give one object two owners. The first claimer of a share count
       resets it. */
    bool claim(const void *p);

    IStream(const IStream &) = delete;
    IStream &operator=(const IStream &) = delete;

private:
    struct Block {
        void *p;
        unsigned size;
    };
    struct Loading {
        Object *obj;
        bool marked;  // in marks_ as loading: it has loaded an object of its own
    };
    bool begin();                      // reads the header before the first object or block
    FactoryI *read_class(uint32_t tag);  // the factory of a new object's class, null when short
    void *load_block(bool check, unsigned size);

    IdTable marks_;                   // claimed addresses, and loading objects with objects of their own
    std::vector<Object *> objects_;   // by id - 1
    std::vector<Block> blocks_;       // by id - 1
    std::vector<FactoryI *> classes_; // by id - 1
    std::vector<Loading> loading_;    // objects whose load runs, innermost last
    unsigned block_types_;
    bool started_;
};

/* Object output stream. */
class OStream : public virtual Stream {
public:
    OStream();
    ~OStream() override;

    /* Raw bytes: the count written; a short write sets fail. */
    unsigned write(const void *src, unsigned n)
    {
        if (state_ != 0 || !sequence_) {
            output_check();
            return 0;
        }
        if (n == 0)
            return 0;
        unsigned put;
        try {
            put = sequence_->do_write(src, n);
        } catch (...) {
            set_state(fail);
            throw;
        }
        if (put >= n)
            return n;
        set_state(fail);
        return put;
    }
    /* Writes obj once (its class name, then its save slot), later only a
       reference; null is written as null. Its class must be registered. */
    void save_obj(const Object *obj);
    /* A raw block of size bytes with a type name, written once per address, later
       only a reference; null data is written as null. */
    void save(const void *data, unsigned size, const char *type_name);

    OStream(const OStream &) = delete;
    OStream &operator=(const OStream &) = delete;

private:
    bool begin();  // writes the header before the first object or block

    IdTable objects_;  // object -> id
    IdTable blocks_;   // block address -> id
    IdTable classes_;  // type_info -> class id
    const void *last_type_;  // the class met last and its id
    uint32_t last_class_;
    std::vector<const char *> block_types_;
    uint32_t object_count_;
    uint32_t block_count_;
    uint32_t class_count_;
    unsigned depth_;
    bool started_;
};

/* A stream over a file of its own. */
template <class F>
class FStream : public virtual Stream {
public:
    /* The file stays closed. */
    FStream() {}
    /* Opens the file (do_open throws when it cannot) and attaches it: state 0. */
    FStream(const char *name, const Open &mode)
    {
        file_.do_open(name, mode);
        attach(&file_);
    }
    ~FStream() override
    {
        if (file_.handle() != -1)
            file_.do_close();
    }
    /* Detaches and closes the current file, then opens and attaches the new one. */
    void open(const char *name, const Open &mode)
    {
        detach();
        if (file_.handle() != -1)
            file_.do_close();
        file_.do_open(name, mode);
        attach(&file_);
    }
    /* Writes what the file buffers, detaches and closes: bad, and fail as well when
       a write failed. */
    void close()
    {
        flush();
        int failed = state_ & fail;
        detach();
        state_ |= failed;
        if (file_.handle() != -1)
            file_.do_close();
    }
    /* Writes what the file buffers; fail when it cannot. */
    void flush()
    {
        if (file_.handle() != -1 && !file_.flush())
            set_state(fail);
    }
    F &file() { return file_; }

protected:
    F file_;
};

/* Input file stream. Destruction: the IStream part, then the file, then Stream. */
template <class F>
class IFStream : public FStream<F>, public IStream {
public:
    IFStream() {}
    IFStream(const char *name, const Open &mode) : FStream<F>(name, mode) {}
};

/* Output file stream. Destruction: the OStream part, then the file, then Stream. */
template <class F>
class OFStream : public FStream<F>, public OStream {
public:
    OFStream() {}
    OFStream(const char *name, const Open &mode) : FStream<F>(name, mode) {}
};

}  // namespace io
}  // namespace zelt

#endif
