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
    // Only the three known bits are kept, and bad is forced while no sequence is attached.
    state_ |= bits & (bad | end | fail);
    if (!sequence_)
        state_ |= bad;
}

void Stream::clear() { state_ = sequence_ ? 0 : bad; }

void Stream::attach(Sequence *s)
{
    sequence_ = s;
    // Attaching wipes every earlier bit, end and fail included.
    state_ = 0;
}

void Stream::detach()
{
    sequence_ = nullptr;
    state_ = bad;
}

bool Stream::input_check()
{
    // Any set bit refuses the read and adds fail. For example, a stream at end becomes end|fail.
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
    // Unlike input_check, a refused write adds no bit when the state is already nonzero.
    if (state_ != 0)
        return false;
    if (!sequence_) {
        set_state(bad | fail);
        return false;
    }
    return true;
}

/* ---- construction of the object streams ---- */

IStream::IStream() : marks_(100), block_types_(0), started_(false)
{
    objects_.reserve(100);
    blocks_.reserve(100);
}

IStream::~IStream() {}

OStream::OStream()
    : objects_(100), blocks_(100), classes_(16), last_type_(nullptr), last_class_(0), object_count_(0),
      block_count_(0), class_count_(0), depth_(0), started_(false)
{
}

OStream::~OStream() {}
