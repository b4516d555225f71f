/* The engine's start-up object: an exception that escapes every handler (a thread
   of the engine, a static constructor) is reported with its text on standard
   error before the program aborts. */
#include "engine/io/exc.h"
#include "platform/plat_file.h"

#include <exception>
#include <stdlib.h>
#include <string.h>

namespace {

void put(const char *s) { platWrite(2, s, (unsigned)strlen(s)); }

[[noreturn]] void report_uncaught()
{
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const zelt::Exc &x) {
            put("Exception: ");
            put(x.what());
            put("\n");
        } catch (const std::exception &x) {
            put("Exception: ");
            put(x.what());
            put("\n");
        } catch (...) {
            put("Exception of an unknown type\n");
        }
    }
    abort();
}

}  // namespace

zelt::HardExcInit::HardExcInit() { std::set_terminate(report_uncaught); }

static zelt::HardExcInit hard_exc_init;
