// The library object and the session state the frame exchange needs.
#pragma once

#include "protocol/link_cipher.h"

namespace corvane::link {

// The link context of the library object; null only if it could not be made.
protocol::LinkContext* Context();

}  // namespace corvane::link
