/*
 * Defines a zero-filled image and a writer that returns FALSE unconditionally.
 */
#include "install/pif.h"

const win::BYTE PifTemplate[kPifSize] = {};

win::BOOL WriteGamePif() {
    return win::FALSE;
}
