// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/lazylibraries.h"

#include <atomic>

#ifdef TL_LAZY_LIBRARIES
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>

#include "lazylibraries.inc"

extern "C" {
// The stubs' jump slots (lazylibraries.S): each leads to its stub's first-call path until loaded.
extern void* tl_lazy_slots[];
void tl_lazy_load_all();
}

namespace {

constexpr int kLibraryCount = int(sizeof kLazyLibraries / sizeof kLazyLibraries[0]);
constexpr int kSymbolCount = int(sizeof kLazyNames / sizeof kLazyNames[0]);
static_assert(sizeof kLazyLibraryOf == sizeof kLazyNames / sizeof kLazyNames[0], "one library per name");

// Runs loadOnce() a single time, while other callers block until it has returned. The work started
// inside it must therefore not call loadAll(), which would wait for itself.
pthread_once_t g_once = PTHREAD_ONCE_INIT;
std::atomic<bool> g_loaded {false};
std::atomic<void (*)()> g_whenLoaded {nullptr};

[[noreturn]] void cannotLoad(const char* what)
{
    const char* reason = dlerror();
    std::fprintf(stderr, "Tunelance: cannot load %s: %s\n", what, reason ? reason : "unknown reason");
    std::abort();
}

void loadOnce()
{
    void* handles[kLibraryCount] = {};
    // Global, as the system's loader would have made them: each library finds the others.
    for (int i = 0; i < kLibraryCount; ++i) {
        // RTLD_NOW resolves the library's own symbols here, so a missing one fails now and not in
        // a later call. The handles stay open because the slots point into the libraries.
        handles[i] = dlopen(kLazyLibraries[i], RTLD_NOW | RTLD_GLOBAL);
        if (!handles[i])
            cannotLoad(kLazyLibraries[i]);
    }
    // The tables and the slots share one index: if kLazyLibraryOf[5] is 2, name 5 is looked up in
    // handles[2] and its address goes into slot 5.
    for (int i = 0; i < kSymbolCount; ++i) {
        const int library = kLazyLibraryOf[i];
        if (library >= kLibraryCount)
            std::abort();
        void* address = dlsym(handles[library], kLazyNames[i]);
        if (!address)
            cannotLoad(kLazyNames[i]);
        // Another thread may jump through a slot while it is being filled: the atomic store lets
        // it see either the old target or the whole new address.
        __atomic_store_n(&tl_lazy_slots[i], address, __ATOMIC_RELEASE);
    }
    // Every slot leads to its function now: the work may call into the libraries.
    if (void (*work)() = g_whenLoaded.load(std::memory_order_acquire))
        work();
    // Set last, so loaded() still answers false while the work runs.
    g_loaded.store(true, std::memory_order_release);
}

} // namespace

extern "C" void tl_lazy_load_all()
{
    pthread_once(&g_once, loadOnce);
}

bool LazyLibraries::enabled()
{
    return true;
}

void LazyLibraries::loadAll()
{
    tl_lazy_load_all();
}

bool LazyLibraries::loaded()
{
    return g_loaded.load(std::memory_order_acquire);
}

void LazyLibraries::whenLoaded(void (*work)())
{
    g_whenLoaded.store(work, std::memory_order_release);
}

#else

bool LazyLibraries::enabled()
{
    return false;
}

void LazyLibraries::loadAll() { }

bool LazyLibraries::loaded()
{
    return true;
}

void LazyLibraries::whenLoaded(void (*work)())
{
    if (work)
        work();
}

#endif
