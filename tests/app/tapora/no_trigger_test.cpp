// A device without the trigger library: this test program has none beside
// it, so the main dialog runs without the trigger and taps still scan.
#include <QTest>

#include "scan/scanned_card.h"
#include "scan/text.h"
#include "tests/app/tapora/tapora_fixture.h"

namespace tapora_test {
namespace {

TEST_F(TaporaTest, WithoutTheTriggerLibraryTapsStillScan) {
  ASSERT_TRUE(StartSimulator());
  OpenMainDialog();
  EXPECT_FALSE(dialog_->trigger().loaded());
  EXPECT_EQ(Report(), Text(tapora::kGreeting));

  // A trigger message from nowhere is answered by nothing.
  ASSERT_TRUE(PostMessage(dialog_->GetSafeHwnd(), tapora::kMsgTrigger, 0x0100, 1));
  ASSERT_TRUE(QTest::qWaitFor([this] { return dialog_->triggerMessages() == 1; }, 10000));
  EXPECT_FALSE(dialog_->session()->busy());
  EXPECT_EQ(Report(), Text(tapora::kGreeting));

  ASSERT_TRUE(Scan());
  EXPECT_EQ(Report(), Text(tapora::TextOf(tapora::TheScannedCard().reportText)));
  EXPECT_EQ(SoundsPlayed().size(), 1u);
}

}  // namespace
}  // namespace tapora_test
