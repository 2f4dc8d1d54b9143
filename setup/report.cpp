/*
 * Turns the way a run ended into an outcome, a reason and a one-line summary, and hands them to
 * win::ReportRunEnd. ReportOutcome chooses the wording by exit status, drawing the reason from the
 * cause table or from the answer at which the user left, then adds where the log went. It reads
 * the fatal code, that answer and the log's place from shared state, so they must be settled
 * before the call. ReportRefusal bypasses all of this and passes its own text on.
 */
#include "setup/report.h"

#include <cstring>
#include <string>

#include "core/answers.h"
#include "core/log.h"
#include "core/runstate.h"
#include "platform/boot.h"
#include "platform/kernel.h"
#include "platform/machine.h"

namespace {

struct CodeCause {
    win::UINT code;
    const char* cause;
};

// Every FatalErrorCode a step of the run sets, with its cause.
constexpr CodeCause kCauses[] = {
    {1, "no package: PackageLocator missing, unreadable or with offset 0"},
    {2, "the program's own file name cannot be obtained"},
    {3, "the package file cannot be opened for reading"},
    {4, "seeking to the setup-info block failed"},
    {5, "the setup-info block is cut short or a string exceeds its limit"},
    {6, "the file table is cut short, names a refused member, or a merge list names no member"},
    {7, "seeking to a member's data failed"},
    {8, "reading a member's data failed"},
    {9, "writing a member's data failed: the disk-space retry was cancelled"},
    {11, "dunzip.dll cannot be created in the destination"},
    {12, "dunzip.dll cannot be closed after writing"},
    {13, "dunzip.dll cannot be loaded"},
    {14, "dunzip.dll has no entry \"dunzip\""},
    {15, "the gauge window class cannot be registered"},
    {16, "the frame window class cannot be registered"},
    {17, "the frame window cannot be created"},
    {18, "the setup-info block does not begin with \"RS\""},
    {19, "the temporary file for a member cannot be created"},
    {20, "the temporary file cannot be closed"},
    {21, "an extracted file's size differs from its installed size"},
    {22, "the client database IDB\\MAIN.IDX in the destination cannot be opened"},
    {23, "the database version record cannot be written"},
    {24, "the database version record cannot be read"},
    {25, "VersionString cannot be written into the database"},
    {28, "the dialog procedure instances cannot be made"},
    {29, "LocatorText cannot be written into the database"},
    {30,
     "the system-file step failed: the copy into the system directory failed, or the "
     "extracted copy cannot be removed afterwards"},
};

std::string CauseText(win::UINT code) {
    // Codes above 1000 carry a library error offset by 1000: 1008 reads as error 8. 1000 itself
    // still goes to the table, which has no entry for it.
    if (code > 1000) {
        return "the decompression library returned error " + std::to_string(code - 1000);
    }
    const char* cause = FatalCause(code);
    return cause != nullptr ? cause : "a code no step of the setup sets";
}

// A dialog number takes precedence over a message box; with neither recorded, the user left before
// the first question.
std::string LeftAt(const UserAnswer& answer) {
    if (answer.dialog != 0) {
        return "at dialog " + std::to_string(answer.dialog);
    }
    if (answer.box[0] != '\0') {
        return std::string("at the ") + answer.box + " box \"" + answer.text + "\"";
    }
    return "before any question was answered";
}

std::string LogPart() {
    char path[kPathChars + 16];
    if (!WhereLogWasWritten(path, sizeof path)) {
        return "update.log not written";
    }
    std::string text = std::string("update.log written to ") + path;
    // The host path is added in parentheses only when the DOS path resolves. The full-disk test
    // cuts it out between the first parentheses after "update.log written to ", so the wording and
    // order matter.
    if (auto host = win::ResolveDosPath(path)) {
        text += " (" + host->string() + ")";
    }
    return text;
}

}  // namespace

const char* FatalCause(win::UINT code) {
    for (const CodeCause& entry : kCauses) {
        if (entry.code == code) {
            return entry.cause;
        }
    }
    return nullptr;
}

bool WhereLogWasWritten(char* path, int size) {
    if (size <= 0) {
        return false;
    }
    const char* written = LogWrittenTo();
    // A path that does not fit is turned into an empty text, so the caller gets false, never a
    // truncated path.
    if (win::wsprintf(path, static_cast<std::size_t>(size), "%s", written) < 0) {
        path[0] = '\0';
    }
    return path[0] != '\0';
}

void ReportOutcome(int status) {
    std::string outcome;
    std::string reason;
    win::UINT code = 0;
    // The code stays 0 except for status 1. A status other than 1, 2 or 3 is worded as complete.
    if (status == 1) {
        code = FatalErrorCode;
        outcome = "fatal error #" + std::to_string(code);
        reason = CauseText(code);
    } else if (status == 3) {
        outcome = "stopped";
        reason = "the user stopped the installation " + LeftAt(LeavingAnswer());
    } else if (status == 2) {
        outcome = "user exit";
        reason = "the user left " + LeftAt(LeavingAnswer());
    } else {
        outcome = "complete";
        reason = "complete";
    }
    // Status 1 with code 7 gives the program name, then ": fatal error #7, exit status 1: seeking
    // to a member's data failed; " and the log part.
    std::string summary =
        win::ProgramName() + ": " + outcome + ", exit status " + std::to_string(status);
    if (status != 0) {
        summary += ": " + reason;
    }
    summary += "; " + LogPart();
    win::ReportRunEnd(status, code, reason, summary);
}

void ReportRefusal(const char* text) {
    win::ReportRunEnd(4, 0, text, win::ProgramName() + ": refused, exit status 4: " + text, true);
}
