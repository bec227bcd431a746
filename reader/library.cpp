// The shared library is assembled from the static layers; this file only
// gives the target a source of its own.
#include "wce_corvane.h"
