// The dialog logic over the window layer, played by the script front end and read back from
// the transcript: the modeless table, the modal wrappers, the procedures and the boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "destination/space.h"
#include "install/engine.h"
#include "platform/frontends/script.h"
#include "platform/resources.h"
#include "platform/transcript.h"
#include "platform/user.h"
#include "platform/windows_inspect.h"
#include "res/dialogs.h"
#include "support/tempdir.h"
#include "support/transcript.h"
#include "ui/dialogs.h"
#include "ui/frame.h"

using namespace win;

namespace {

// Plays the user through a function the test gives, for looking at a dialog while it is up.
class LookingFrontend final : public Frontend {
  public:
    // Called with the modal dialog's window and id while it is up. A test sets it before it hands
    // the front end over; what it learns has to be copied out, because the dialog's windows are
    // gone once the modal call returns.
    std::function<void(HWND, int)> look;
    void DialogOpened(HWND, int, bool) override {}
    void DialogClosed(HWND, int) override {}
    bool ModalIdle(HWND dialog, int id) override {
        if (done_) {
            return false;
        }
        // Set before look runs, so look runs once for the life of the front end, however often the
        // modal loop goes idle. Later calls return false, and by then the message that look posted
        // has to end the dialog.
        done_ = true;
        look(dialog, id);
        return true;
    }
    void WorkIdle() override {}
    int MessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    void ControlChanged(HWND) override {}
    void ControlValue(HWND, const char*, DWORD) override {}

  private:
    bool done_ = false;
};

// Each test starts from an empty window layer and its own transcript. A test gives the answers
// with Use, or installs a LookingFrontend, runs the dialog code, and then checks both the returned
// values and the events logged in the file.
class UiDialogs : public ::testing::Test {
  protected:
    // The dialog code keeps its state in globals that outlive a test, so they are reset here
    // first. The script starts empty, which leaves a dialog without an answer to its unattended
    // default.
    void SetUp() override {
        inspect::ResetWindowLayer();
        ResetDialogs();
        ResetRunState();
        FreeMegabytes = 0;
        MergeDir[0] = '\0';
        FrameWindow = 0;
        RegisterDialogTemplates();
        // The gauge's own drawing is not what these tests look at.
        WNDCLASS gauge;
        // Dialogs 200, 210, 220, 224 and 225 hold a control of this class, so it has to be
        // registered before one of them is opened. DefWindowProc is enough, since no test here
        // looks at what it paints.
        gauge.lpfnWndProc = DefWindowProc;
        gauge.lpszClassName = "_NUVSETUP_Gauge";
        ASSERT_NE(RegisterClass(&gauge), 0);
        transcript::Open((dir.path() / "t.jsonl").string());
        Use("");
    }
    // Dialogs are reset while the window layer still holds their windows, and the transcript is
    // closed before the member dir, where its file lies, is destroyed after this method.
    void TearDown() override {
        ResetDialogs();
        transcript::Close();
        inspect::ResetWindowLayer();
        InstallFrontend(nullptr);
    }
    // Replaces the whole front end, so answers left over from an earlier script are dropped. The
    // transcript is not restarted: events from before the call stay in Events().
    void Use(const std::string& answers) {
        InstallFrontend(script::MakeScriptFrontend(script::ParseAnswers(answers)));
    }
    // Reads the file afresh on each call while the transcript is still open. The result covers
    // everything since SetUp, so a test that runs several dialogs has to tell them apart by id or
    // by position.
    std::vector<support::Event> Events() {
        return support::ParseTranscript(support::ReadHostText(dir.path() / "t.jsonl"));
    }
    // Collects error, retry and ask boxes alike, in the order they came up. Comparing the whole
    // list therefore also proves that no further box was shown.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> out;
        for (const auto& e : support::EventsOf(Events(), "box")) {
            out.push_back(e["text"]);
        }
        return out;
    }
    support::TempDir dir{"uidialogs"};
};

// Four different ids fill the table, and the fifth call gives 0 and a box. The count of "open"
// events at the end shows that the refused dialog was never opened, not even for a moment.
TEST_F(UiDialogs, AFifthModelessDialogIsRefusedAndTheFourStayOpen) {
    const int ids[] = {224, 225, 210, 200};
    for (int id : ids) {
        ASSERT_NE(OpenModeless(id, UPGRADEDLGPROC), 0) << id;
    }
    EXPECT_EQ(OpenModeless(220, COPYINGDIALOGPROC), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Too many simultaneous dialogs"}));
    // Slots are taken from index 0 upwards in the order of opening, and each holds the id together
    // with its live window.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ModelessTable[i].id, ids[i]);
        EXPECT_TRUE(IsWindow(ModelessTable[i].window));
        EXPECT_EQ(GetDialogTemplateId(ModelessTable[i].window), ids[i]);
    }
    EXPECT_EQ(support::EventsOf(Events(), "open").size(), 4u);
}

TEST_F(UiDialogs, ClosingADialogThatIsNotOpenSaysSo) {
    // The box texts are read before the call with 0, so for 0 the test fixes the returned value
    // and leaves open whether a box comes with it.
    EXPECT_FALSE(CloseModeless(210));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"No such dialog open"}));
    EXPECT_FALSE(CloseModeless(0)) << "0 marks a free slot, never a dialog";
}

class CloseOrder : public UiDialogs, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseOrder, TwoModelessDialogsCloseInEitherOrder) {
    HWND first = OpenModeless(224, UPGRADEDLGPROC);
    HWND second = OpenModeless(210, UPGRADEDLGPROC);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // With true the dialog opened first closes first: a is 224 and b is 210. With false it is the
    // other way round, so neither the first nor the second slot depends on the other being in use.
    int a = GetParam() ? 224 : 210;
    int b = GetParam() ? 210 : 224;
    EXPECT_TRUE(CloseModeless(a));
    EXPECT_TRUE(IsWindow(a == 224 ? second : first)) << "the other stays";
    EXPECT_TRUE(CloseModeless(b));
    EXPECT_FALSE(IsWindow(first));
    EXPECT_FALSE(IsWindow(second));
    for (const ModelessSlot& slot : ModelessTable) {
        EXPECT_EQ(slot.id, 0);
    }
    EXPECT_TRUE(BoxTexts().empty());
    auto closes = support::EventsOf(Events(), "close");
    ASSERT_EQ(closes.size(), 2u);
    EXPECT_EQ(closes[0].Number("id"), a);
    // The slot is free again for the next one.
    EXPECT_NE(OpenModeless(225, UPGRADEDLGPROC), 0);
    // Index 0 again, although slot 1 has been used as well: a new dialog takes the lowest free
    // slot.
    EXPECT_EQ(ModelessTable[0].id, 225);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, CloseOrder, ::testing::Bool());

TEST_F(UiDialogs, AMissingTemplateOrProcedureInstanceIsReportedAndTheSlotStaysFree) {
    EXPECT_EQ(OpenModeless(299, UPGRADEDLGPROC), 0);
    // Switched on around the one call for 210, which has a template, so that the missing procedure
    // instance is the sole reason for its failure. The two box texts tell the two causes apart.
    inspect::FailProcInstances(true);
    EXPECT_EQ(OpenModeless(210, UPGRADEDLGPROC), 0);
    inspect::FailProcInstances(false);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Failed to create dialog 299",
                                                    "Failed MPI for dialog 210"}));
    EXPECT_EQ(ModelessTable[0].id, 0);
    // The instance has to be cleared along with the id. Dialog 299 failed for want of a template,
    // and a pointer left behind by that attempt would show here.
    EXPECT_EQ(ModelessTable[0].instance, nullptr);
}

TEST_F(UiDialogs, RestoreLeavesTheBufferAndOnlyInstallCopiesTheEditBack) {
    // Each line gives the dialog, the button and the typed text, and each run uses up one line.
    // The first run types a path and presses 409, the second types in lower case and presses 408.
    Use("208 409 D:\\ELSEWHERE\n208 408 d:\\elsewhere\n");
    char buffer[kPathChars] = "C:\\HALVANA";
    EXPECT_EQ(RunEditDialog(208, buffer, nullptr), 409);
    EXPECT_STREQ(buffer, "C:\\HALVANA");
    EXPECT_EQ(RunEditDialog(208, buffer, nullptr), 408);
    EXPECT_STREQ(buffer, "D:\\ELSEWHERE") << "typed into the upper-casing field";
    auto dialogs = support::EventsOf(Events(), "dialog", 208);
    ASSERT_EQ(dialogs.size(), 2u);
    // The transcript proves that the first run really held the typed path. The unchanged buffer is
    // thus due to 409 and not to typing that never arrived.
    EXPECT_EQ(dialogs[0]["edit"], "D:\\ELSEWHERE");
    EXPECT_EQ(dialogs[0].Number("result"), 409);
}

TEST_F(UiDialogs, ASystemMenuCloseGives406WithoutReadingTheField) {
    for (int id : {208, 215}) {
        Use(std::to_string(id) + " close D:\\TYPED\n");
        char buffer[kPathChars] = "C:\\HALVANA";
        EXPECT_EQ(RunEditDialog(id, buffer, "Version 3"), 406) << id;
        // EditText holds the path the dialog was started with. Had the closing read the field, it
        // would now be D:\TYPED, even if the caller's buffer had been spared.
        EXPECT_STREQ(EditText, "C:\\HALVANA") << id;
        EXPECT_STREQ(buffer, "C:\\HALVANA") << id;
        auto dialog = support::EventsOf(Events(), "dialog", id).at(0);
        EXPECT_EQ(dialog["edit"], "D:\\TYPED") << "the field did hold the typing";
    }
}

TEST_F(UiDialogs, TheEditDialogShowsTheBufferAndTheTextAndReadsAtMost255) {
    Use("215 408\n");
    char buffer[kPathChars];
    // Builds a path of 256 characters, "C:" and 254 times A, with its terminator at index 256.
    // That is one more than the dialog handles, so 255 come back and the last A is lost.
    std::memset(buffer, 'A', 256);
    buffer[0] = 'C';
    buffer[1] = ':';
    buffer[256] = '\0';
    EXPECT_EQ(RunEditDialog(215, buffer, "Halvana 2.5 for Windows"), 408);
    EXPECT_EQ(std::strlen(buffer), 255u);
    auto dialog = support::EventsOf(Events(), "dialog", 215).at(0);
    EXPECT_EQ(dialog["text"], "Halvana 2.5 for Windows");
    EXPECT_EQ(dialog["edit"].size(), 255u);
}

TEST_F(UiDialogs, RunDialogPutsTheTextInto503AndEndsWithTheButton) {
    // Answers are kept per dialog id and used in order: the first run of 201 gets 402, the second
    // 401. Dialog 205 has no line and a third run of 201 finds none left, so both end with 403.
    Use("201 402\n201 401\n");
    EXPECT_EQ(RunDialog(201, "Welcome & thanks"), 402);
    EXPECT_EQ(RunDialog(201, nullptr), 401);
    EXPECT_EQ(RunDialog(205, nullptr), 403) << "the unattended default";
    auto dialogs = support::EventsOf(Events(), "dialog");
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0]["text"], "Welcome & thanks");
    EXPECT_FALSE(dialogs[0].Has("edit"));
    EXPECT_EQ(dialogs[1]["text"], "") << "no text: 503 stays as in the template";
    EXPECT_EQ(DialogBox(AppInstance, 201, 0, ACTIONDIALOGPROC), 403) << "201's answers are used up";
}

TEST_F(UiDialogs, ClosingAnActionDialogGives406AndTheFrameIsTheOwner) {
    WNDCLASS frame;
    frame.lpfnWndProc = DefWindowProc;
    frame.lpszClassName = "TestFrame";
    RegisterClass(&frame);
    FrameWindow = CreateWindow("TestFrame", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0,
                               AppInstance, nullptr);
    HWND owner = 0;
    bool frameDisabled = false;
    auto looking = std::make_unique<LookingFrontend>();
    // Owner and enabled state are read while the dialog is up, since the frame is enabled again
    // when RunDialog returns. The close is posted rather than sent, so the dialog's own loop
    // handles it after look has returned.
    looking->look = [&](HWND dialog, int) {
        owner = GetParent(dialog);
        frameDisabled = !IsWindowEnabled(FrameWindow);
        PostMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    InstallFrontend(std::move(looking));
    EXPECT_EQ(RunDialog(213, nullptr), 406);
    EXPECT_EQ(owner, FrameWindow);
    EXPECT_TRUE(frameDisabled);
    EXPECT_TRUE(IsWindowEnabled(FrameWindow));
}

// One amount of free space and what dialog 223 must make of it. The choices 0, 1 and 2 belong to
// the options 600, 601 and 602, and exactly one of the three is expected to be checked.
struct ChoiceCase {
    WORD megabytes;
    int choice;
    UINT checked600, checked601, checked602;
    bool shows602;
    const char* line508;
};

class ChoiceDialog : public UiDialogs, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChoiceDialog, PreselectsWhatTheFreeSpaceAllows) {
    const ChoiceCase& c = GetParam();
    FreeMegabytes = c.megabytes;
    // Starts at 0, so the 2 for 25 megabytes and the 1 for 15 can come only from the dialog's
    // preselection. The test presses 408 without touching an option.
    DatabaseChoice = 0;
    inspect::WindowInfo o600, o601, o602;
    std::string line;
    RECT dialogClient{};
    auto looking = std::make_unique<LookingFrontend>();
    looking->look = [&](HWND dialog, int) {
        inspect::Describe(GetDlgItem(dialog, 600), &o600);
        inspect::Describe(GetDlgItem(dialog, 601), &o601);
        inspect::Describe(GetDlgItem(dialog, 602), &o602);
        inspect::WindowInfo d;
        inspect::Describe(dialog, &d);
        dialogClient = d.client;
        char text[100];
        GetDlgItemText(dialog, 508, text, sizeof text);
        line = text;
        PostMessage(dialog, WM_COMMAND, 408, 0);
    };
    InstallFrontend(std::move(looking));
    EXPECT_EQ(RunDialog(223, nullptr), 408);
    EXPECT_EQ(DatabaseChoice, c.choice);
    EXPECT_EQ(o600.check, c.checked600);
    EXPECT_EQ(o601.check, c.checked601);
    EXPECT_EQ(o602.check, c.checked602);
    EXPECT_EQ(o602.visible, c.shows602);
    EXPECT_TRUE(o601.enabled);
    EXPECT_TRUE(o602.enabled);
    EXPECT_EQ(line, c.line508);
    // With 15 megabytes option 602 is hidden and the other two are moved next to each other.
    // Window rectangles are in screen pixels, so the dialog's client origin is subtracted before
    // comparing.
    if (!c.shows602) {
        // Side by side at the given client pixels.
        EXPECT_EQ(o600.window.left - dialogClient.left, 133);
        EXPECT_EQ(o601.window.left - dialogClient.left, 243);
        EXPECT_EQ(o600.window.top - dialogClient.top, 117);
        EXPECT_EQ(o601.window.right - o601.window.left, 105);
        EXPECT_EQ(o601.window.bottom - o601.window.top, 20);
    }
}

// One case for each choice, and 0 megabytes, which also selects the smallest but shows a general
// hint instead of a figure. Note that 602 is hidden at 15 and visible again at 5.
INSTANTIATE_TEST_SUITE_P(
    FreeSpace, ChoiceDialog,
    ::testing::Values(ChoiceCase{25, 2, 0, 0, 1, true, "You have 25 megabytes available."},
                      ChoiceCase{15, 1, 0, 1, 0, false, "You have 15 megabytes available."},
                      ChoiceCase{5, 0, 1, 0, 0, true, "You have 5 megabytes available."},
                      ChoiceCase{0, 0, 1, 0, 0, true,
                                 "Choose a smaller size if your hard disk is nearly full."}));

TEST_F(UiDialogs, ChoosingAnOptionSetsTheChoice) {
    FreeMegabytes = 25;
    auto looking = std::make_unique<LookingFrontend>();
    looking->look = [](HWND dialog, int) {
        // With 25 megabytes the preselection is 2, so a final 0 proves the click took effect. A
        // button reacts when the mouse is released, hence down and up, and both are posted ahead
        // of the 408 that ends the dialog.
        PostMessage(GetDlgItem(dialog, 600), WM_LBUTTONDOWN, 0, 0);
        PostMessage(GetDlgItem(dialog, 600), WM_LBUTTONUP, 0, 0);
        PostMessage(dialog, WM_COMMAND, 408, 0);
    };
    InstallFrontend(std::move(looking));
    EXPECT_EQ(RunDialog(223, nullptr), 408);
    EXPECT_EQ(DatabaseChoice, 0);
}

TEST_F(UiDialogs, CancellingTheInstallCopyAsksTheShortQuestion) {
    PresetDest = 1;
    std::strcpy(DestDir, "C:\\HALVANA");
    // MergeDir equals DestDir, the very state that brings the long warning in an update copy. Here
    // the question must stay short all the same.
    std::strcpy(MergeDir, "C:\\HALVANA");
    Use("220 406 @1\nask no\n220 406 @1\nask yes\n");
    HWND window = OpenModeless(220, COPYINGDIALOGPROC);
    ASSERT_NE(window, 0);
    PumpMessages();
    EXPECT_EQ(UserStop, 0) << "No changes nothing";
    EXPECT_TRUE(IsWindow(window)) << "the dialog stays open";
    // The script's second pair of answers is meant for a new opening of 220, so the dialog that
    // survived the "no" is closed and opened again.
    ASSERT_TRUE(CloseModeless(220));
    OpenModeless(220, COPYINGDIALOGPROC);
    PumpMessages();
    EXPECT_EQ(UserStop, 1);
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>(2, "Are you sure you want to cancel the install?")));
    auto boxes = support::EventsOf(Events(), "box");
    EXPECT_EQ(boxes[0]["kind"], "ask");
}

TEST_F(UiDialogs, PastTheDatabaseMemberAnUpdateCopyWarnsOfTheUnusableClient) {
    std::strcpy(DestDir, "C:\\HALVANA");
    // The one yes goes to the first question, so UserStop is already 1 when the second 406
    // arrives. The second question is asked nevertheless, and its answer does not clear the stop.
    Use("ask yes\n");
    HWND window = OpenModeless(200, COPYINGDIALOGPROC);
    ASSERT_NE(window, 0);
    PostMessage(window, WM_COMMAND, 406, 0);  // before the merge member: short
    PumpMessages();
    // Differs from DestDir in case only. The comparison has to ignore case, or the second question
    // would be the short one again.
    std::strcpy(MergeDir, "c:\\halvana");
    PostMessage(window, WM_COMMAND, 406, 0);
    PumpMessages();
    std::vector<std::string> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Are you sure you want to cancel the install?");
    EXPECT_EQ(texts[1],
              "Are you sure you want to cancel the install?\n\nSince you're overwriting a "
              "previous version of NUV, stopping now will make that software unusable.");
    EXPECT_EQ(UserStop, 1);
}

TEST_F(UiDialogs, TheUpdateCopyHasNoCancelButton) {
    HWND window = OpenModeless(200, COPYINGDIALOGPROC);
    ASSERT_NE(window, 0);
    // Looks for any child of class BUTTON, not just for id 406, so a cancel button under another
    // id would fail too. Dialog 220 is opened beside it as the counterpart that does have 406.
    for (HWND child : inspect::Children(window)) {
        inspect::WindowInfo info;
        inspect::Describe(child, &info);
        EXPECT_NE(info.className, "BUTTON") << info.id;
    }
    EXPECT_NE(GetDlgItem(OpenModeless(220, COPYINGDIALOGPROC), 406), 0);
}

TEST_F(UiDialogs, AQuitMessageIsSwallowedByPumpMessages) {
    HWND window = OpenModeless(210, UPGRADEDLGPROC);
    ASSERT_NE(window, 0);
    PostQuitMessage(0);
    // Posted after the quit, so it shows where the pump stops: PumpMessages returns false at the
    // quit and leaves this message queued. The look with PM_NOREMOVE keeps it there for the second
    // pump, which returns true.
    PostMessage(window, WM_USER + 5, 0, 0);
    EXPECT_FALSE(PumpMessages());
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, 0, WM_USER + 5, WM_USER + 5, PM_NOREMOVE))
        << "what came after the quit waits for the next pump";
    EXPECT_TRUE(PumpMessages());
    EXPECT_FALSE(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "the quit is gone";
}

TEST_F(UiDialogs, EnterInAModelessDialogPressesItsDefaultButton) {
    Use("ask yes\n");
    std::strcpy(DestDir, "C:\\HALVANA");
    HWND window = OpenModeless(220, COPYINGDIALOGPROC);
    // The key goes to the dialog window itself and no button is named. The template makes 406 the
    // default button of 220, so Enter raises the cancel question, and the scripted yes sets
    // UserStop.
    PostMessage(window, WM_KEYDOWN, VK_RETURN, 0);
    PumpMessages();
    EXPECT_EQ(UserStop, 1);
}

TEST_F(UiDialogs, BoxesFormatBeepAndAnswer) {
    // There is one answer for two retry boxes. The second box finds none left and ends with
    // cancel, which RetryBox returns as false.
    Use("retry retry\nask yes\n");
    EXPECT_TRUE(RetryBox("Disk %c: is full (%u bytes)", 'C', 512u));
    EXPECT_FALSE(RetryBox("again"));
    EXPECT_TRUE(AskBox("Sure?"));
    EXPECT_EQ(ErrorBox("Error %d in %s", 5, "A.EXE"), IDOK);
    auto boxes = support::EventsOf(Events(), "box");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0]["text"], "Disk C: is full (512 bytes)");
    EXPECT_EQ(boxes[0]["kind"], "retry");
    EXPECT_EQ(boxes[1]["result"], "cancel");
    EXPECT_EQ(boxes[2]["kind"], "ask");
    EXPECT_EQ(boxes[3]["text"], "Error 5 in A.EXE");
}

TEST_F(UiDialogs, AnUnformattableTextShowsNothing) {
    // The limit is 512 characters including the terminator for ErrorBox and RetryBox: 511
    // characters are shown, 512 give 0 or false and no box. AskBox has room for 1024, so 1023 pass
    // and the added "z" is one too many.
    std::string long512(512, 'x');
    std::string long511(511, 'x');
    EXPECT_EQ(ErrorBox("%s", long512.c_str()), 0);
    EXPECT_FALSE(RetryBox("%s", long512.c_str()));
    EXPECT_EQ(ErrorBox("%s", long511.c_str()), IDOK) << "511 characters fit";
    std::string long1023(1023, 'y');
    // Two answers, although one box appears. The second AskBox thus returns false because its text
    // does not fit, not because the script has run out of a yes.
    Use("ask yes\nask yes\n");
    EXPECT_TRUE(AskBox("%s", long1023.c_str())) << "an AskBox holds 1023";
    EXPECT_FALSE(AskBox("%s%s", long1023.c_str(), "z"));
    EXPECT_EQ(BoxTexts().size(), 2u);
}

}  // namespace
