// The clock calls: system time in UTC, the monotonic tick count, Sleep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>

#include "tests/platform/wince/pty_support.h"
#include "wince/wince.h"

namespace {

using corvane::test::NowMs;

TEST(SystemTimeTest, MatchesTheUtcClock) {
  SYSTEMTIME st;
  time_t before = time(nullptr);
  GetSystemTime(&st);
  time_t after = time(nullptr);
  ASSERT_GE(st.wMonth, 1);
  ASSERT_LE(st.wMonth, 12);
  ASSERT_GE(st.wDay, 1);
  ASSERT_LE(st.wDay, 31);
  EXPECT_LE(st.wHour, 23);
  EXPECT_LE(st.wMinute, 59);
  EXPECT_LE(st.wSecond, 59);
  EXPECT_LE(st.wMilliseconds, 999);
  tm fields{};
  fields.tm_year = st.wYear - 1900;
  fields.tm_mon = st.wMonth - 1;
  fields.tm_mday = st.wDay;
  fields.tm_hour = st.wHour;
  fields.tm_min = st.wMinute;
  fields.tm_sec = st.wSecond;
  time_t seconds = timegm(&fields);  // UTC, not local time
  EXPECT_GE(seconds, before - 2);
  EXPECT_LE(seconds, after + 2);
  EXPECT_EQ(st.wDayOfWeek, fields.tm_wday);
}

TEST(SystemTimeTest, MillisecondsMove) {
  // Two readings 30 ms apart differ; a clock stuck at whole seconds would
  // give equal readings most of the time.
  SYSTEMTIME a;
  SYSTEMTIME b;
  GetSystemTime(&a);
  Sleep(30);
  GetSystemTime(&b);
  auto ms = [](const SYSTEMTIME& t) { return (t.wMinute * 60 + t.wSecond) * 1000 + t.wMilliseconds; };
  int delta = (ms(b) - ms(a) + 3600000) % 3600000;
  EXPECT_GE(delta, 25);
  EXPECT_LT(delta, 2000);
}

TEST(TickCountTest, IsMonotonicMilliseconds) {
  int64_t start = NowMs();  // before the first tick, so ticks never exceed it
  DWORD first = GetTickCount();
  Sleep(40);
  DWORD second = GetTickCount();
  int64_t elapsed = NowMs() - start;
  DWORD ticks = second - first;  // unsigned: right across a wrap too
  EXPECT_GE(ticks, 39u);
  EXPECT_LE(ticks, static_cast<DWORD>(elapsed + 2));
}

void IgnoreSignal(int) {}

TEST(SleepTest, SignalsDoNotCutItShort) {
  struct sigaction action {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: nanosleep returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 5000;
  timer.it_interval.tv_usec = 5000;  // several interruptions
  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  int64_t start = NowMs();
  Sleep(60);
  int64_t took = NowMs() - start;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(took, 59);
  EXPECT_LT(took, 1000);
}

TEST(SleepTest, ZeroReturnsAtOnce) {
  int64_t start = NowMs();
  Sleep(0);
  EXPECT_LT(NowMs() - start, 100);
}

}  // namespace
