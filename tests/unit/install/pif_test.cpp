// The built-in PIF image and DOSGAME.PIF written from it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runstate.h"
#include "fixture.h"
#include "install/pif.h"
#include "support/tempdir.h"

namespace {

using installtest::InstallTest;

// Checks the built-in PIF image field by field at fixed offsets, then the DOSGAME.PIF that
// WriteGamePif makes from it. The template tests read PifTemplate directly and need no machine.
// The GamePifTest cases call Start(), overwrite the shared DestDir when they want another
// destination, and compare the file found on the host with the image. Word() takes the low byte
// first, and Text() takes a length, so fields holding zero bytes compare whole.
unsigned Word(const win::BYTE* p, int at) {
    return p[at] | (p[at + 1] << 8);
}

std::string Text(const win::BYTE* p, int at, int length) {
    return std::string(reinterpret_cast<const char*>(p) + at, static_cast<std::size_t>(length));
}

TEST(PifTemplate, ChecksumByteIsTheSumOfTheBasicSection) {
    unsigned sum = 0;
    // Byte 0 and the checksum byte at 1 stay out of the sum; 0x170 is the last byte before the
    // first section header.
    for (int i = 2; i <= 0x170; ++i)
        sum += PifTemplate[i];
    EXPECT_EQ(sum % 256, 0x13u);
    EXPECT_EQ(PifTemplate[1], 0x13);
}

TEST(PifTemplate, BasicSectionFields) {
    const win::BYTE* p = PifTemplate;
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(Text(p, 0x002, 30), "DOS Game" + std::string(22, ' '));
    EXPECT_EQ(Word(p, 0x020), 128u);
    EXPECT_EQ(Word(p, 0x022), 128u);
    // 5 characters, a zero and 57 spaces fill the 63 bytes from 0x24 to 0x62, the field that
    // WriteGamePif fills with the real path.
    EXPECT_EQ(Text(p, 0x024, 63), std::string("D.EXE") + '\0' + std::string(57, ' '));
    EXPECT_EQ(p[0x063], 0x10);
    EXPECT_EQ(p[0x064], 0x00);
    EXPECT_EQ(Text(p, 0x065, 64), '\0' + std::string(63, ' '));
    EXPECT_EQ(Text(p, 0x0A5, 64), std::string(6, '\0') + std::string(58, ' '));
    const std::vector<win::BYTE> screen = {0x7F, 0x01, 0x00, 0xFF, 25, 80, 0, 0};
    EXPECT_EQ(std::vector<win::BYTE>(p + 0x0E5, p + 0x0ED), screen);
    EXPECT_EQ(Word(p, 0x0ED), 7u);
    EXPECT_EQ(Text(p, 0x0EF, 128), std::string(128, '\0'));
    EXPECT_EQ(p[0x16F], 0xE0);
    EXPECT_EQ(p[0x170], 0x60);
}

TEST(PifTemplate, SectionHeadersAndData) {
    const win::BYTE* p = PifTemplate;
    struct Header {
        int at;
        unsigned next, dataOffset, dataLength;
    };
    // A header is 22 bytes, a 16-byte name and three words, so the parts must join up: 0x187 + 22
    // = 0x19D, plus 0x68 bytes of data gives 0x205, and 0x205 + 22 = 0x21B, plus 6 gives 0x221,
    // the 545 bytes of the file. A next of 0xFFFF ends the chain.
    const std::vector<Header> headers = {{0x171, 0x0187, 0x0000, 0x0171},
                                         {0x187, 0x0205, 0x019D, 0x0068},
                                         {0x205, 0xFFFF, 0x021B, 0x0006}};
    const std::vector<std::string> names = {
        std::string("\x4D\x49\x43\x52\x4F\x53\x4F\x46\x54\x20\x50\x49\x46\x45\x58"),
        "WINDOWS 386 3.0", "WINDOWS 286 3.0"};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Header& h = headers[i];
        EXPECT_EQ(Text(p, h.at, 16), names[i] + std::string(16 - names[i].size(), '\0'));
        EXPECT_EQ(Word(p, h.at + 16), h.next);
        EXPECT_EQ(Word(p, h.at + 18), h.dataOffset);
        EXPECT_EQ(Word(p, h.at + 20), h.dataLength);
    }
    const win::BYTE* e = p + 0x19D;
    const std::vector<unsigned> words = {0xFFFF, 0xFFFF, 1000,   50,     1024,  0,
                                         1024,   0,      0x200C, 0x0002, 0x00C9};
    // Eleven words reach 0x16, 18 zeros reach 0x28 and the 64-byte field ends at 0x68, the data
    // length in the header.
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(Word(e, static_cast<int>(2 * i)), words[i]) << i;
    EXPECT_EQ(Text(e, 0x16, 18), std::string(18, '\0'));
    EXPECT_EQ(Text(e, 0x28, 64), std::string(2, '\0') + std::string(62, ' '));
    EXPECT_EQ(Text(p, 0x21B, 6), std::string(6, '\0'));
}

class GamePifTest : public InstallTest {
  protected:
    std::vector<unsigned char> Pif() {
        return support::ReadHostFile(machine_.Host("C:\\WINDOWS\\DOSGAME.PIF"));
    }
};

TEST_F(GamePifTest, ProgramPathIsFilledInAndEverythingElseKept) {
    // Longer than the image, so a write that did not truncate the old file would fail the size
    // check.
    machine_.WriteFile("C:\\WINDOWS\\DOSGAME.PIF", std::string(1000, 'z'));
    Start();
    ASSERT_TRUE(WriteGamePif());
    std::vector<unsigned char> pif = Pif();
    ASSERT_EQ(pif.size(), 545u);
    const std::string path = "C:\\HALVANA\\DOSGAME.EXE";
    std::vector<unsigned char> expected(PifTemplate, PifTemplate + kPifSize);
    // The path is 22 characters, so 23 bytes with its zero; the other 40 bytes of the field keep
    // the template's spaces.
    std::memcpy(expected.data() + 0x24, path.c_str(), path.size() + 1);
    EXPECT_EQ(pif, expected);
    EXPECT_EQ(pif[1], 0x13);
    EXPECT_EQ(
        std::string(pif.begin() + 0x24 + static_cast<long>(path.size()) + 1, pif.begin() + 0x63),
        std::string(63 - path.size() - 1, ' '));
    EXPECT_TRUE(Logged("Created C:\\WINDOWS\\DOSGAME.PIF"));
}

TEST_F(GamePifTest, ADriveRootDestinationGivesOneSeparator) {
    Start();
    // Set after Start(), which sets up the run state. This destination already ends in a
    // backslash, so none may be added.
    std::strcpy(DestDir, "C:\\");
    ASSERT_TRUE(WriteGamePif());
    std::vector<unsigned char> pif = Pif();
    ASSERT_EQ(pif.size(), 545u);
    const std::string path = "C:\\DOSGAME.EXE";
    EXPECT_EQ(std::string(pif.begin() + 0x24, pif.begin() + 0x24 + 15), path + '\0');
    EXPECT_EQ(pif[0x24 + 15], ' ');
}

TEST_F(GamePifTest, PathThatFillsTheFieldExactlyIsWritten) {
    Start();
    // 50 characters of destination: with "\DOSGAME.EXE" and the zero, 63 bytes.
    std::strcpy(DestDir, ("C:\\" + std::string(47, 'D')).c_str());
    ASSERT_TRUE(WriteGamePif());
    std::vector<unsigned char> pif = Pif();
    ASSERT_EQ(pif.size(), 545u);
    // The zero lands on the last byte of the field, 0x24 + 62, and the byte after it must keep its
    // template value.
    EXPECT_EQ(pif[0x62], 0);
    EXPECT_EQ(pif[0x63], 0x10);
}

TEST_F(GamePifTest, PathTooLongForTheFieldWritesNoPif) {
    Start();
    // One character more than fits: 51 + 12 + the zero is 64 bytes.
    std::strcpy(DestDir, ("C:\\" + std::string(48, 'D')).c_str());
    EXPECT_FALSE(WriteGamePif());
    EXPECT_FALSE(machine_.Exists("C:\\WINDOWS\\DOSGAME.PIF"));
    // Logged() flushes the log into DestDir, so a usable folder has to be back first.
    std::strcpy(DestDir, "C:\\HALVANA");
    EXPECT_TRUE(
        Logged("Game path too long for PIF: C:\\" + std::string(48, 'D') + "\\DOSGAME.EXE"));
}

TEST_F(GamePifTest, ReadOnlyPifIsReportedAndKept) {
    machine_.WriteFile("C:\\WINDOWS\\DOSGAME.PIF", "old");
    std::filesystem::permissions(machine_.Host("C:\\WINDOWS\\DOSGAME.PIF"),
                                 std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Start();
    EXPECT_FALSE(WriteGamePif());
    EXPECT_TRUE(Logged("Couldn't create game PIF"));
    EXPECT_EQ(machine_.ReadFile("C:\\WINDOWS\\DOSGAME.PIF"), "old");
}

}  // namespace
