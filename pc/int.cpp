// Software interrupts: the run-time's int386() and the services behind it.
#include <cstring>
#include <vector>

#include "pc/core.h"

namespace {

PcService g_services[256];
std::vector<PcCall> g_calls;
constexpr size_t CALLS_KEPT = 1u << 16;  // a long run keeps its latest calls

uint64_t g_first_call;  // number of the call at g_calls[0]

// Logs a call; returns its number (a nested call may drop old entries).
uint64_t log_call(const PcCall& call) {
    if (g_calls.size() >= CALLS_KEPT) {
        g_calls.erase(g_calls.begin(), g_calls.begin() + CALLS_KEPT / 2);
        g_first_call += CALLS_KEPT / 2;
    }
    g_calls.push_back(call);
    return g_first_call + g_calls.size() - 1;
}

void log_result(uint64_t number, const PcRegs& out) {
    if (number >= g_first_call && number - g_first_call < g_calls.size()) g_calls[number - g_first_call].out = out;
}

// The registers of a real-mode call structure, with the given carry.
PcRegs regs_of(const PcRealModeCall& r, uint32_t cflag) {
    return PcRegs{r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, cflag, r.es, r.ds, nullptr};
}

PcRealModeCall real_mode_call_of(const PcRegs& regs) {
    PcRealModeCall r{};
    r.eax = regs.eax;
    r.ebx = regs.ebx;
    r.ecx = regs.ecx;
    r.edx = regs.edx;
    r.esi = regs.esi;
    r.edi = regs.edi;
    r.es = regs.es;
    r.ds = regs.ds;
    return r;
}

}  // namespace

void pc_int_reset() {
    std::memset(g_services, 0, sizeof g_services);
    g_calls.clear();
    g_first_call = 0;
}

void pc_service_attach(uint8_t intno, PcService service) { g_services[intno] = service; }

const std::vector<PcCall>& pc_host_calls() { return g_calls; }
void pc_host_clear_calls() {
    g_first_call += g_calls.size();
    g_calls.clear();
}

// A real-mode interrupt with its registers in a call structure (DPMI 0300h).
void pc_int_real(uint8_t intno, PcRealModeCall* r) {
    PcCall call{};
    call.intno = intno;
    call.in = regs_of(*r, 0);
    const uint64_t at = log_call(call);
    if (g_services[intno]) g_services[intno](r, nullptr);
    log_result(at, regs_of(*r, r->flags & 1u));
}

void pc_int386(uint8_t intno, const PcRegs* in, PcRegs* out) {
    pc_clock_charge(PC_COST_CALL);
    const PcRegs regs = *in;
    const uint64_t at = log_call(PcCall{intno, regs, regs});
    PcRegs result = regs;
    result.cflag = 0;
    if (intno == 0x31) {
        pc_dpmi_service(&regs, &result);
    } else if (g_services[intno]) {
        PcRealModeCall r = real_mode_call_of(regs);
        g_services[intno](&r, regs.ptr);
        result = regs_of(r, r.flags & 1u);
        result.ptr = regs.ptr;
    }
    log_result(at, result);
    *out = result;
}
