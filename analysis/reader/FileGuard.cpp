/*
 * Keeps a fixed table of mapped address ranges and a process-wide SIGBUS handler that consults it.
 * GuardMapping installs the handler on first use and fills a free slot; when a fault lands in a
 * registered range, the handler patches the page and flags the slot, which MappingFaulted later
 * reports. The mutex serialises registering and releasing, while the handler takes no lock and
 * sees the slots through atomics. A mapping has to be unguarded before it is unmapped, or its old
 * range could match an unrelated mapping placed there later.
 */
#include "reader/FileGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vestrel {

namespace {

struct Slot {
    std::atomic<std::uintptr_t> base{0};
    std::atomic<std::size_t> len{0};
    std::atomic<bool> faulted{false};
};

constexpr int kSlots = 64;
Slot g_slots[kSlots];
struct sigaction g_previous {};
std::once_flag g_installed;
std::mutex g_register;  // registering and releasing slots; the handler only reads

void OnSigbus(int sig, siginfo_t* info, void* ctx) {
    const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (auto& s : g_slots) {
        const std::uintptr_t base = s.base.load(std::memory_order_acquire);
        const std::size_t len = s.len.load(std::memory_order_acquire);
        // A base of 0 marks a free slot. Comparing addr - base with len avoids the overflow that
        // base + len could have.
        if (base == 0 || addr < base || addr - base >= len) continue;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* at = reinterpret_cast<void*>(addr & ~(page - 1));
        // A private zero page in place of the vanished file page; the read is then retried.
        if (::mmap(at, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            s.faulted.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: behave as if we were never here.
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction) return g_previous.sa_sigaction(sig, info, ctx);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        return g_previous.sa_handler(sig);
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void Install() {
    struct sigaction sa {};
    sa.sa_sigaction = OnSigbus;
    // SA_NODEFER leaves SIGBUS unblocked inside the handler, so the raise at its end takes effect
    // at once.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
}

}  // namespace

int GuardMapping(const void* base, std::size_t len) {
    std::call_once(g_installed, Install);
    std::lock_guard<std::mutex> lock(g_register);
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].base.load() != 0) continue;
        g_slots[i].faulted.store(false);
        // The base is stored last, because a nonzero base is what makes the slot live for the
        // handler.
        g_slots[i].len.store(len, std::memory_order_release);
        g_slots[i].base.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_release);
        return i;
    }
    return -1;
}

void UnguardMapping(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    std::lock_guard<std::mutex> lock(g_register);
    g_slots[slot].base.store(0, std::memory_order_release);
    g_slots[slot].len.store(0, std::memory_order_release);
}

bool MappingFaulted(int slot) {
    return slot >= 0 && slot < kSlots && g_slots[slot].faulted.load(std::memory_order_acquire);
}

}  // namespace vestrel
