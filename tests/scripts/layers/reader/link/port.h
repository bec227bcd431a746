#pragma once
#include "protocol/wire_names.h"
#include "wce_corvane.h"
