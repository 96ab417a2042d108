// key_queue.h - the keyboard buffer of a host display.
//
// Codes as the PC console delivered them: one byte for an ordinary key,
// 0 and then a scan code for an extended one. A pending break signal reads
// as Ctrl-C (3) once the real keys before it are taken.
#ifndef HUEWAVE_MACHINE_HOST_KEY_QUEUE_H
#define HUEWAVE_MACHINE_HOST_KEY_QUEUE_H

#include <cstdint>

#include "machine/host/host_keys.h"

void queue_key(uint8_t code);
void queue_extended_key(uint8_t scan_code);
// A press as the host's key table yields it (host_keys.h); pc_nothing
// queues nothing.
void queue_pc_code(PcCode code);
// A key press (or a break) is waiting.
bool key_queued();
// Takes the next code; call only when key_queued().
uint8_t take_key();

#endif
