#pragma once
// The lowest tier reaching up: the check must name this line.
#include "reader/link/port.h"
