#include "reader/link/host_clock.h"

#include <ctime>

#include "wince/wince.h"

namespace corvane::link {

uint64_t HostClockSeconds() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  if (st.wYear < 1900) return 0;
  std::tm tm{};
  tm.tm_year = st.wYear - 1900;
  tm.tm_mon = st.wMonth - 1;
  tm.tm_mday = st.wDay;
  tm.tm_hour = st.wHour;
  tm.tm_min = st.wMinute;
  tm.tm_sec = st.wSecond;
  tm.tm_isdst = -1;
  // Any time-dependent key serves here: a refused date keys with what mktime
  // returned.
  return static_cast<uint64_t>(static_cast<int64_t>(std::mktime(&tm)));
}

}  // namespace corvane::link
