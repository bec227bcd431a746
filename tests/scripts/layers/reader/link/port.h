#pragma once
#include "protocol/frame.h"
#include "wce_corvane.h"
