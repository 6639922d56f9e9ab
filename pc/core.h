// The virtual PC's own modules: how boot resets them and what they share.
#pragma once

#include <cstdint>
#include <string>

#include "pc/host.h"

// Boot resets each module in this order.
void pc_clock_reset(bool realtime, double time_limit_seconds);
// Headless runs end this long after their input script is used up, so a
// program waiting for input that will never come cannot run forever.
constexpr double PC_SCRIPT_BUDGET_SECONDS = 60.0;
void pc_clock_start_script_budget();
bool pc_memory_reset(uint32_t video_memory);
void pc_ports_reset();
void pc_irq_reset();
void pc_bios_reset();
void pc_dpmi_reset(uint32_t free_memory, uint32_t dos_memory);
void pc_int_reset();
void pc_console_reset(bool from_stdin);
void pc_input_reset();
void pc_frames_reset(const PcSettings& settings);
void pc_exit_reset();

// Interrupt delivery at a safe point (irq.cpp).
void pc_irq_deliver();
// Runs a software interrupt's vector handler if a program installed one.
// The PIC's ports.
uint8_t pc_pic_in(uint16_t port);
void pc_pic_out(uint16_t port, uint8_t value);

// Exit state (exit.cpp): true once pc_exit or the process exit has begun.
bool pc_exiting();
// The window front end (boot.cpp).
void pc_window_poll_now();
void pc_window_present(uint32_t frame);
// Every device's bios_mode hook.
void pc_devices_bios_mode(uint8_t mode);

// Frames (frames.cpp): a retrace start seen by a program polling 0x3DA.
void pc_frame_retrace_seen();
// The final picture at the start of exit, and the snapshot flush at teardown.
void pc_frames_exit();
void pc_frames_start();
void pc_frames_teardown();
// Script events waiting for a frame number (input.cpp).
void pc_input_frame(uint32_t frame);
bool pc_input_start(const std::string& script_path, std::string* error);
// True while the console's key sources may still produce keys.
bool pc_console_input_live();
// Refills the BIOS buffer from typed text (input.cpp).
void pc_input_refill();
// True when a script is the console's source (key waits jump to its events).
bool pc_input_scripted();

// The BIOS data area and the text screen (bios.cpp).
constexpr uint32_t PC_BDA_KEY_HEAD = 0x41A;
constexpr uint32_t PC_BDA_KEY_TAIL = 0x41C;
constexpr uint32_t PC_BDA_KEY_BUFFER = 0x41E;
constexpr uint32_t PC_BDA_KEY_BUFFER_END = 0x43E;
constexpr uint32_t PC_BDA_SHIFT = 0x417;
constexpr uint32_t PC_BDA_VIDEO_MODE = 0x449;
constexpr uint32_t PC_BDA_COLUMNS = 0x44A;
constexpr uint32_t PC_BDA_TICKS = 0x46C;
constexpr uint32_t PC_BDA_MIDNIGHT = 0x470;
void pc_bios_service_int10(PcRealModeCall* r, void* ptr);

// The DAC's entries first..first+count-1 from 6-bit values (ports.cpp).
void pc_dac_load(const uint8_t* rgb6, int first, int count);

// The ROM font (font.cpp): 256 glyphs of 8 rows, bit 7 = leftmost pixel.
void pc_font_write(uint8_t* rom);
// DPMI (dpmi.cpp): one INT 31h call.
void pc_dpmi_service(const PcRegs* in, PcRegs* out);
// A real-mode interrupt through a call structure (int.cpp).
void pc_int_real(uint8_t intno, PcRealModeCall* r);
