// The library's version text; CORVANE_VERSION_TEXT comes from the one
// version in the top CMakeLists.txt.
#include "wce_corvane.h"

extern "C" CV_API const char* CV_Get_VersionText(void) { return CORVANE_VERSION_TEXT; }
