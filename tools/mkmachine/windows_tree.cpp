/*
 * Fills the machine in force with the folders and files of a fresh Windows and, as a separate
 * step, with a client's program file and database. Folders and plain files go through the win::
 * DOS and kernel calls, so paths are DOS paths and win::InstallMachine must have run before.
 * WriteFreshWindows makes the folders, then the two fixed INI texts, then one encoded group file
 * for each entry of FreshGroups, and last PROGMAN.INI, which names them. A failed step throws
 * std::runtime_error and leaves what was written before it.
 */
#include "tools/mkmachine/windows_tree.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "clientdb/db.h"
#include "platform/dos.h"
#include "platform/kernel.h"
#include "platform/machine.h"
#include "platform/progman/groupfile.h"

namespace mkmachine {

namespace {

// Every folder of a DOS path, from its drive's root down.
void MakeFolders(const std::string& path) {
    // The search starts at 3 to step over the root. "C:\WINDOWS\SYSTEM" gives "C:\WINDOWS" first
    // and then, when find returns npos, the whole path, after which the loop returns. Parents come
    // first because _mkdir makes one level only.
    for (std::size_t at = path.find('\\', 3);; at = path.find('\\', at + 1)) {
        const std::string folder = path.substr(0, at);
        unsigned attributes = 0;
        // _mkdir is tried only where the name is not there yet, so existing folders are accepted
        // and the tool can run again over a machine with --force.
        if (win::_dos_getfileattr(folder.c_str(), &attributes) != 0 &&
            win::_mkdir(folder.c_str()) != 0) {
            throw std::runtime_error(folder + ": the folder cannot be made");
        }
        if (at == std::string::npos)
            return;
    }
}

void WriteDosFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    win::HFILE file = win::_lcreat(path.c_str(), 0);
    if (file == win::HFILE_ERROR)
        throw std::runtime_error(path + ": cannot be created");
    // An empty file is complete once it is created, so _hwrite is left out for it. Otherwise a
    // short count is a failure just like an error, as when the disk is full.
    const bool written =
        bytes.empty() ||
        win::_hwrite(file, reinterpret_cast<const char*>(bytes.data()),
                     static_cast<win::LONG>(bytes.size())) == static_cast<win::LONG>(bytes.size());
    // _lclose stands first in the condition so that the file is closed even when the write failed;
    // a failing close counts as a failed write.
    if (win::_lclose(file) != 0 || !written)
        throw std::runtime_error(path + ": cannot be written");
}

// A Windows text file: CR LF line ends.
void WriteText(const std::string& path, const std::string& text) {
    // Each '\n' gets a '\r' before it and other characters pass unchanged, so the text must come
    // with bare '\n'. Text that has CR LF already would end up with two CRs; InstallClient hands
    // such text to WriteDosFile directly.
    std::vector<std::uint8_t> bytes;
    for (char c : text) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    WriteDosFile(path, bytes);
}

// The raw string opens directly before the first section, so the file starts with [windows] and
// not with an empty line. Line ends are bare here and become CR LF in WriteText.
const char kWinIni[] = R"([windows]
spooler=yes
load=
run=
Beep=yes
NullPort=None
BorderWidth=3
CursorBlinkRate=530
DoubleClickSpeed=452
Programs=com exe bat pif
Documents=
DeviceNotSelectedTimeout=15
TransmissionRetryTimeout=45
KeyboardDelay=2
KeyboardSpeed=31
ScreenSaveActive=0
ScreenSaveTimeOut=120

[Desktop]
Pattern=(None)
Wallpaper=(None)
GridGranularity=0
TileWallpaper=0

[Extensions]
cal=calendar.exe ^.cal
crd=cardfile.exe ^.crd
trm=terminal.exe ^.trm
txt=notepad.exe ^.txt
ini=notepad.exe ^.ini
pcx=pbrush.exe ^.pcx
bmp=pbrush.exe ^.bmp
wri=write.exe ^.wri
rec=recorder.exe ^.rec
hlp=winhelp.exe ^.hlp

[intl]
sLanguage=enu
sCountry=United States
iCountry=1
iDate=0
iTime=0
iTLZero=0
iCurrency=0
iCurrDigits=2
iNegCurr=0
iLzero=0
iDigits=2
iMeasure=1
s1159=AM
s2359=PM
sCurrency=$
sThousand=,
sDecimal=.
sDate=/
sTime=:
sList=,
sShortDate=M/d/yy
sLongDate=dddd, MMMM dd, yyyy

[ports]
LPT1:=
LPT2:=
LPT3:=
COM1:=9600,n,8,1,x
COM2:=9600,n,8,1,x
EPT:=
FILE:=
LPT1.DOS=
LPT2.DOS=

[fonts]

[TrueType]

[devices]

[PrinterPorts]

[colors]
Background=192 192 192
AppWorkspace=255 255 255
Window=255 255 255
WindowText=0 0 0
Menu=255 255 255
MenuText=0 0 0
ActiveTitle=0 0 128
InactiveTitle=255 255 255
TitleText=255 255 255
ActiveBorder=192 192 192
InactiveBorder=192 192 192
WindowFrame=0 0 0
Scrollbar=192 192 192
ButtonFace=192 192 192
ButtonShadow=128 128 128
ButtonText=0 0 0
GrayText=128 128 128
Hilight=0 0 128
HilightText=255 255 255
InactiveTitleText=0 0 0
ButtonHilight=255 255 255
)";

const char kSystemIni[] = R"([boot]
shell=progman.exe
network.drv=
mouse.drv=mouse.drv
language.dll=
sound.drv=mmsound.drv
comm.drv=comm.drv
keyboard.drv=keyboard.drv
system.drv=system.drv
386grabber=vga.3gr
oemfonts.fon=vgaoem.fon
286grabber=vgacolor.gr2
fixedfon.fon=vgafix.fon
fonts.fon=vgasys.fon
display.drv=vga.drv
drivers=mmsystem.dll

[keyboard]
subtype=
type=4
keyboard.dll=
oemansi.bin=

[boot.description]
keyboard.typ=Enhanced 101 or 102 key US and Non US keyboards
mouse.drv=Mouse
network.drv=No Network Installed
language.dll=English (American)
system.drv=Standard PC
codepage=437
woafont.fon=English (437)
aspect=100,96,96
display.drv=VGA

[386Enh]
32BitDiskAccess=OFF
device=*int13
device=*wdctrl
mouse=*vmd
ebios=*ebios
woafont=dosapp.fon
display=*vddvga
keyboard=*vkd
device=*vpicd
device=*vtd
device=*reboot
device=*vdmad
device=*vsd
device=*v86mmgr
device=*pageswap
device=*dosmgr
device=*vmpoll
device=*wshell
device=*BLOCKDEV
device=*PAGEFILE
device=*vfd
device=*parity
device=*biosxlat
device=*vcd
device=*vmcpd
device=*combuff
device=*cdpscsi
local=CON
FileSysChange=off

[standard]

[NonWindowsApp]
localtsrs=dosedit,ced

[mci]
WaveAudio=mciwave.drv
Sequencer=mciseq.drv
CDAudio=mcicda.drv

[drivers]
timer=timer.drv
midimapper=midimap.drv
)";

// command is a program name, optionally followed by a space and an argument; GroupBytes relies on
// that first space to find the program.
struct Item {
    const char* name;
    const char* command;
};

// The pointers refer to string literals, so groups can be copied and returned freely. items may be
// empty, as it is for StartUp.
struct Group {
    const char* file;  // in the Windows folder
    const char* name;
    std::vector<Item> items;
};

// The position in this list is the group's number, which sets its GroupN line, its window place
// and its icon place. Main has to stay first: number 1 is the group that is opened and that comes
// last in Order.
std::vector<Group> FreshGroups() {
    return {
        {"MAIN.GRP",
         "Main",
         {{"File Manager", "WINFILE.EXE"},
          {"Control Panel", "CONTROL.EXE"},
          {"Print Manager", "PRINTMAN.EXE"},
          {"Clipboard Viewer", "CLIPBRD.EXE"},
          {"DOS Prompt", "DOSPRMPT.PIF"},
          {"Windows Setup", "SETUP.EXE"},
          {"PIF Editor", "PIFEDIT.EXE"},
          {"Read Me", "WRITE.EXE README.WRI"}}},
        {"ACCESSOR.GRP",
         "Accessories",
         {{"Write", "WRITE.EXE"},
          {"Paintbrush", "PBRUSH.EXE"},
          {"Terminal", "TERMINAL.EXE"},
          {"Notepad", "NOTEPAD.EXE"},
          {"Recorder", "RECORDER.EXE"},
          {"Cardfile", "CARDFILE.EXE"},
          {"Calendar", "CALENDAR.EXE"},
          {"Calculator", "CALC.EXE"},
          {"Clock", "CLOCK.EXE"},
          {"Character Map", "CHARMAP.EXE"}}},
        {"GAMES.GRP", "Games", {{"Solitaire", "SOL.EXE"}, {"Minesweeper", "WINMINE.EXE"}}},
        {"STARTUP.GRP", "StartUp", {}},
    };
}

// A group file as Program Manager writes it: items in rows of five, one plain icon each.
std::vector<std::uint8_t> GroupBytes(const Group& g, int number) {
    win::progman::GroupFile group;
    group.name = g.name;
    group.showCommand = number == 1 ? 1 : 7;  // Main open, the others as icons
    // number counts from 1, and each group's window is moved 24 down and right from the one
    // before. Number 3 has step 48, so its left edge is 64, its right edge 444, and its icon
    // stands at minX 160.
    const int step = 24 * (number - 1);
    group.normalLeft = 16 + step;
    group.normalTop = 16 + step;
    group.normalRight = 16 + step + 380;
    group.normalBottom = 16 + step + 200;
    group.minX = 16 + 72 * (number - 1);
    group.minY = 380;
    for (const Item& i : g.items) {
        // Taken before the item is added, so it is the item's own index from 0. The eighth item of
        // Main has cell 7: column 2 and row 1, which gives x 160 and y 112.
        const int cell = static_cast<int>(group.items.size());
        win::progman::GroupItem item;
        item.name = i.name;
        item.command = i.command;
        const std::string command = i.command;
        // The icon comes from the program alone: "WRITE.EXE README.WRI" gives WRITE.EXE. A command
        // without a space is taken whole, because find returns npos.
        item.iconPath = command.substr(0, command.find(' '));
        item.x = 16 + (cell % 5) * 72;
        item.y = 48 + (cell / 5) * 64;
        // The icon is made with the group's own depth and planes, so that the picture agrees with
        // the format the group declares.
        item.icon = win::progman::MakePlainIcon(group.bitsPerPixel, group.planes);
        group.items.push_back(std::move(item));
    }
    std::string error;
    auto bytes = win::progman::EncodeGroupFile(group, &error);
    if (!bytes)
        throw std::runtime_error(std::string(g.file) + ": " + error);
    return *bytes;
}

}  // namespace

void WriteFreshWindows() {
    // The folders come from the installed machine, so a machine with other Windows, system or
    // temporary folders gets its files there.
    const win::MachineSpec& m = win::CurrentMachine();
    MakeFolders(m.windowsDir);
    MakeFolders(m.systemDir);
    MakeFolders(m.tempDir);
    // Adds the separator only where it is missing, so names can be appended directly. windowsDir
    // must not be empty, since back() needs a character.
    const std::string windows = m.windowsDir + (m.windowsDir.back() == '\\' ? "" : "\\");
    WriteText(windows + "WIN.INI", kWinIni);
    WriteText(windows + "SYSTEM.INI", kSystemIni);
    std::string progman =
        "[Settings]\nWindow=60 28 565 388 1\nSaveSettings=1\nMinOnRun=0\nAutoArrange=1\n\n"
        "[Groups]\n";
    const std::vector<Group> groups = FreshGroups();
    // Numbers are appended from the highest down, so the four groups give "Order= 4 3 2 1".
    std::string order = "Order=";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        WriteDosFile(windows + groups[i].file, GroupBytes(groups[i], number));
        progman += "Group" + std::to_string(number) + "=" + windows + groups[i].file + "\n";
    }
    // The last of Order is the group on top when Program Manager starts: Main.
    for (std::size_t i = groups.size(); i > 0; --i)
        order += " " + std::to_string(i);
    // Written last, when the group files its GroupN lines point to are in place.
    WriteText(windows + "PROGMAN.INI", progman + order + "\n");
}

// Making the IDB folder also makes the client folder above it, which VURO.EXE needs next. major
// and minor must fit in a byte, because the version record narrows them; ParseDbVersion sees to
// that for the command line.
void InstallClient(const std::string& folder, unsigned major, unsigned minor) {
    const std::string base = folder + (folder.back() == '\\' ? "" : "\\");
    MakeFolders(base + "IDB");
    const std::string program = "Halvana client (a stand-in made by mkmachine)\r\n";
    WriteDosFile(base + "VURO.EXE", std::vector<std::uint8_t>(program.begin(), program.end()));
    const std::string database = base + "IDB\\MAIN.IDX";
    // The two calls report in opposite ways: DbCreate returns nonzero for success, DbOpen returns
    // 0.
    if (!DbCreate(database.c_str(), 1, DB_ID_MAIN))
        throw std::runtime_error(database + ": cannot be created");
    DbHandle db = nullptr;
    if (DbOpen(database.c_str(), &db) != 0)
        throw std::runtime_error(database + ": cannot be opened");
    // The version record: build (major) in byte 1, minor in byte 2.
    const win::BYTE version[4] = {0, static_cast<win::BYTE>(major), static_cast<win::BYTE>(minor),
                                  0};
    // Version 2.1 is stored as the bytes 0, 2, 1, 0. The result is kept and tested only after
    // DbClose, so the database is closed whether or not the write worked.
    const win::BOOL written = DbWrite(db, GID_VERSION, version, sizeof version, 'b');
    DbClose(db);
    if (!written)
        throw std::runtime_error(database + ": the version record cannot be written");
}

}  // namespace mkmachine
