#include "cli/local.h"
#include "local.h"
#include "wince/window.h"
#include "wince/device_map.h"
#include "generated_by_the_build.h"
#include <reader/link/port.h>
