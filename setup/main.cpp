// The process entry: the resources are registered, then the platform boots the machine and
// calls the setup's Windows entry point.
#include "nuv_version.h"
#include "platform/boot.h"
#include "res/register.h"
#include "setup/driver.h"

namespace {

// This text repeats facts that live in code, so they must change together: the letters are those
// ParseOptions handles, statuses 0 to 3 come from EndOfRun, and 4 is the driver's kRefused. The
// driver itself returns no 64. Adjacent literals join into one string, so each line has to carry
// its own \n.
constexpr const char* kUsage =
    "Usage: SETUP_MACHINE=machine.ini setup [options]\n"
    "       setup --help | --version\n"
    "\n"
    "Installs the update it carries (or the one option -X names) into the Halvana client on\n"
    "the machine that SETUP_MACHINE describes.\n"
    "\n"
    "Options (a letter after - or /, small letters count as capitals):\n"
    "  -C          crash mode: the log is written line by line to C:\\update.log\n"
    "  -D          quiet finish: no completion dialog, no Program Manager item\n"
    "  -M          skip modem (logged only)\n"
    "  -P DIR      install into DIR: no search, no welcome dialog\n"
    "  -R          restart Windows at the end\n"
    "  -V          write VERSION.INF into the destination\n"
    "  -X FILE     read the package from an install file; a relative name is taken from\n"
    "              the folder you are in when it lies inside a drive of the machine, else\n"
    "              from C:\\ (a name that begins with / is a host path)\n"
    "  --help      this text\n"
    "  --version   the program's version\n"
    "\n"
    "Environment:\n"
    "  SETUP_MACHINE     the machine file (required)\n"
    "  SETUP_UI          script, console or gui (default: gui with a display, console at a\n"
    "                    terminal, else script)\n"
    "  SETUP_ANSWERS     the script front end's answers file, checked whole before the run\n"
    "  SETUP_TRANSCRIPT  a file for the run's events, one JSON object a line\n"
    "  SETUP_SNAPSHOTS   a folder for a PNG of the screen at each dialog and message box\n"
    "  SETUP_FONT        the TrueType font the screen is drawn with\n"
    "  SETUP_GUI_INPUT   the window front end's file of synthesized input\n"
    "  SETUP_GUI_SHOTS   a folder for the screenshots that SETUP_GUI_INPUT asks for\n"
    "\n"
    "Exit status:\n"
    "  0   the run completed\n"
    "  1   a fatal error was reported (its code and cause are on standard error)\n"
    "  2   the user left before the installation\n"
    "  3   the user stopped the installation\n"
    "  4   refused: the setup is already running, or the client is running\n"
    "  64  the run could not start (no machine, a bad machine file or environment, a bad\n"
    "      answers file, an unknown -- argument)\n"
    "\n"
    "Script and console runs end with one summary line on standard error.\n";

}  // namespace

// Boot gets SetupMain as a callback and drives the run from there; whatever Boot returns becomes
// the exit status of the process.
int main(int argc, char** argv) {
    // Has to come before Boot: SetupMain runs inside that call, and OpenPackage looks up the
    // locator block among these resources when no install file was named.
    RegisterSetupResources();
    // Lives on this stack frame, which stays in place until Boot has returned, so the fields can
    // be read throughout the run.
    win::ProgramInfo program;
    program.name = "setup";
    program.version = kNuvVersion;
    program.usage = kUsage;
    return win::Boot(argc, argv, SetupMain, program);
}
