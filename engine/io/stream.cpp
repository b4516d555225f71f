/* The streams' state word, raw reads and writes with their entry checks, and the
   construction of the streams. */
#include "engine/io/stream.h"

using namespace zelt::io;

Sequence::~Sequence() {}

Object::~Object() {}

/* ---- state ---- */

Stream::Stream() : state_(bad), sequence_(nullptr) {}

Stream::~Stream() {}

void Stream::set_state(int bits)
{
    state_ |= bits & (bad | end | fail);
    if (!sequence_)
        state_ |= bad;
}

void Stream::clear() { state_ = sequence_ ? 0 : bad; }

void Stream::attach(Sequence *s)
{
    sequence_ = s;
    state_ = 0;
}

void Stream::detach()
{
    sequence_ = nullptr;
    state_ = bad;
}

bool Stream::input_check()
{
    if (state_ != 0) {
        set_state(fail);
        return false;
    }
    if (!sequence_) {
        set_state(bad | fail);
        return false;
    }
    return true;
}

bool Stream::output_check()
{
    if (state_ != 0)
        return false;
    if (!sequence_) {
        set_state(bad | fail);
        return false;
    }
    return true;
}

/* ---- raw reads and writes ---- */

IStream::IStream() : marks_(100), block_types_(0), depth_(0), started_(false) {}

IStream::~IStream() {}

unsigned IStream::read(void *dst, unsigned n)
{
    if (!input_check())
        return 0;
    if (n == 0)
        return 0;
    unsigned got;
    try {
        got = sequence_->do_read(dst, n);
    } catch (...) {
        set_state(fail);
        throw;
    }
    if (got > n)
        got = n;
    if (got < n)
        set_state(end);
    return got;
}

OStream::OStream()
    : objects_(100), blocks_(100), classes_(16), object_count_(0), block_count_(0), class_count_(0), depth_(0),
      started_(false)
{
}

OStream::~OStream() {}

unsigned OStream::write(const void *src, unsigned n)
{
    if (!output_check())
        return 0;
    if (n == 0)
        return 0;
    unsigned put;
    try {
        put = sequence_->do_write(src, n);
    } catch (...) {
        set_state(fail);
        throw;
    }
    if (put > n)
        put = n;
    if (put < n)
        set_state(fail);
    return put;
}
