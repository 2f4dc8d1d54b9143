/*
 * Exercises the kernel-style calls: global memory, far-pointer tokens, modules and libraries,
 * system folders, temporary file names and starting programs. Tests that depend on drives, running
 * modules or the exec settings use the machine fixture and may install another machine file
 * halfway; memory, token and library tests set up no machine. Host files are then read directly to
 * see what a call really did.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "machine_fixture.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace platform_test {
namespace {

class KernelTest : public MachineTest {};

TEST(MemoryTest, BlocksHandlesAndAddresses) {
    // GHND asks for movable, zero-filled memory, which is why every byte is checked below.
    const win::HGLOBAL block = win::GlobalAlloc(win::GHND, 100);
    ASSERT_NE(block, 0);
    auto* bytes = static_cast<unsigned char*>(win::GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(win::GlobalSize(block), 100u);
    EXPECT_EQ(win::GlobalHandle(bytes), block);
    // An address anywhere in the block leads back to its handle, up to byte 99 of 100. Byte 100 is
    // outside, and a second block is allocated first so that a neighbour may exist there.
    EXPECT_EQ(win::GlobalHandle(bytes + 99), block);
    const win::HGLOBAL other = win::GlobalAlloc(win::GMEM_MOVEABLE, 10);
    ASSERT_NE(other, block);
    EXPECT_NE(win::GlobalHandle(bytes + 100), block);
    win::GlobalUnlock(block);
    // GlobalFree returns 0 on success and the handle itself on failure.
    EXPECT_EQ(win::GlobalFree(block), 0);
    EXPECT_EQ(win::GlobalFree(block), block);  // refused: already gone
    EXPECT_EQ(win::GlobalLock(block), nullptr);
    EXPECT_EQ(win::GlobalFree(other), 0);
}

TEST(MemoryTest, HookMakesTheNextAllocationsFail) {
    // The count is used up by the two failing calls, so the third succeeds and later tests find
    // normal allocation again.
    win::testing::FailNextGlobalAllocs(2);
    EXPECT_EQ(win::GlobalAlloc(win::GHND, 10), 0);
    EXPECT_EQ(win::GlobalAlloc(win::GHND, 10), 0);
    const win::HGLOBAL block = win::GlobalAlloc(win::GHND, 10);
    EXPECT_NE(block, 0);
    win::GlobalFree(block);
}

TEST(FarPointerTest, TokensNameAddresses) {
    int value = 5;
    // A token is a 32-bit number and cannot hold a 64-bit host address, so it is looked up
    // instead. Zero is kept for null, and a released token finds nothing.
    const win::DWORD token = win::MakeFarPointer(&value);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(win::FarPointerTarget(token), &value);
    win::ReleaseFarPointer(token);
    EXPECT_EQ(win::FarPointerTarget(token), nullptr);
    EXPECT_EQ(win::MakeFarPointer(nullptr), 0u);
}

TEST_F(KernelTest, ModulesFromTheRunningList) {
    Install("[running]\nModules = VURO.EXE, vshare.386\n");
    // SETUP has handle 1 without being in the running list; the same handle gives the program's
    // own path below.
    EXPECT_EQ(win::GetModuleHandle("SETUP"), 1);
    // The lookup ignores case and any folder, and VURO finds VURO.EXE without its extension.
    EXPECT_NE(win::GetModuleHandle("vuro.exe"), 0);
    EXPECT_NE(win::GetModuleHandle("VURO"), 0);
    EXPECT_NE(win::GetModuleHandle("C:\\HALVANA\\VURO.EXE"), 0);
    EXPECT_NE(win::GetModuleHandle("VSHARE.386"), 0);
    EXPECT_NE(win::GetModuleHandle("VURO"), win::GetModuleHandle("VSHARE.386"));
    EXPECT_EQ(win::GetModuleHandle("OTHER"), 0);
    char path[512];
    const int length = win::GetModuleFileName(1, path, sizeof path);
    ASSERT_GT(length, 0);
    EXPECT_EQ(path[0], '/');
    // A size of 4 holds three characters and the terminator; the path is cut and the shorter
    // length returned.
    EXPECT_EQ(win::GetModuleFileName(1, path, 4), 3);
    EXPECT_EQ(std::strlen(path), 3u);
}

// The program's own file is the one host path it may open without being handed it: the
// package behind its image is read from there.
TEST_F(KernelTest, TheModuleFileOpensForReadingByItsHostPath) {
    Install("");
    char path[512];
    ASSERT_GT(win::GetModuleFileName(1, path, sizeof path), 0);
    const win::HFILE file = win::_lopen(path, win::OF_READ);
    ASSERT_NE(file, win::HFILE_ERROR);
    char magic[4] = {};
    EXPECT_EQ(win::_lread(file, magic, 4), 4u);
    win::_lclose(file);
    // The literal is split because a hex escape takes every hex digit that follows and would
    // swallow the E.
    EXPECT_EQ(std::string(magic, 4),
              "\x7F"
              "ELF");
    EXPECT_EQ(win::_lopen(path, win::OF_READWRITE), win::HFILE_ERROR);
}

win::WORD TestProc(win::BYTE*) {
    return 7;
}

TEST(LibraryTest, BuiltinsAreBoundByBaseName) {
    // Registered in lower case without a folder, then loaded in upper case with one, so only the
    // base name can make the match.
    win::RegisterBuiltinLibrary("testlib.dll", "entry", reinterpret_cast<win::FARPROC>(&TestProc));
    const win::HINSTANCE library = win::LoadLibrary("C:\\ANY\\WHERE\\TESTLIB.DLL");
    // Results below 32 are error codes, not handles.
    ASSERT_GE(library, 32);
    const win::FARPROC proc = win::GetProcAddress(library, "entry");
    ASSERT_NE(proc, nullptr);
    // FARPROC is a generic pointer, so it must be cast back to the function's real type before the
    // call.
    EXPECT_EQ(reinterpret_cast<win::WORD (*)(win::BYTE*)>(proc)(nullptr), 7);
    EXPECT_EQ(win::GetProcAddress(library, "other"), nullptr);
    win::FreeLibrary(library);
    EXPECT_LT(win::LoadLibrary("C:\\NOTHERE.DLL"), 32);
}

TEST_F(KernelTest, FoldersAndDriveTypes) {
    char buffer[64];
    // On success the length leaves out the terminator: 10 for "C:\WINDOWS". A buffer that is too
    // small gives 11, which counts it.
    EXPECT_EQ(win::GetWindowsDirectory(buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS");
    EXPECT_EQ(win::GetSystemDirectory(buffer, sizeof buffer), 17u);
    EXPECT_STREQ(buffer, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(win::GetWindowsDirectory(buffer, 5), 11u);  // too small: the size needed
    // Drives count from 0 for A. B and Z are not in the fixture's machine and give 0.
    EXPECT_EQ(win::GetDriveType(0), win::DRIVE_REMOVABLE);
    EXPECT_EQ(win::GetDriveType(1), 0);
    EXPECT_EQ(win::GetDriveType(2), win::DRIVE_FIXED);
    EXPECT_EQ(win::GetDriveType(4), win::DRIVE_REMOTE);
    EXPECT_EQ(win::GetDriveType(25), 0);
}

TEST_F(KernelTest, TempFileNames) {
    char name[144];
    // With number 0 the call picks a number and creates the file. The folder takes 16 characters
    // and "~DEC" four more, so the hex digits stand at 20 to 23 and the extension at 24.
    const win::UINT number = win::GetTempFileName(0, "dec", 0, name);
    ASSERT_NE(number, 0u);
    const std::string text = name;
    ASSERT_EQ(text.size(), std::string("C:\\WINDOWS\\TEMP\\~DEC0000.TMP").size()) << text;
    EXPECT_EQ(text.substr(0, 20), "C:\\WINDOWS\\TEMP\\~DEC");
    EXPECT_EQ(text.substr(24), ".TMP");
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", number);
    EXPECT_EQ(text.substr(20, 4), hex);
    EXPECT_TRUE(fs::exists(C() / "WINDOWS" / "TEMP" / text.substr(16)));
    char second[144];
    // The first file exists by now, so the same prefix must lead to another name.
    win::GetTempFileName(0, "dec", 0, second);
    EXPECT_STRNE(name, second);
    // A nonzero number is used as given, padded to four hex digits: 0x1c becomes 001C.
    EXPECT_EQ(win::GetTempFileName(0, "ab", 0x1c, second), 0x1cu);
    EXPECT_STREQ(second, "C:\\WINDOWS\\TEMP\\~AB001C.TMP");
}

TEST_F(KernelTest, WinExecWithoutCommandReturnsTheResult) {
    // Without a command the configured result is returned, 33 by default. WinExec results above 31
    // mean success.
    EXPECT_EQ(win::WinExec("C:\\X.EXE", win::SW_SHOWNORMAL), 33u);
    Install("[exec]\nResult = 2\n");
    EXPECT_EQ(win::WinExec("C:\\X.EXE", win::SW_SHOWNORMAL), 2u);
}

// The command line reaches the program whole, as one argument, and no shell sees it.
TEST_F(KernelTest, WinExecPassesTheCommandLineAsOneArgument) {
    const fs::path script = Root() / "re cord.sh";
    const fs::path out = Root() / "args.txt";
    // The script writes to a ".part" file and renames it, so the waiting loop below cannot see a
    // half-written result.
    WriteHost(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                          out.string() + ".part\"\nmv \"" + out.string() + ".part\" \"" +
                          out.string() + "\"\n");
    fs::permissions(script, fs::perms::owner_all);
    // The script's name holds a blank and needs the quotes. The %s is replaced inside its word, so
    // blanks in the command line do not split it.
    Install("[exec]\nCommand = \"" + script.string() + "\" first --line=%s last\n");
    const char* line = "C:\\HALVANA\\VURO.EXE -P C:\\HALVANA; touch injected $(id) `id`";
    EXPECT_EQ(win::WinExec(line, win::SW_SHOWNORMAL), 33u);
    // WinExec returns without waiting for the script, so the output is polled for up to 500 times
    // 10 ms, about five seconds.
    for (int i = 0; i < 500 && !fs::exists(out); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadHost(out), std::string("[first]\n[--line=") + line + "]\n[last]\n");
    EXPECT_FALSE(fs::exists(Root() / "injected"));
}

TEST_F(KernelTest, WinExecOfAMissingProgramGivesTwo) {
    Install("[exec]\nCommand = " + (Root() / "no-such-program").string() + " %s\n");
    // The configured result is still 33 here, so the 2, file not found, comes from the failed
    // start.
    EXPECT_EQ(win::WinExec("C:\\X.EXE", win::SW_SHOWNORMAL), 2u);
}

}  // namespace
}  // namespace platform_test
