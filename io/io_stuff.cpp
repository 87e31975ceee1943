#include "io_stuff.h"
