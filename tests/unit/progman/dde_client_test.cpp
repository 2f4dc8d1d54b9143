// The DDE client against Program Manager on a machine in a temporary folder, in-process over
// the real window layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/runstate.h"
#include "install/progman.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/progman.h"
#include "platform/progman/groupfile.h"
#include "platform/progman/manager.h"
#include "platform/tasks.h"
#include "platform/user.h"
#include "support/machine.h"
#include "support/run.h"

namespace {

using win::progman::DecodeGroupFile;
using win::progman::GroupFile;

// Holds one machine per test. Settings and files that Program Manager should find when it starts
// are put on machine_ before Boot; commands are sent after it, and the tests then read the
// server's events, its files and the client's log.
class DdeClient : public ::testing::Test {
  protected:
    // Tests that never boot, or that stop everything themselves, leave started_ false, so nothing
    // is stopped twice. The client class goes first, then Program Manager, the reverse of Boot.
    void TearDown() override {
        if (started_) {
            UnregisterDdeClient();
            win::progman::Stop();
        }
    }

    // Installs the machine and starts its Program Manager.
    void Boot() {
        machine_.MakeDir("C:\\CLIENT");
        machine_.Install();
        // Run state and log are process-wide, so they are reset here to keep one boot's results
        // out of the next.
        ResetRunState();
        ResetLog();
        AppInstance = 1;
        // The log is read back from this folder, so DestDir has to match the path in LogLines.
        std::snprintf(DestDir, sizeof DestDir, "%s", "C:\\CLIENT");
        win::progman::Start();
        RegisterDdeClient();
        started_ = true;
    }

    // Lets the other tasks handle what was posted to them.
    static void Pump() {
        win::MSG msg;
        // The call is made for its side effect of letting other tasks run. PM_NOREMOVE leaves this
        // task's own messages in the queue, so a test can still look for them.
        win::PeekMessage(&msg, 0, 0, 0, win::PM_NOREMOVE);
    }

    std::vector<std::string> LogLines() {
        // Lines still held in memory must reach the file before it is read.
        LogFlush();
        if (!machine_.Exists("C:\\CLIENT\\update.log")) {
            return {};  // nothing was logged
        }
        return support::LogLines(machine_.ReadFile("C:\\CLIENT\\update.log"));
    }

    // A missing key gives "", which the tests use to show that a group was not registered.
    std::string Ini(const char* section, const char* key) {
        char buffer[300] = {};
        win::GetPrivateProfileString(section, key, "", buffer, sizeof buffer,
                                     "C:\\WINDOWS\\PROGMAN.INI");
        return buffer;
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. On failure it goes on
    // with an empty group, so the caller's checks fail in turn instead of reading an optional that
    // holds nothing.
    GroupFile ReadGroup(const std::string& dosPath) {
        const auto bytes = win::progman::ReadDosFile(dosPath);
        EXPECT_TRUE(bytes.has_value()) << dosPath;
        std::string error;
        auto group = DecodeGroupFile(bytes.value_or(std::vector<std::uint8_t>{}), &error);
        EXPECT_TRUE(group.has_value()) << error;
        return group.value_or(GroupFile{});
    }

    // Picks out one server's commands, in order, without their prefix: for server 1, "1 execute
    // [ShowGroup(Halvana,1)]" gives "[ShowGroup(Halvana,1)]", while "1 initiate" and anything from
    // server 2 are passed over.
    static std::vector<std::string> Executes(int server) {
        std::vector<std::string> out;
        const std::string prefix = std::to_string(server) + " execute ";
        for (const std::string& e : win::progman::ServerEvents()) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            if (e.rfind(prefix, 0) == 0) {
                out.push_back(e.substr(prefix.size()));
            }
        }
        return out;
    }

    support::TempMachine machine_;
    bool started_ = false;
};

TEST_F(DdeClient, CreatesTheGroupAndItemInProgramManagersFiles) {
    Boot();
    EXPECT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    // The closing terminate is posted, not sent. Without this pump "1 terminate" could still be
    // waiting when the events are compared.
    Pump();

    const std::vector<std::string> expected = {
        "1 initiate",
        "1 execute [CreateGroup(Halvana)]",
        "1 execute [AddItem(C:\\HALVANA\\HALVANA.EXE,Halvana Online)]",
        "1 execute [ShowGroup(Halvana,1)]",
        "1 terminate",
    };
    EXPECT_EQ(win::progman::ServerEvents(), expected);

    // Program Manager derives the file name from the group name, in capitals with .GRP added, and
    // records the full path.
    EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\HALVANA.GRP");
    EXPECT_EQ(Ini("Groups", "Order"), "1");
    const GroupFile group = ReadGroup("C:\\WINDOWS\\HALVANA.GRP");
    EXPECT_EQ(group.name, "Halvana");
    ASSERT_EQ(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].name, "Halvana Online");
    EXPECT_EQ(group.items[0].command, "C:\\HALVANA\\HALVANA.EXE");
    EXPECT_EQ(group.items[0].iconPath, "C:\\HALVANA\\HALVANA.EXE");

    const win::HWND progman = win::FindWindow("PROGMAN", nullptr);
    ASSERT_NE(progman, 0);
    // The user must be able to work with Program Manager once the conversation is over, so its
    // window may not be left disabled.
    EXPECT_TRUE(win::IsWindowEnabled(progman));
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(DdeClient, ASecondRunAddsToTheSameGroup) {
    Boot();
    EXPECT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    // The group name differs only in case, which must find the existing group. No Group2 appears,
    // and the group keeps its first spelling, Halvana.
    EXPECT_TRUE(AddProgmanItem("HALVANA", "Halvana Mail", "C:\\HALVANA\\MAIL.EXE"));

    EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\HALVANA.GRP");
    EXPECT_EQ(Ini("Groups", "Group2"), "");
    const GroupFile group = ReadGroup("C:\\WINDOWS\\HALVANA.GRP");
    EXPECT_EQ(group.name, "Halvana");
    ASSERT_EQ(group.items.size(), 2u);
    EXPECT_EQ(group.items[1].name, "Halvana Mail");
    EXPECT_EQ(group.items[1].command, "C:\\HALVANA\\MAIL.EXE");
    // The second icon must get a place of its own, not cover the first.
    EXPECT_NE(std::make_pair(group.items[0].x, group.items[0].y),
              std::make_pair(group.items[1].x, group.items[1].y));
}

TEST_F(DdeClient, KeepsTheGroupsOfTheInstalledWindows) {
    // A Windows that already has a group, listed by a bare file name, and a name taken on disk.
    GroupFile main;
    // A small but valid group file: it has to decode again later, to show that the existing group
    // still holds its one item.
    main.name = "Main";
    main.items.push_back(win::progman::GroupItem{});
    main.items[0].name = "File Manager";
    main.items[0].command = "WINFILE.EXE";
    main.items[0].icon = win::progman::MakePlainIcon(4, 1);
    machine_.WriteFile("C:\\WINDOWS\\MAIN.GRP", *win::progman::EncodeGroupFile(main));
    // Takes the name the new group would get first. Since it is no group file, its text also shows
    // whether anything wrote over it.
    machine_.WriteFile("C:\\WINDOWS\\HALVANA.GRP", std::string("not a group file"));
    machine_.WriteFile("C:\\WINDOWS\\PROGMAN.INI",
                       "[Settings]\r\nSaveSettings=1\r\n\r\n[Groups]\r\nGroup1=MAIN.GRP\r\n"
                       "Order= 1\r\n");
    Boot();
    EXPECT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));

    EXPECT_EQ(Ini("Groups", "Group1"), "MAIN.GRP");
    const std::string path = Ini("Groups", "Group2");
    // HALVANA.GRP is taken on disk although PROGMAN.INI does not list it, so a number is added to
    // the name.
    EXPECT_EQ(path, "C:\\WINDOWS\\HALVANA1.GRP");
    // The old order is extended, not replaced, and the stray blank in "Order= 1" is gone.
    EXPECT_EQ(Ini("Groups", "Order"), "1 2");
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\HALVANA.GRP"), "not a group file");
    EXPECT_EQ(ReadGroup("C:\\WINDOWS\\MAIN.GRP").items.size(), 1u);
    const GroupFile group = ReadGroup(path);
    EXPECT_EQ(group.name, "Halvana");
    EXPECT_EQ(group.items.size(), 1u);
}

TEST_F(DdeClient, RestoresAMinimizedProgramManagerBeforeTheFirstCommand) {
    machine_.Set("progman", "Minimized", "1");
    Boot();
    const win::HWND progman = win::FindWindow("PROGMAN", nullptr);
    ASSERT_NE(progman, 0);
    // Checks the starting state: were the window not minimized here, the restored window below
    // would prove nothing.
    ASSERT_TRUE(win::IsIconic(progman));

    EXPECT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    const auto events = win::progman::ServerEvents();
    // Three executes and no "1 minimized" event together show that the window was restored before
    // the first command arrived, not merely by the end.
    EXPECT_EQ(std::count(events.begin(), events.end(), "1 minimized"), 0);
    EXPECT_EQ(Executes(1).size(), 3u);
    EXPECT_FALSE(win::IsIconic(progman));
    EXPECT_TRUE(win::IsWindowEnabled(progman));
    EXPECT_EQ(Ini("Settings", "Window").back(), '1');
}

TEST_F(DdeClient, ARefusedCreateGroupStillSendsTheOtherCommands) {
    machine_.Set("progman", "Refuse", "CreateGroup");
    Boot();
    // One refused command makes the whole call fail, even though the later ones are still sent.
    EXPECT_FALSE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    const std::vector<std::string> sent = {
        "[CreateGroup(Halvana)]",
        "[AddItem(C:\\HALVANA\\HALVANA.EXE,Halvana Online)]",
        "[ShowGroup(Halvana,1)]",
    };
    EXPECT_EQ(Executes(1), sent);
    // Without a group to add to, the other two are refused as well.
    const auto log = LogLines();
    EXPECT_TRUE(support::HasLine(log, "CreateGroup failed"));
    EXPECT_TRUE(support::HasLine(log, "AddItem failed"));
    EXPECT_TRUE(support::HasLine(log, "ShowGroup failed"));
    EXPECT_EQ(Ini("Groups", "Group1"), "");
}

TEST_F(DdeClient, ARefusedCreateGroupOfAnExistingGroupAddsToTheActiveGroup) {
    Boot();
    ASSERT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    // Ends the first session by hand. The files stay on the same machine, so the second Boot
    // starts a Program Manager that already has the group.
    UnregisterDdeClient();
    win::progman::Stop();
    // Keeps TearDown in step with the manual stop, until Boot sets it again.
    started_ = false;

    machine_.Set("progman", "Refuse", "CreateGroup");
    Boot();
    // The call fails because of CreateGroup alone. AddItem still goes through and lands in the
    // group loaded from disk, which is why the file ends up with two items.
    EXPECT_FALSE(AddProgmanItem("Halvana", "Halvana Mail", "C:\\HALVANA\\MAIL.EXE"));
    const auto log = LogLines();
    EXPECT_TRUE(support::HasLine(log, "CreateGroup failed"));
    EXPECT_FALSE(support::HasLine(log, "AddItem failed"));
    EXPECT_FALSE(support::HasLine(log, "ShowGroup failed"));
    EXPECT_EQ(ReadGroup("C:\\WINDOWS\\HALVANA.GRP").items.size(), 2u);
}

TEST_F(DdeClient, ASecondServerIsTurnedAwayAtOnce) {
    machine_.Set("progman", "SecondServer", "1");
    Boot();
    EXPECT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    const auto events = win::progman::ServerEvents();
    // Guards the fixed indexes below against a short list.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "1 initiate");
    EXPECT_EQ(events[1], "2 initiate");
    EXPECT_EQ(events[2], "2 terminate");  // before any command
    EXPECT_EQ(Executes(1).size(), 3u);
    EXPECT_TRUE(Executes(2).empty());
}

TEST_F(DdeClient, WithoutProgramManagerNoClientWindowIsMade) {
    // Nobody answers the initiate, so the client window's creation fails, and that is the only
    // thing logged.
    machine_.Set("progman", "Running", "0");
    Boot();
    EXPECT_EQ(win::FindWindow("PROGMAN", nullptr), 0);
    EXPECT_FALSE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    EXPECT_TRUE(win::progman::ServerEvents().empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Couldn't create DDE client window"});
}

// A DDE server of another class that answers every initiate, records what it is sent and
// answers an execute as the test asks.
enum class ExecuteAnswer { Terminate, Nothing, Status, StaleThenStatus };
// The window procedure has no argument for test data, so its answer and its record live at file
// level. StrangeServer's constructor sets them anew, so only one such server can be used at a
// time.
std::vector<win::UINT> strangerReceived;
ExecuteAnswer strangerAnswer = ExecuteAnswer::Terminate;
win::WORD strangerStatus = 0;

// Plays the server side of DDE, where wParam is the window that sent the message. An initiate is
// answered with a sent acknowledgement, because the client expects its answers before its own
// SendMessage returns; later answers are posted.
win::LRESULT StrangerProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == win::WM_DDE_INITIATE) {
        win::SendMessage(wParam, win::WM_DDE_ACK, hwnd, lParam);
        return 0;
    }
    // These two constants bound the range of DDE messages. The initiate has already returned
    // above, so only later messages are recorded.
    if (msg >= win::WM_DDE_INITIATE && msg <= win::WM_DDE_EXECUTE) {
        strangerReceived.push_back(msg);
        if (msg == win::WM_DDE_EXECUTE) {
            switch (strangerAnswer) {
                case ExecuteAnswer::Terminate:
                    // Ends the conversation where an acknowledgement is due, so the client has to
                    // stop waiting on this message too.
                    win::PostMessage(wParam, win::WM_DDE_TERMINATE, hwnd, 0);
                    break;
                case ExecuteAnswer::Nothing:
                    break;
                case ExecuteAnswer::StaleThenStatus:
                    // A positive answer for some other command block comes first.
                    win::PostMessage(wParam, win::WM_DDE_ACK, hwnd,
                                     win::MAKELPARAM(0x8000, 0x7777));
                    // The true answer follows the stale one, so a client that takes the first
                    // acknowledgement it sees gets the wrong result.
                    [[fallthrough]];
                case ExecuteAnswer::Status:
                    // The low word carries the status. The high word repeats the command handle
                    // from the execute message, by which the client can tell which command is
                    // being answered.
                    win::PostMessage(wParam, win::WM_DDE_ACK, hwnd,
                                     win::MAKELPARAM(strangerStatus,
                                                     win::HIWORD(static_cast<win::DWORD>(lParam))));
                    break;
            }
        }
        return 0;
    }
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

// A DDE server that lives as long as its scope, under a task of its own. The class name decides
// whether the client takes it for Program Manager, and the destructor frees that name, so a loop
// can build one server after another.
class StrangeServer {
  public:
    explicit StrangeServer(const char* className, ExecuteAnswer answer = ExecuteAnswer::Terminate,
                           win::WORD status = 0)
        : className_(className) {
        strangerReceived.clear();
        strangerAnswer = answer;
        strangerStatus = status;
        task_ = win::CreateTask("STRANGER");
        // Class and window are made as the stranger's task, so messages posted to the window are
        // not left to the test's own task.
        win::TaskScope scope(task_);
        win::WNDCLASS wc;
        wc.lpfnWndProc = StrangerProc;
        // An instance number apart from the client's 1. Registering, creating and unregistering
        // must all use the same one.
        wc.hInstance = 0x0E00;
        wc.lpszClassName = className;
        win::RegisterClass(&wc);
        hwnd_ = win::CreateWindow(className, "", 0, 0, 0, 10, 10, 0, 0, 0x0E00, nullptr);
    }
    ~StrangeServer() {
        // The window is taken down under the task that made it, and before its class, since a
        // class with a window still open cannot be unregistered.
        win::TaskScope scope(task_);
        win::DestroyWindow(hwnd_);
        win::UnregisterClass(className_, 0x0E00);
    }
    // A copy would destroy the same window and unregister the same class a second time.
    StrangeServer(const StrangeServer&) = delete;
    StrangeServer& operator=(const StrangeServer&) = delete;
    win::HWND Window() const { return hwnd_; }

  private:
    // Only the pointer is kept and the destructor needs it again, so the text must outlive the
    // object; the tests pass literals.
    const char* className_;
    int task_ = 0;
    win::HWND hwnd_ = 0;
};

TEST_F(DdeClient, AServerThatIsNotProgramManagerGetsNoCommands) {
    machine_.Set("progman", "Running", "0");
    Boot();
    // It accepts the conversation, but its class is not PROGMAN, so the client joins it and then
    // fails to find Program Manager's window.
    StrangeServer stranger("OTHERDDE");
    ASSERT_NE(stranger.Window(), 0);
    EXPECT_FALSE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    // Delivers the posted terminate, which the stranger must have recorded before the check.
    Pump();
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Couldn't find PM window"});
    // The conversation it had joined is ended, and no command reached it.
    EXPECT_EQ(strangerReceived, std::vector<win::UINT>{win::WM_DDE_TERMINATE});
}

TEST_F(DdeClient, AServerEndingTheConversationInsteadOfAcknowledgingFailsTheCommands) {
    machine_.Set("progman", "Running", "0");
    Boot();
    // With the class name PROGMAN the client takes it for Program Manager and goes on to send
    // commands.
    StrangeServer stranger("PROGMAN");
    ASSERT_NE(stranger.Window(), 0);
    EXPECT_FALSE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    const auto log = LogLines();
    EXPECT_TRUE(support::HasLine(log, "DDE: server ended the conversation before acknowledging"));
    EXPECT_TRUE(support::HasLine(log, "CreateGroup failed"));
    EXPECT_TRUE(support::HasLine(log, "AddItem failed"));
    EXPECT_TRUE(support::HasLine(log, "ShowGroup failed"));
}

TEST_F(DdeClient, OnlyBitFifteenOfTheStatusIsTheAcknowledgement) {
    machine_.Set("progman", "Running", "0");
    Boot();
    // 0x80FF and 0xC000 have further bits set besides 0x8000 and still count as accepted. 0x4000
    // and 0x00FF are not zero and yet refuse, so a simple test for a nonzero status would fail
    // here.
    const struct {
        win::WORD status;
        bool accepted;
    } cases[] = {{0x8000, true},  {0x80FF, true},  {0xC000, true},
                 {0x4000, false}, {0x00FF, false}, {0x0000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Built anew each round, which sets the status and clears the record; its destructor frees
        // the class name for the next one.
        StrangeServer server("PROGMAN", ExecuteAnswer::Status, c.status);
        EXPECT_EQ(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE") != 0,
                  c.accepted);
    }
}

TEST_F(DdeClient, AnAcknowledgementOfAnotherCommandBlockIsNoAnswer) {
    machine_.Set("progman", "Running", "0");
    Boot();
    // For each command a positive status for block 0x7777 comes first, then a refusal for the real
    // block. Taking the first would make the call succeed.
    StrangeServer server("PROGMAN", ExecuteAnswer::StaleThenStatus, 0x0000);
    EXPECT_FALSE(AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE"));
    const auto log = LogLines();
    EXPECT_TRUE(support::HasLine(log, "CreateGroup failed"));
    EXPECT_TRUE(support::HasLine(log, "AddItem failed"));
    EXPECT_TRUE(support::HasLine(log, "ShowGroup failed"));
}

TEST_F(DdeClient, AServerThatNeverAnswersIsGivenUpAfterTheTimeLimit) {
    machine_.Set("progman", "Running", "0");
    Boot();
    // Each of the three commands waits out the limit in full, so 50 makes 150 in all, where 30000
    // would make 90000.
    DdeAckTimeout = 50;
    StrangeServer silent("PROGMAN", ExecuteAnswer::Nothing);
    const bool result = AddProgmanItem("Halvana", "Halvana Online", "C:\\HALVANA\\HALVANA.EXE");
    // Put back before any check, because the limit is a global that later tests rely on.
    DdeAckTimeout = 30000;
    EXPECT_FALSE(result);
    const auto log = LogLines();
    // Three lines, one for each command: the wait starts again every time, and one timeout does
    // not give up the rest.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "DDE: no acknowledgement from the server, command given up"),
              3);
    EXPECT_TRUE(support::HasLine(log, "ShowGroup failed"));
    // All three were sent, each after the one before had been given up.
    EXPECT_EQ(std::count(strangerReceived.begin(), strangerReceived.end(), win::WM_DDE_EXECUTE), 3);
}

TEST_F(DdeClient, ACommandOverTheBufferIsRefusedNotCut) {
    Boot();
    // "[AddItem(" + path + "," + title + ")]": 12 characters around path and title.
    const std::string title = "Halvana Online";
    // The title has 14 characters, so 255 - 12 - 14 - 3 - 4 leaves 222 letters. With "C:\" and
    // ".EXE" the path is 229 long and the command exactly 255.
    const std::string fits = "C:\\" + std::string(255 - 12 - title.size() - 3 - 4, 'A') + ".EXE";
    // The same sum from 300 gives 267 letters and a command of 300 characters, well over the
    // limit.
    const std::string over = "C:\\" + std::string(300 - 12 - title.size() - 3 - 4, 'B') + ".EXE";
    // Confirms the arithmetic, so a changed title cannot quietly move this case off the boundary.
    ASSERT_EQ(12 + fits.size() + title.size(), 255u);

    EXPECT_TRUE(AddProgmanItem("Halvana", title.c_str(), fits.c_str()));
    EXPECT_FALSE(AddProgmanItem("Halvana", title.c_str(), over.c_str()));

    const auto sent = Executes(1);
    // Three commands from the first call and two from the second, whose AddItem is dropped before
    // sending while the commands around it still go out.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1], "[AddItem(" + fits + "," + title + ")]");
    EXPECT_EQ(sent[3], "[CreateGroup(Halvana)]");
    EXPECT_EQ(sent[4], "[ShowGroup(Halvana,1)]");
    const auto log = LogLines();
    EXPECT_EQ(log,
              (std::vector<std::string>{"AddItem command too long (over 255 characters), not sent",
                                        "AddItem failed"}));
    // The item from the first call is the only one: no shortened version of the long command was
    // added.
    EXPECT_EQ(ReadGroup("C:\\WINDOWS\\HALVANA.GRP").items.size(), 1u);
}

TEST_F(DdeClient, NamesTitlesAndPathsArePassedUnchanged) {
    Boot();
    const char* group = "Halvana Online 2.0";
    const char* title = "Halvana - the Client!";
    const char* path = "D:\\ON LINE\\Halvana\\halvana.exe";
    EXPECT_TRUE(AddProgmanItem(group, title, path));
    const std::vector<std::string> sent = {
        "[CreateGroup(Halvana Online 2.0)]",
        "[AddItem(D:\\ON LINE\\Halvana\\halvana.exe,Halvana - the Client!)]",
        "[ShowGroup(Halvana Online 2.0,1)]",
    };
    EXPECT_EQ(Executes(1), sent);
    const GroupFile file = ReadGroup(Ini("Groups", "Group1"));
    EXPECT_EQ(file.name, group);
    ASSERT_EQ(file.items.size(), 1u);
    EXPECT_EQ(file.items[0].name, title);
    EXPECT_EQ(file.items[0].command, path);
    // The file name takes the first eight characters of the group name with the blank left out:
    // HALVANA and then the O of Online.
    EXPECT_EQ(Ini("Groups", "Group1"), "C:\\WINDOWS\\HALVANAO.GRP");
}

// Texts holding a character that would change the command go in double quotes; every other
// text as it is. Program Manager then reads back exactly the text that was meant.
struct ArgumentCase {
    const char* text;
    // The text as it must appear inside the command, with the quotes where they are needed.
    const char* sent;
};

TEST_F(DdeClient, ATextThatWouldChangeTheCommandIsQuotedAndReadBackWhole) {
    // Blanks and tabs matter only at the ends, where they would be trimmed: "Halvana Online 2.0"
    // goes bare, but "Halvana " needs quotes. A comma, parenthesis or square bracket needs them
    // anywhere.
    const ArgumentCase cases[] = {
        {"Halvana", "Halvana"},
        {"Halvana Online 2.0", "Halvana Online 2.0"},
        {"Halvana - 100% the Client!", "Halvana - 100% the Client!"},
        {"Halvana\tOnline", "Halvana\tOnline"},
        {"Halvana, Inc", "\"Halvana, Inc\""},
        {"Halvana (2.5)", "\"Halvana (2.5)\""},
        {"Halvana)", "\"Halvana)\""},
        {"Halvana [beta]", "\"Halvana [beta]\""},
        {"Halvana]", "\"Halvana]\""},
        {"[Halvana", "\"[Halvana\""},
        {" Halvana", "\" Halvana\""},
        {"Halvana ", "\"Halvana \""},
        {"Halvana\t", "\"Halvana\t\""},
        {"Halvana,/srv/outside/EVIL.GRP", "\"Halvana,/srv/outside/EVIL.GRP\""},
        {"Halvana)][CreateGroup(Other", "\"Halvana)][CreateGroup(Other\""},
    };
    Boot();
    int number = 0;
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(c.text);
        ++number;
        // A different folder for each case, so an item from an earlier one cannot pass for this
        // one's.
        const std::string path = "C:\\A" + std::to_string(number) + "\\VURO.EXE";
        EXPECT_TRUE(AddProgmanItem(c.text, c.text, path.c_str()));
        const std::string sent = c.sent;
        const std::vector<std::string> expected = {
            "[CreateGroup(" + sent + ")]",
            "[AddItem(" + path + "," + sent + ")]",
            "[ShowGroup(" + sent + ",1)]",
        };
        const std::vector<std::string> all = Executes(1);
        // All cases share one boot and the event list keeps growing: after case 5 it holds 15
        // commands, of which the last three belong to that case.
        ASSERT_EQ(all.size(), 3u * number);
        EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()), expected);
        // A group of its own, in a file of Program Manager's choosing in the Windows folder.
        EXPECT_EQ(Ini("Groups", ("Group" + std::to_string(number + 1)).c_str()), "");
        // The slot after this one had to be empty, so "Halvana)][CreateGroup(Other" has made one
        // group and not two.
        const std::string file = Ini("Groups", ("Group" + std::to_string(number)).c_str());
        // Unquoted, the part after the comma in "Halvana,/srv/outside/EVIL.GRP" would be
        // CreateGroup's second argument, the group's file path.
        EXPECT_EQ(file.rfind("C:\\WINDOWS\\", 0), 0u) << file;
        const GroupFile group = ReadGroup(file);
        EXPECT_EQ(group.name, c.text);
        ASSERT_EQ(group.items.size(), 1u);
        EXPECT_EQ(group.items[0].name, c.text);
        EXPECT_EQ(group.items[0].command, path);
    }
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(DdeClient, AProgramPathThatWouldChangeTheCommandIsQuotedToo) {
    Boot();
    EXPECT_TRUE(AddProgmanItem("Halvana", "Halvana Online", "C:\\A,B (C)\\VURO.EXE"));
    // Quoting is decided for each argument by itself: the path has a comma and parentheses, while
    // the title stays bare.
    EXPECT_EQ(Executes(1)[1], "[AddItem(\"C:\\A,B (C)\\VURO.EXE\",Halvana Online)]");
    const GroupFile group = ReadGroup("C:\\WINDOWS\\HALVANA.GRP");
    ASSERT_EQ(group.items.size(), 1u);
    EXPECT_EQ(group.items[0].command, "C:\\A,B (C)\\VURO.EXE");
}

// A double quote cannot be carried inside an argument: nothing is sent, with a log line.
TEST_F(DdeClient, ATextWithADoubleQuoteSendsNothing) {
    struct Case {
        const char* group;
        const char* title;
        const char* path;
        const char* line;
    };
    // Each case puts the quote in a different text, so all three are checked, and the log must
    // name the one at fault along with its contents.
    const Case cases[] = {
        {"Say \"Hi\"", "Halvana Online", "C:\\HALVANA\\VURO.EXE",
         "No Program Manager item: the group name holds a double quote: Say \"Hi\""},
        {"Halvana", "\"", "C:\\HALVANA\\VURO.EXE",
         "No Program Manager item: the item title holds a double quote: \""},
        {"Halvana", "Halvana Online", "C:\\HALVANA\\VURO.EXE\",x",
         "No Program Manager item: the program path holds a double quote: "
         "C:\\HALVANA\\VURO.EXE\",x"},
    };
    Boot();
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_FALSE(AddProgmanItem(c.group, c.title, c.path));
        lines.push_back(c.line);
    }
    // Not even an initiate was sent, so the texts are checked before any conversation starts.
    EXPECT_TRUE(win::progman::ServerEvents().empty());
    // Compared once at the end, which also shows that each refusal logged exactly one line, in
    // order.
    EXPECT_EQ(LogLines(), lines);
    EXPECT_EQ(Ini("Groups", "Group1"), "");
}

// The client window on its own: what it does with a server's terminate and with data.
class DdeClientWindow : public DdeClient {
  protected:
    // Makes a client window directly, without AddProgmanItem's commands. The application and topic
    // atoms travel packed in the creation parameter, and the conversation is already open when
    // CreateWindow returns. The caller destroys the window.
    win::HWND MakeClient() {
        const win::ATOM app = win::GlobalAddAtom("PROGMAN");
        const win::ATOM topic = win::GlobalAddAtom("PROGMAN");
        // Going through an unsigned 32-bit value keeps a set top bit in the high atom from being
        // extended across a 64-bit pointer.
        const auto param =
            static_cast<std::uintptr_t>(static_cast<win::DWORD>(win::MAKELPARAM(app, topic)));
        const win::HWND client = win::CreateWindow("DDEClient", "", 0, 0, 0, 0, 0, 0, 0,
                                                   AppInstance, reinterpret_cast<void*>(param));
        // Adding the same name twice gives one atom with a count of two, so both deletes are
        // needed. They can follow at once because the initiate is over by now.
        win::GlobalDeleteAtom(app);
        win::GlobalDeleteAtom(topic);
        return client;
    }
};

TEST_F(DdeClientWindow, TheServersTerminateEndsTheConversation) {
    Boot();
    const win::HWND client = MakeClient();
    ASSERT_NE(client, 0);
    // Window word 0 holds the server's window during a conversation and 0 once it has ended.
    const win::HWND server = win::GetWindowWord(client, 0);
    EXPECT_EQ(server, win::FindWindow("PROGMAN", nullptr));

    // A terminate from another window is no end of this conversation.
    win::SendMessage(client, win::WM_DDE_TERMINATE, 0x1234, 0);
    EXPECT_EQ(win::GetWindowWord(client, 0), server);

    win::SendMessage(client, win::WM_DDE_TERMINATE, server, 0);
    EXPECT_EQ(win::GetWindowWord(client, 0), 0);
    // With no server left the call must fail at once and send nothing, which the empty list of
    // executes confirms below.
    EXPECT_FALSE(DdeExecute(client, "[CreateGroup(Halvana)]"));
    // Delivers the client's answer to the terminate. The pump after DestroyWindow would deliver a
    // second one, so the count below can catch it.
    Pump();
    win::DestroyWindow(client);
    Pump();
    EXPECT_TRUE(Executes(1).empty());
    const auto events = win::progman::ServerEvents();
    // Answered once, for the terminate it was sent; the destroyed window sends no second one.
    EXPECT_EQ(std::count(events.begin(), events.end(), "1 terminate"), 1);
}

TEST_F(DdeClientWindow, OtherMessagesStayQueuedWhileTheAcknowledgementIsAwaited) {
    Boot();
    const win::HWND client = MakeClient();
    ASSERT_NE(client, 0);
    // A private message well away from the DDE range, so the client has no reason to take it.
    constexpr win::UINT kOther = win::WM_USER + 7;
    // Posted before the command, so it is already queued when the wait for the acknowledgement
    // begins.
    win::PostMessage(client, kOther, 1, 2);
    EXPECT_TRUE(DdeExecute(client, "[CreateGroup(Halvana)]"));
    win::MSG msg;
    // The range holds this one message, so the peek finds it whatever else is queued, and its two
    // parameters must be unchanged.
    ASSERT_TRUE(win::PeekMessage(&msg, client, kOther, kOther, win::PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1);
    EXPECT_EQ(msg.lParam, 2);
    // The acknowledgement itself was taken.
    EXPECT_FALSE(win::PeekMessage(&msg, client, win::WM_DDE_ACK, win::WM_DDE_ACK, win::PM_REMOVE));
    win::DestroyWindow(client);
}

TEST_F(DdeClientWindow, DataFromAStrangerIsReleasedAndFromTheServerLeftAlone) {
    Boot();
    const win::HWND client = MakeClient();
    ASSERT_NE(client, 0);
    const win::HWND server = win::GetWindowWord(client, 0);

    // Real memory and a real atom are used so that the test can see afterwards whether they were
    // released.
    const win::HGLOBAL strangerData = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE, 16);
    const win::ATOM strangerItem = win::GlobalAddAtom("StrangerItem");
    ASSERT_NE(strangerData, 0);
    // The low word carries the data handle and the high word the item atom. The sender, 0x1234, is
    // not the client's server, so the client has to release both.
    win::SendMessage(client, win::WM_DDE_DATA, 0x1234, win::MAKELPARAM(strangerData, strangerItem));
    // Locking a block that has been freed gives null; the atom's name, looked up below, must be
    // gone as well.
    EXPECT_EQ(win::GlobalLock(strangerData), nullptr);
    char name[32] = {};
    EXPECT_EQ(win::GlobalGetAtomName(strangerItem, name, sizeof name), 0u);

    const win::HGLOBAL serverData = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE, 16);
    const win::ATOM serverItem = win::GlobalAddAtom("ServerItem");
    win::SendMessage(client, win::WM_DDE_DATA, server, win::MAKELPARAM(serverData, serverItem));
    // The same message from the conversation's own server leaves block and atom alive.
    EXPECT_NE(win::GlobalLock(serverData), nullptr);
    // The check above locked the block, so it is unlocked here before being freed. Block and atom
    // are the test's to clean up, as the client left them alone.
    win::GlobalUnlock(serverData);
    EXPECT_GT(win::GlobalGetAtomName(serverItem, name, sizeof name), 0u);
    win::GlobalFree(serverData);
    win::GlobalDeleteAtom(serverItem);
    win::DestroyWindow(client);
}

}  // namespace
