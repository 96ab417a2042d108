// dos_clock.cpp - the calendar time from the DOS date and time (INT 21h
// functions 2Ah and 2Ch), in seconds since 1970.
//
// DOS keeps local time and knows no zone: it is taken as UTC. DOS dates run
// from 1980 to 2099, well inside 32 bits of seconds.
#include "machine/services.h"

struct DosDate {
    uint16_t year;
    uint8_t month;  // 1..12
    uint8_t day;    // 1..31
};

struct DosTime {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};

static DosDate read_date()
{
    uint16_t ax = 0x2a00;
    uint16_t cx;
    uint16_t dx;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
    return DosDate{cx, static_cast<uint8_t>(dx >> 8), static_cast<uint8_t>(dx & 0xffu)};
}

static DosTime read_time()
{
    uint16_t ax = 0x2c00;
    uint16_t cx;
    uint16_t dx;
    asm volatile("int $0x21" : "+a"(ax), "=c"(cx), "=d"(dx) : : "cc");
    return DosTime{static_cast<uint8_t>(cx >> 8), static_cast<uint8_t>(cx & 0xffu), static_cast<uint8_t>(dx >> 8)};
}

static bool is_leap(uint16_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static uint32_t days_since_1970(const DosDate& date)
{
    static const uint16_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    uint32_t days = 0;
    for (uint16_t y = 1970; y < date.year; ++y)
        days += is_leap(y) ? 366u : 365u;
    uint8_t month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    days += days_before_month[month - 1];
    if (month > 2 && is_leap(date.year))
        ++days;
    return days + date.day - 1u;
}

uint32_t calendar_seconds()
{
    DosDate date = read_date();
    DosTime time = read_time();
    DosDate again = read_date();
    if (again.day != date.day) {  // midnight passed between the calls
        date = again;
        time = read_time();
    }
    return days_since_1970(date) * 86400u + time.hour * 3600u + time.minute * 60u + time.second;
}
