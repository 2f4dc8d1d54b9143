// DOSGAME.PIF in the Windows folder, from the built-in PIF image.
#pragma once

#include "platform/types.h"

inline constexpr int kPifSize = 545;
extern const win::BYTE PifTemplate[kPifSize];

win::BOOL WriteGamePif();
