// The in-tree spelling of the installed header <io_stuff/io_stuff.h>.
#include "io_stuff/io_stuff.h"
