// The table of fatal codes: every code a step of the setup sets has its cause, and the codes no
// step sets have none.
#include <gtest/gtest.h>

#include "setup/report.h"

namespace {

TEST(FatalCauses, EveryCodeOfTheTableAndNoOther) {
    for (unsigned code = 0; code <= 40; ++code) {
        const bool used = code >= 1 && code <= 30 && code != 10 && code != 26 && code != 27;
        EXPECT_EQ(FatalCause(code) != nullptr, used) << code;
    }
    EXPECT_STREQ(FatalCause(22),
                 "the client database IDB\\MAIN.IDX in the destination cannot be opened");
    EXPECT_EQ(FatalCause(1003), nullptr) << "1000 + m is the decompression library's, told apart";
}

}  // namespace
