/*
 * Packs a host time into the two 16-bit words of a DOS stamp and unpacks them again through local
 * time, so an odd second comes back one lower.
 */
#include "platform/dos/stamp.h"

namespace win {

DosStamp DosStampOf(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        return {};
    }
    if (local.tm_year > 80 + 127) {
        return {0xFF9F, 0xBF7D};  // the last moment DOS can name: 2107-12-31 23:59:58
    }
    DosStamp stamp;
    stamp.date =
        static_cast<WORD>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    stamp.time =
        static_cast<WORD>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return stamp;
}

std::time_t HostTimeOf(WORD date, WORD time) {
    std::tm local{};
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // A negative value makes mktime work out whether daylight saving time holds on that date.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace win
