// A tool source that reaches past the public header, for the include check
// to stop: never compiled.
#include <CLI/CLI.hpp>
#include <string>

#include <reader/link/port_layer.h>
#include "cli/command.h"
#include "scan/text.h"
#include "wce_corvane.h"
#include "wince/device_map.h"
#include "wince/window.h"
