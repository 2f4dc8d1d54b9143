// The queues: order and filters, send against post, broadcast, the other tasks, idle turns,
// WM_QUIT, painting, and a wait that can never end.
#include <vector>

#include "fixture.h"
#include "platform/kernel.h"
#include "platform/tasks.h"

using namespace win;

namespace {

// Registers a window class whose procedure logs selected messages, then drives the queue calls and
// compares the log with what the queue handed out. A posted message reaches the log once it is
// dispatched or another task gets its turn, while a sent one is there before SendMessage returns,
// so the log's size tells the two apart. The log is a global that the fixture empties before each
// test. Its entries also keep the task that was current during the call, which shows on whose
// behalf the procedure ran.
struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    int task;
};
std::vector<Seen> g_seen;

LRESULT Recorder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_PAINT and WM_DDE_INITIATE lie below WM_USER and so need naming. Creation messages stay
    // out, so a test can count entries from zero after making its windows.
    if (msg >= WM_USER || msg == WM_PAINT || msg == WM_DDE_INITIATE) {
        g_seen.push_back({hwnd, msg, wParam, CurrentTask()});
    }
    if (msg == WM_USER + 50) {
        return 1234;
    }
    // Logged messages still get default handling. For WM_PAINT this validates the window; without
    // it the paint loops below would be handed the same paint again and again.
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class QueueTest : public usertest::LayerTest {
  protected:
    void SetUp() override {
        LayerTest::SetUp();
        g_seen.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = "Recorder";
        // A fatal failure here keeps the test body from running, so no test works with a class
        // that is not there.
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    // Hidden and unowned by default, so no paint is due and a peek without a filter finds nothing
    // of the window's own. Paint tests pass WS_VISIBLE.
    HWND Make(DWORD style = WS_POPUP, HWND parent = 0) {
        return CreateWindow("Recorder", "", style, 0, 0, 10, 10, parent, 0, 1, nullptr);
    }
};

TEST_F(QueueTest, PostedMessagesComeInOrderAndFiltersPickTheirOwn) {
    HWND a = Make();
    HWND b = Make();
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(b, WM_USER + 2, 2, 0);
    PostMessage(a, WM_USER + 3, 3, 0);
    MSG msg;
    // Window filter: b's message first although it was posted second.
    ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // Range filter skips the first of a's messages.
    ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3);
    // PM_NOREMOVE left it; everything left comes in posting order.
    std::vector<WPARAM> order;
    while (PeekMessage(&msg, 0, WM_USER, WM_USER + 10, PM_REMOVE)) {
        order.push_back(msg.wParam);
    }
    // Of the posts 1, 2 and 3, the window filter removed 2 and the range peek only looked at 3.
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 3}));
    EXPECT_TRUE(g_seen.empty()) << "peeking must not dispatch";
}

TEST_F(QueueTest, SendCallsAtOnceAndPostWaitsForDispatch) {
    HWND a = Make();
    // 1234 is Recorder's own answer, so the send handed back the procedure's result.
    EXPECT_EQ(SendMessage(a, WM_USER + 50, 0, 0), 1234);
    ASSERT_EQ(g_seen.size(), 1u);
    PostMessage(a, WM_USER + 7, 0, 0);
    EXPECT_EQ(g_seen.size(), 1u);
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, WM_USER, WM_USER + 100));
    DispatchMessage(&msg);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].msg, WM_USER + 7);
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0)) << "no such window";
}

TEST_F(QueueTest, BroadcastReachesTopLevelWindowsInCreationOrderOnly) {
    HWND first = Make();
    HWND owner = Make();
    HWND child = Make(WS_CHILD, owner);
    HWND owned = Make(WS_POPUP, owner);
    ASSERT_NE(child, 0);
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, 9, 0);
    std::vector<HWND> reached;
    for (const Seen& s : g_seen) {
        reached.push_back(s.hwnd);
    }
    // The child is missing although it was made before the owned popup: a popup given a parent is
    // owned by it but still top-level.
    EXPECT_EQ(reached, (std::vector<HWND>{first, owner, owned}));
}

TEST_F(QueueTest, AnotherTaskRunsItsQueueWhenTheSetupAsksForMessages) {
    int task = CreateTask("other");
    HWND server = 0;
    {
        // A window belongs to the task that is current when it is made, so server goes to the
        // other task and mine, made after the block, to the test's own.
        TaskScope scope(task);
        server = Make();
    }
    HWND mine = Make();
    PostMessage(server, WM_USER + 1, 0, 0);
    EXPECT_TRUE(g_seen.empty()) << "posted to another task: waits for its turn";
    MSG msg;
    // Nothing is queued for mine, so the answer is FALSE, but asking is what lets the other task
    // run and dispatch its post.
    EXPECT_FALSE(PeekMessage(&msg, mine, 0, 0, PM_REMOVE));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].hwnd, server);
    EXPECT_EQ(g_seen[0].task, task) << "its procedure runs as that task";
    // A send crosses tasks at once, also running as the target's task.
    SendMessage(server, WM_USER + 2, 0, 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].task, task);
}

TEST_F(QueueTest, AnEmptyQueueGivesTheFrontEndItsTurnBeforeAnswering) {
    HWND a = Make();
    // The hook posts while the peek is already under way, and that same peek must return the
    // message rather than report an empty queue.
    frontend->workIdle = [&] { PostMessage(a, WM_USER + 9, 0, 0); };
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER, WM_USER + 100, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 9);
    EXPECT_EQ(frontend->workIdles, 1);
}

TEST_F(QueueTest, QuitEndsGetMessage) {
    Make();
    PostQuitMessage(3);
    MSG msg;
    // GetMessage returns FALSE for WM_QUIT, which is what ends a message loop; the exit code 3
    // arrives in wParam.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3);
}

TEST_F(QueueTest, AWaitThatNothingCanEndIsEndedInsteadOfHanging) {
    HWND a = Make();
    MSG msg;
    // Nothing is posted and no idle hook is set. The WM_QUIT that ends the wait gets past both the
    // window filter and the message range.
    EXPECT_FALSE(GetMessage(&msg, a, WM_USER, WM_USER));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_GE(frontend->workIdles, 1) << "the user was given the chance to act";
}

TEST_F(QueueTest, GetMessageWaitsThroughAnotherTasksWork) {
    int task = CreateTask("server");
    HWND mine = Make();
    HWND server = 0;
    {
        TaskScope scope(task);
        server = Make();
    }
    // The server answers a post with a post back, as a DDE server acknowledges.
    WNDCLASS wc;
    wc.lpszClassName = "Echo";
    // The handle to answer travels in wParam, and lParam is returned unchanged so the caller can
    // recognise its own request.
    wc.lpfnWndProc = [](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 1) {
            PostMessage(static_cast<HWND>(w), WM_USER + 2, 0, l);
        }
        return 0;
    };
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND echo = 0;
    {
        TaskScope scope(task);
        echo = CreateWindow("Echo", "", WS_POPUP, 0, 0, 1, 1, 0, 0, 1, nullptr);
    }
    (void)server;
    PostMessage(echo, WM_USER + 1, mine, 77);
    MSG msg;
    // The reply does not exist yet when this call starts: the other task must first handle WM_USER
    // + 1 and post back. The 77 coming home proves the round trip.
    ASSERT_TRUE(GetMessage(&msg, mine, WM_USER + 2, WM_USER + 2));
    EXPECT_EQ(msg.lParam, 77);
}

TEST_F(QueueTest, InvalidatedWindowsGetOnePaintWhenTheQueueIsEmpty) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    MSG msg;
    int paints = 0;
    // With no filter, a stray message of another kind would fail the assertion. Each paint has to
    // be dispatched, since taking it from the queue does not validate the window.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        ASSERT_EQ(msg.message, WM_PAINT);
        DispatchMessage(&msg);
        ++paints;
    }
    EXPECT_EQ(paints, 1);
    InvalidateRect(a, nullptr, TRUE);
    UpdateWindow(a);
    EXPECT_EQ(g_seen.back().msg, WM_PAINT);
    EXPECT_FALSE(PeekMessage(&msg, 0, WM_PAINT, WM_PAINT, PM_REMOVE)) << "UpdateWindow painted";
}

TEST_F(QueueTest, WaitingWindowsArePaintedInCreationOrderAndHiddenOnesWait) {
    HWND a = Make(WS_POPUP | WS_VISIBLE);
    HWND hidden = Make(WS_POPUP);
    HWND b = Make(WS_POPUP | WS_VISIBLE);
    HWND c = Make(WS_POPUP | WS_VISIBLE);
    MSG msg;
    // Uses up the paints due from creation, so that what follows comes from the InvalidateRect
    // calls alone.
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        DispatchMessage(&msg);
    }
    g_seen.clear();
    // Invalidated as c, hidden, a, b but painted as a, b, c: creation order decides, not the order
    // of the requests.
    for (HWND w : {c, hidden, a, b}) {
        InvalidateRect(w, nullptr, TRUE);
    }
    ASSERT_TRUE(PeekMessage(&msg, c, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, c) << "a window filter picks its own paint";
    std::vector<HWND> painted;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        ASSERT_EQ(msg.message, WM_PAINT);
        painted.push_back(msg.hwnd);
        DispatchMessage(&msg);
    }
    EXPECT_EQ(painted, (std::vector<HWND>{a, b, c}));
    ShowWindow(hidden, SW_SHOW);
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hidden) << "shown, it gets the paint it waited for";
}

TEST_F(QueueTest, MessagesLeftForADestroyedWindowAreDropped) {
    HWND a = Make();
    PostMessage(a, WM_USER + 1, 0, 0);
    DestroyWindow(a);
    MSG msg;
    // No window filter is given, so the post would turn up here if it had outlived its window.
    EXPECT_FALSE(PeekMessage(&msg, 0, WM_USER, WM_USER + 10, PM_REMOVE));
}

}  // namespace
