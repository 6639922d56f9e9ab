// Software interrupts: the run-time's int386() and the services behind it.
#include <cstring>
#include <vector>

#include "pc/core.h"

namespace {

PcService g_services[256];
std::vector<PcCall> g_calls;

}  // namespace

void pc_int_reset() {
    std::memset(g_services, 0, sizeof g_services);
    g_calls.clear();
}

void pc_service_attach(uint8_t intno, PcService service) { g_services[intno] = service; }

const std::vector<PcCall>& pc_host_calls() { return g_calls; }
void pc_host_clear_calls() { g_calls.clear(); }

// A real-mode interrupt with its registers in a call structure (DPMI 0300h).
void pc_int_real(uint8_t intno, PcRealModeCall* r) {
    PcCall call{};
    call.intno = intno;
    call.in = PcRegs{r->eax, r->ebx, r->ecx, r->edx, r->esi, r->edi, 0, r->es, r->ds, nullptr};
    const size_t at = g_calls.size();
    g_calls.push_back(call);
    if (g_services[intno]) g_services[intno](r, nullptr);
    g_calls[at].out = PcRegs{r->eax, r->ebx, r->ecx, r->edx, r->esi, r->edi, uint32_t(r->flags & 1u),
                             r->es, r->ds, nullptr};
}

void pc_int386(uint8_t intno, const PcRegs* in, PcRegs* out) {
    pc_clock_charge(PC_COST_CALL);
    const PcRegs regs = *in;
    const size_t at = g_calls.size();
    g_calls.push_back(PcCall{intno, regs, regs});
    PcRegs result = regs;
    result.cflag = 0;
    if (intno == 0x31) {
        pc_dpmi_service(&regs, &result);
    } else if (g_services[intno]) {
        PcRealModeCall r{};
        r.eax = regs.eax;
        r.ebx = regs.ebx;
        r.ecx = regs.ecx;
        r.edx = regs.edx;
        r.esi = regs.esi;
        r.edi = regs.edi;
        r.es = regs.es;
        r.ds = regs.ds;
        g_services[intno](&r, regs.ptr);
        result.eax = r.eax;
        result.ebx = r.ebx;
        result.ecx = r.ecx;
        result.edx = r.edx;
        result.esi = r.esi;
        result.edi = r.edi;
        result.es = r.es;
        result.ds = r.ds;
        result.cflag = r.flags & 1u;
    }
    g_calls[at].out = result;
    *out = result;
}
