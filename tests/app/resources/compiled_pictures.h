#pragma once

#include <QImage>

// A picture from the program's compiled-in resources, as 32-bit ARGB.
QImage compiledPicture(const char* resourcePath);
