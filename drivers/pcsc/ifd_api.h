// pcsc-lite's IFD handler header, which declares its functions without C
// linkage of its own, and the reader attribute tags.
#pragma once

extern "C" {
#include <ifdhandler.h>
#include <reader.h>
}
