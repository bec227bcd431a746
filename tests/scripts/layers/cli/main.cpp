#include <reader/link/port.h>
#include "cli/local.h"
#include "generated_by_the_build.h"
#include "local.h"
#include "wince/device_map.h"
#include "wince/window.h"
