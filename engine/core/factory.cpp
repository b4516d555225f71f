/* The registry of factories: registrations chained in buckets by name hash,
   newest first; static storage only, so registering needs no allocation and the
   registry outlives every static factory. */
#include "engine/core/factory.h"

#include <cxxabi.h>
#include <mutex>
#include <stdlib.h>
#include <string.h>

namespace {

// Each bucket heads a singly linked chain through FactoryI::next_; the array has static storage,
// so it is zero before any static constructor runs and registers a factory.
constexpr unsigned kBuckets = 256;
zelt::FactoryI *buckets[kBuckets];
std::mutex registry_lock;

// 32-bit FNV-1a hash of the name, reduced to one of the 256 buckets.
unsigned bucket_of(const char *s)
{
    uint32_t h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h % kBuckets;
}

}  // namespace

// A null name is stored as an empty text, so enrol and find never read through a null name_.
zelt::FactoryI::FactoryI(const char *name) : name_(name ? name : ""), type_(nullptr) { enrol(); }

zelt::FactoryI::FactoryI(const char *name, const std::type_info &type) : name_(name ? name : ""), type_(&type)
{
    enrol();
}

// The bucket is kept in bucket_, so the destructor unlinks from the same chain without hashing
// again; pushing at the front makes find(name) return the newest registration of a name.
void zelt::FactoryI::enrol()
{
    bucket_ = bucket_of(name_);
    std::lock_guard<std::mutex> g(registry_lock);
    next_ = buckets[bucket_];
    buckets[bucket_] = this;
}

zelt::FactoryI::~FactoryI()
{
    std::lock_guard<std::mutex> g(registry_lock);
    // Walks a pointer to the link that points at this, so unlinking the chain's head and an inner
    // entry is the same step.
    for (FactoryI **p = &buckets[bucket_]; *p; p = &(*p)->next_) {
        if (*p == this) {
            *p = next_;
            break;
        }
    }
}

void zelt::FactoryI::destroy(io::Object *obj) { delete obj; }

zelt::FactoryI *zelt::FactoryI::find(const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> g(registry_lock);
    for (FactoryI *f = buckets[bucket_of(name)]; f; f = f->next_)
        if (strcmp(f->name_, name) == 0)
            return f;
    return nullptr;
}

zelt::FactoryI *zelt::FactoryI::find(const std::type_info &type)
{
    std::lock_guard<std::mutex> g(registry_lock);
    // Buckets are chosen by name, not type, so every bucket is scanned; the first match in bucket
    // order wins.
    for (unsigned b = 0; b < kBuckets; b++)
        for (FactoryI *f = buckets[b]; f; f = f->next_)
            if (f->type_ && *f->type_ == type)
                return f;
    return nullptr;
}

std::string zelt::detail::demangle(const std::type_info &type)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd text that is freed below; when it gives null, the mangled
    // name is returned unchanged.
    char *s = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (!s)
        return type.name();
    std::string r(s);
    free(s);
    return r;
}
