// The label alignment flags, shared by every terminal backend so that a
// program sees the same values whichever backend it is linked with.
#include "aquaterm.h"

const int AQTAlignLeft = 0x01;
const int AQTAlignCenter = 0x02;
const int AQTAlignRight = 0x04;
const int AQTAlignMiddle = 0x08;
const int AQTAlignBaseline = 0x10;
const int AQTAlignBottom = 0x20;
const int AQTAlignTop = 0x40;
