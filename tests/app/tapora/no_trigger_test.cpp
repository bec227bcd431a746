// A device without the trigger library: this test program has none beside
// it, so the main dialog runs without the trigger and taps still scan.
#include <QTest>

#include "scan/scanned_card.h"
#include "scan/text.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace corvane::test {
namespace {

TEST_F(TaporaTest, WithoutTheTriggerLibraryTapsStillScan) {
  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  EXPECT_FALSE(dialog_->trigger().loaded());
  EXPECT_EQ(Report(), Text(corvane::tapora::kGreeting));

  // A trigger message from nowhere is answered by nothing.
  ASSERT_TRUE(PostMessage(dialog_->GetSafeHwnd(), corvane::tapora::kMsgTrigger, 0x0100, 1));
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->triggerMessages() == 1; }, 10000));
  EXPECT_FALSE(dialog_->session()->busy());
  EXPECT_EQ(Report(), Text(corvane::tapora::kGreeting));

  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), Text(corvane::scan::TextOf(corvane::scan::TheScannedCard().reportText)));
  EXPECT_EQ(SoundsPlayed().size(), 1u);
}

}  // namespace
}  // namespace corvane::test
