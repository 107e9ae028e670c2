// The other side of runtime.h: how a host puts a PC under the program before calling its entry.
#pragma once

struct Pc;

void runtime_attach(Pc* pc);  // the PC that the runtime calls reach (nullptr: none)
Pc* runtime_pc();

// Virtual time each kind of runtime call costs: an emulated processor of about a 12 MHz AT.
namespace runtime_cost {
constexpr long kMouseInterrupt = 100;  // INT 33h
constexpr long kInterrupt = 40;        // any other software interrupt
constexpr long kPort = 1;              // one I/O cycle
constexpr long kCall = 1;              // far_vector, disable, enable, far_call_entry, interrupt_entry
}  // namespace runtime_cost
