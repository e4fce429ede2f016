/*
 * Checks fork-handler registration by having forked children report through their exit codes
 * whether a flag was set; without fork, it checks only that registration succeeds and runs
 * nothing.
 */
#include "platform/fork.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using tessaro::platform::call_in_every_forked_child;

volatile bool handler_ran = false;
void note_child() { handler_ran = true; }

#ifdef _WIN32

TEST(CallInEveryForkedChild, HasNothingToRegisterWithoutFork) {
    EXPECT_TRUE(call_in_every_forked_child(note_child));
    EXPECT_FALSE(handler_ran);
}

#else

// The handler runs in each child, after the fork, and never in the parent.
TEST(CallInEveryForkedChild, RunsInEachChildOnly) {
    ASSERT_TRUE(call_in_every_forked_child(note_child));
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit ends the child at once, so it neither carries on with the test run nor flushes
        // output buffers copied from the parent.
        if (pid == 0) _exit(handler_ran ? 0 : 1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the handler did not run in child " << child;
        EXPECT_FALSE(handler_ran);
    }
}

#endif

}  // namespace
