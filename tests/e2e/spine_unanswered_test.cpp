// A run whose user cannot answer (the console front end with its input at an end) leaves as a
// user exit in finite time, without installing anything.
#include <gtest/gtest.h>

#include "e2e/spine_e2e.h"

namespace {

TEST(SpineUnanswered, AWelcomeThatCannotBeAnsweredEndsAsAUserExit) {
    spinee2e::SpineRun run;
    support::RunOptions options;
    options.ui = "console";  // standard input is empty: no key ever comes
    options.timeoutSeconds = 30;
    run.result = support::RunPackage(run.machine, run.package, options);
    const support::RunResult& r = run.result;
    ASSERT_NE(r.exitStatus, -1) << "the run did not end";
    EXPECT_EQ(r.exitStatus, 2) << r.err;
    const auto welcome = r.Dialogs(201);
    ASSERT_EQ(welcome.size(), 1u) << r.transcriptText.substr(0, 2000);
    EXPECT_EQ(welcome[0].Number("result"), -1);
    EXPECT_FALSE(run.Installed());
    EXPECT_FALSE(run.machine.Exists("C:\\HALVANA\\VERSION.INF"));
}

}  // namespace
