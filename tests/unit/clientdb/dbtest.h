// Fixtures for the database tests: database images written byte by byte (independent of the
// access layer), a front end that records the message boxes and gauge values, and a machine
// in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/frontend.h"
#include "support/machine.h"

namespace dbtest {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text);
std::uint32_t Le32(const Bytes& bytes, std::size_t at);

struct Rec {
    std::uint32_t gid = 0;
    Bytes data{};
    char type = 'b';
    unsigned char flags = 0x20;
    std::optional<std::uint32_t> length{};    // a length field that differs from the data's size
    std::uint32_t storedOffset = 0xFFFFFFFF;  // 0xFFFFFFFF: the header's true offset
    unsigned char spare = 0;                  // fills the bytes the setup does not interpret
};

// Builds a database file in either layout. Offsets of the records written are kept.
class Image {
  public:
    static Image Current(std::uint32_t id = 0x01000401);
    static Image Old(std::uint32_t id = 0x01000401);

    Image& Add(const Rec& record);
    Image& Garbage(const Bytes& bytes);
    std::size_t Size() const { return bytes_.size(); }
    const Bytes& bytes() const { return bytes_; }
    std::size_t OffsetOf(std::size_t index) const { return offsets_.at(index); }
    bool old() const { return old_; }

  private:
    Bytes bytes_;
    bool old_ = false;
    std::vector<std::size_t> offsets_;
};

// A current-format file read back record by record (no resync: the files the setup writes
// have none).
struct Parsed {
    std::size_t offset = 0;
    std::uint32_t gid = 0;
    std::uint32_t length = 0;
    char type = 0;
    unsigned char flags = 0;
    std::string data;
    bool deleted() const { return (flags & 0x04) != 0; }
};
std::vector<Parsed> ParseCurrent(const Bytes& file);
// The live records only, by GID.
std::optional<Parsed> LiveRecord(const std::vector<Parsed>& records, std::uint32_t gid);

// Plays the user: answers retry boxes from a queue (then Cancel), records every box and every
// gauge value.
class RecordingFrontend : public win::Frontend {
  public:
    struct Box {
        std::string text;
        int answer;
    };
    struct Value {
        int dialog;
        std::string kind;
        win::DWORD value;
    };

    std::deque<int> answers;  // IDRETRY, IDCANCEL, ...
    std::vector<Box> boxes;
    std::vector<Value> values;
    std::vector<std::pair<int, bool>> dialogs;  // template id, opened (false: closed)

    void DialogOpened(win::HWND dialog, int templateId, bool modal) override;
    void DialogClosed(win::HWND dialog, int templateId) override;
    bool ModalIdle(win::HWND, int) override { return false; }
    void WorkIdle() override {}
    int MessageBox(win::HWND owner, const std::string& text, const std::string& caption,
                   win::UINT type) override;
    void ControlChanged(win::HWND) override {}
    void ControlValue(win::HWND control, const char* kind, win::DWORD value) override;

  private:
    std::vector<std::pair<win::HWND, int>> open_;
};

// A machine with drive C: installed in this process, the run state and log reset, and the
// recording front end in force.
class DbTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a host file at the DOS path's place.
    void Put(const std::string& dosPath, const Bytes& bytes) const;
    void Put(const std::string& dosPath, const Image& image) const { Put(dosPath, image.bytes()); }
    Bytes Read(const std::string& dosPath) const;
    bool Exists(const std::string& dosPath) const { return machine_->Exists(dosPath); }
    // The lines logged so far (the log is flushed into a folder of its own and read back).
    std::vector<std::string> LogLines();
    int CountLines(const std::string& line);
    // Reinstalls the machine after a test changed its settings.
    void Reinstall();

    std::unique_ptr<support::TempMachine> machine_;
    RecordingFrontend* frontend_ = nullptr;
    std::vector<std::string> log_;
};

}  // namespace dbtest
