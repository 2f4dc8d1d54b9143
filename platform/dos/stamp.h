// DOS date and time words from host times and back, in local time, in 2-second steps.
#pragma once

#include <ctime>

#include "platform/types.h"

namespace win {

struct DosStamp {
    WORD date = 0;
    WORD time = 0;
};

// Times before 1980 have no DOS form and give date and time 0.
DosStamp DosStampOf(std::time_t when);
std::time_t HostTimeOf(WORD date, WORD time);

}  // namespace win
