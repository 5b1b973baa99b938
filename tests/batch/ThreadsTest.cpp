/*
 * Runs the encode, decode and backup workers on real threads over a small temporary tree and
 * checks what reaches their sinks. A normal run must give whole reports and then one end notice. A
 * run whose sink throws must still give that one notice.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>
#include <thread>

#include "batch/U_Thread_DecodeFloder.h"
#include "batch/U_Thread_EncodeFloder.h"
#include "batch/U_Thread_OperationBackupFile.h"
#include "tests/support/Files.h"
#include "tests/support/RecordingSink.h"

namespace mirvane {
namespace {

using test::RecordingSink;
using test::TempTree;

// Runs the worker on a thread of its own, as the windows do, and waits for it.
template <typename Worker>
bool RunOnThread(Worker worker) {
  // The join comes before the return, so the sinks on the caller's stack outlive the worker and
  // can be read afterwards. An exception that left the worker would end the whole program.
  std::thread(worker).join();
  return true;
}

class ThreadTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Write("a.htm", "<p>a</p>");
    tree.Write("sub/b.html", "<p>b</p>");
    tree.Write("sub/c.htm.Bak", "c before");
  }
  TempTree tree;
};

TEST_F(ThreadTree, EveryThreadEndsTheOperationOnceAfterItsRows) {
  RecordingSink encode, decode, backups;
  // The order matters: the encode run makes two backups that the last run counts, and the last run
  // creates sub/c.htm, which would otherwise be a third page for the runs before it.
  ASSERT_TRUE(
      RunOnThread(Thread_EncodeFloder({tree.root(), true, true, nullptr}, &encode)));
  ASSERT_TRUE(
      RunOnThread(Thread_DecodeFloder({tree.root(), false, true, nullptr}, &decode)));
  ASSERT_TRUE(RunOnThread(Thread_OperationBackupFile({tree.root(), true, true, true, nullptr}, &backups)));
  EXPECT_TRUE(test::IsReportsThenOneEnd(encode.events()));
  EXPECT_EQ(encode.rows().size(), 2u);
  EXPECT_TRUE(test::IsReportsThenOneEnd(decode.events()));
  EXPECT_EQ(decode.rows().size(), 2u);
  EXPECT_TRUE(test::IsReportsThenOneEnd(backups.events()));
  EXPECT_EQ(backups.rows().size(), 3u);  // c.htm.Bak and the two backups the encode job made
  EXPECT_EQ(test::ReadBytes(tree / "sub/c.htm"), "c before");
  EXPECT_NE(encode.rows()[0].date, "");
}

// A sink that fails every hand-over but the end.
class BrokenSink : public RecordingSink {
 public:
  // Throws before anything is recorded; the other calls still record through the base class.
  void CurrentFolder(const Text&) override { throw std::runtime_error("broken"); }
};

TEST_F(ThreadTree, AWalkEndedByAnErrorStillEndsTheOperationOnce) {
  BrokenSink encode, backups;
  ASSERT_TRUE(
      RunOnThread(Thread_EncodeFloder({tree.root(), false, true, nullptr}, &encode)));
  ASSERT_TRUE(RunOnThread(Thread_OperationBackupFile({tree.root(), true, false, true, nullptr}, &backups)));
  for (const BrokenSink* sink : {&encode, &backups}) {
    const auto events = sink->events();
    // Calling back() on an empty vector is undefined, so the test stops here if nothing came.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, test::Event::End);
    EXPECT_EQ(events.size(), 1u);  // the first hand-over failed: nothing but the end
  }
}

}  // namespace
}  // namespace mirvane

int main(int argc, char** argv) {
  // Qt keeps references to argc and argv, which live in main until the tests are done.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
