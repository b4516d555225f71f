/* The factory registry: object streams create the objects they read through the
   factory registered under the object's class name. Every engine class has a
   static zelt::Factory<T>, whose name is T's readable type name:
   "class zelt::graphics::scene_graph::Node",
   "class zelt::graphics::LinearInterpolator<struct zelt::graphics::LinearFloatKey>".
   The engine is a static library: a program (or test) that reads object streams
   links it whole, so that every factory object is there before main. */
#ifndef ENGINE_CORE_FACTORY_H
#define ENGINE_CORE_FACTORY_H

#include "engine/core/mem.h"
#include "engine/io/stream.h"

#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace zelt {

/* The base of every factory; the slots keep this order. */
class FactoryI {
public:
    /* Deletes an object the factory made (its virtual destructor); null is ignored. */
    virtual void destroy(io::Object *obj);
    /* A new object of the factory's class in its constructed state, null when
       memory runs out. */
    virtual io::Object *create() = 0;
    /* Unregisters this factory; other registrations of its name stay. */
    virtual ~FactoryI();

    /* The registered name. */
    const char *name() const { return name_; }

    /* A factory registered under exactly this name, null when none. */
    static FactoryI *find(const char *name);
    /* A factory registered for objects of this dynamic type, null when none. */
    static FactoryI *find(const std::type_info &type);

    FactoryI(const FactoryI &) = delete;
    FactoryI &operator=(const FactoryI &) = delete;

protected:
    /* Registers under name; the registry keeps the pointer, so the text must stay
       valid and unchanged until the factory is destroyed. A name may be
       registered any number of times. */
    explicit FactoryI(const char *name);
    /* The same, and objects of type are saved under this name. */
    FactoryI(const char *name, const std::type_info &type);

private:
    void enrol();

    const char *name_;
    const std::type_info *type_;  // null: found by name only
    unsigned bucket_;
    FactoryI *next_;              // next registration in the same bucket
};

/* Class-key of a class in its registered name: "class", unless the class is
   declared struct and says so by specialising this template. */
template <class T>
struct ClassKey {
    static constexpr const char *text = "class";
};

namespace detail {

/* The qualified name of a type as the C++ run time spells it ("zelt::x::Y<float>"). */
std::string demangle(const std::type_info &type);

template <class T>
struct TypeName {
    static void append(std::string &s)
    {
        if constexpr (std::is_class_v<T>) {
            s += ClassKey<T>::text;
            s += ' ';
        } else if constexpr (std::is_enum_v<T>) {
            s += "enum ";
        }
        s += demangle(typeid(T));
    }
};

/* A template instance: the template's qualified name, then each argument by the
   same rules, separated by ",", a blank between two closing brackets. */
template <template <class...> class TT, class... A>
struct TypeName<TT<A...>> {
    static void append(std::string &s)
    {
        s += ClassKey<TT<A...>>::text;
        s += ' ';
        std::string full = demangle(typeid(TT<A...>));
        s.append(full, 0, full.find('<'));
        s += '<';
        bool first = true;
        auto arg = [&](auto tag) {
            if (!first)
                s += ',';
            first = false;
            TypeName<typename decltype(tag)::type>::append(s);
        };
        (arg(std::type_identity<A>{}), ...);
        if (s.back() == '>')
            s += ' ';
        s += '>';
    }
};

}  // namespace detail

/* The readable type name of T, formed once from its type information; the text
   lives until the program ends. */
template <class T>
const char *type_name()
{
    static const std::string name = [] {
        std::string s;
        detail::TypeName<T>::append(s);
        return s;
    }();
    return name.c_str();
}

/* The factory of one class T (derived from io::Object, default-constructible). */
template <class T>
class Factory : public FactoryI {
    static_assert(std::is_base_of_v<io::Object, T>, "factories make serialisable objects");

public:
    Factory() : FactoryI(type_name<T>(), typeid(T)) {}

    /* Allocated with mem_alloc; memory freed again when T's constructor throws. */
    io::Object *create() override
    {
        void *mem = mem_alloc(sizeof(T));
        if (!mem)
            return nullptr;
        try {
            return ::new (mem) T();
        } catch (...) {
            mem_free(mem);
            throw;
        }
    }
};

}  // namespace zelt

#endif
