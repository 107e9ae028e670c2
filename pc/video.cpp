#include "video.h"

#include "machine.h"

void video_boot(Pc& pc) { pc.video = {}; pc.video.mono = pc.config.display == DisplayType::Mono; timer_arm_in(pc, TimerId::Retrace, kFrameMicros); }
void video_retrace(Pc& pc) { pc.frame_pending = true; timer_arm_in(pc, TimerId::Retrace, kFrameMicros); }
uint8_t video_port_in(Pc&, uint16_t) { return 0xFF; }
void video_port_out(Pc&, uint16_t, uint8_t) {}
bool video_in_retrace(const Pc&) { return true; }
uint16_t video_segment(const Pc& pc) { return pc.video.mono ? 0xB000 : 0xB800; }
uint16_t video_status_port(const Pc& pc) { return pc.video.mono ? 0x3BA : 0x3DA; }
const uint8_t* video_text(const Pc& pc) { return &pc.mem[linear(video_segment(pc), 0)]; }
TextCursor video_cursor(const Pc&) { return {}; }
void video_teletype(Pc&, uint8_t) {}
void video_state(const Pc&, std::string&) {}
