// The keyboard controller as the host and the tests see it.
#pragma once

#include <cstdint>

// Queues one set-1 byte from the keyboard (make, break or 0xE0 prefix).
void pc_kbc_send_byte(uint8_t byte);
// Queues a key's bytes: 0xE0 first for an extended key, then the make code
// (down) or the break code (up).
void pc_kbc_key(uint8_t scan, bool extended, bool down);
// Bytes waiting in the keyboard behind the output buffer.
int pc_kbc_queued();
// True while the output buffer holds a byte the program has not read.
bool pc_kbc_output_full();
// IRQ 1 requests raised since boot (one per byte).
uint64_t pc_kbc_irq_count();
