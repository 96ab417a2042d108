// paced_services.cpp - key_waiting, read_key and delay_ms on the program's
// pacing.
#include "machine/host/paced_services.h"

#include "machine/services.h"

bool key_waiting()
{
    return paced_key_waiting(services_pacing);
}

uint8_t read_key()
{
    return paced_read_key(services_pacing);
}

void delay_ms(uint16_t ms)
{
    paced_delay_ms(services_pacing, ms);
}
