/*
 * Builds database files byte by byte, reads them back by the same layout, and sets up an emulated
 * machine whose front end notes what the code under test shows. Image appends headers and data to
 * a byte vector, a test puts those bytes on the machine's drive, and after the run ParseCurrent
 * turns the resulting file into records that LiveRecord searches. RecordingFrontend tracks the
 * open modeless dialogs so that a gauge value can be matched to its dialog's template. SetUp has
 * to run before the fixture's other methods, because they work through machine_ and the global
 * DestDir it fills in.
 */
#include "dbtest.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "core/runstate.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "res/register.h"
#include "support/run.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"

namespace dbtest {

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Assembles the value low byte first, whatever the host's byte order. at() throws if fewer than
// four bytes remain, so a short file fails the test instead of reading past the end.
std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes.at(at)) |
           (static_cast<std::uint32_t>(bytes.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(at + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(at + 3)) << 24);
}

namespace {

void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

}  // namespace

Image Image::Current(std::uint32_t id) {
    Image image;
    const char signature[] = "NUVDB-25";
    image.bytes_.assign(signature, signature + 9);  // with its terminating zero
    Put32(image.bytes_, id);
    // Nine signature bytes and four of id make 13; zeros fill up to 25, where the first record
    // starts.
    image.bytes_.resize(25, 0);
    return image;
}

Image Image::Old(std::uint32_t id) {
    Image image;
    image.old_ = true;
    image.bytes_ = {'D', 'C'};
    Put32(image.bytes_, id);
    // Two letters and the id take 6 bytes; zeros bring the old file header to 10.
    image.bytes_.resize(10, 0);
    return image;
}

// Appends a header and then the data: the header is 26 bytes in the current layout (4+4+4+1+1+8+4)
// and 22 in the old one (2+4+2+1+1+8+4).
Image& Image::Add(const Rec& r) {
    const std::size_t at = bytes_.size();
    offsets_.push_back(at);
    // A given length goes into the header while the data keeps its real size, so a length of 5000
    // over 3 bytes of data makes a record cut short.
    const std::uint32_t length = r.length.value_or(static_cast<std::uint32_t>(r.data.size()));
    const std::uint32_t own =
        r.storedOffset == 0xFFFFFFFF ? static_cast<std::uint32_t>(at) : r.storedOffset;
    if (old_) {
        bytes_.push_back('R');
        bytes_.push_back('E');
        Put32(bytes_, r.gid);
        // The old layout stores 16 bits of length, so a size above 65535 would lose its high part
        // here.
        bytes_.push_back(static_cast<unsigned char>(length));
        bytes_.push_back(static_cast<unsigned char>(length >> 8));
    } else {
        bytes_.insert(bytes_.end(), {'R', '2', 'D', '2'});
        Put32(bytes_, r.gid);
        Put32(bytes_, length);
    }
    bytes_.push_back(static_cast<unsigned char>(r.type));
    bytes_.push_back(r.flags);
    for (int i = 0; i < 8; ++i) {
        bytes_.push_back(r.spare);
    }
    Put32(bytes_, own);
    bytes_.insert(bytes_.end(), r.data.begin(), r.data.end());
    return *this;
}

Image& Image::Garbage(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<Parsed> ParseCurrent(const Bytes& file) {
    std::vector<Parsed> records;
    std::size_t at = 25;
    // Ends at the first place that has no record mark; the check after the loop then fails if
    // bytes are left over.
    while (at + 26 <= file.size() &&
           std::string(file.begin() + at, file.begin() + at + 4) == "R2D2") {
        Parsed r;
        r.offset = at;
        r.gid = Le32(file, at + 4);
        r.length = Le32(file, at + 8);
        r.type = static_cast<char>(file[at + 12]);
        r.flags = file[at + 13];
        EXPECT_EQ(Le32(file, at + 22), at) << "own offset of the record at " << at;
        if (at + 26 + r.length > file.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        r.data.assign(file.begin() + at + 26, file.begin() + at + 26 + r.length);
        records.push_back(r);
        at += 26 + r.length;
    }
    EXPECT_EQ(at, file.size()) << "bytes after the last record";
    return records;
}

// If several live records share a GID, the last one in the file is returned. The result is empty
// when none is live.
std::optional<Parsed> LiveRecord(const std::vector<Parsed>& records, std::uint32_t gid) {
    std::optional<Parsed> found;
    for (const Parsed& r : records) {
        if (r.gid == gid && !r.deleted()) {
            found = r;
        }
    }
    return found;
}

void RecordingFrontend::DialogOpened(win::HWND dialog, int templateId, bool modal) {
    dialogs.push_back({templateId, true});
    // Modal dialogs are not tracked, so a value from a control in one is recorded under dialog 0.
    if (!modal) {
        open_.push_back({dialog, templateId});
    }
}

void RecordingFrontend::DialogClosed(win::HWND dialog, int templateId) {
    dialogs.push_back({templateId, false});
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [&](const auto& o) { return o.first == dialog; }),
                open_.end());
}

int RecordingFrontend::MessageBox(win::HWND, const std::string& text, const std::string&,
                                  win::UINT type) {
    int answer = win::IDOK;
    // The low four bits select the button set. Boxes with other buttons get OK and leave the
    // answer queue alone.
    if ((type & 0x0F) == win::MB_RETRYCANCEL) {
        answer = win::IDCANCEL;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
    }
    boxes.push_back({text, answer});
    return answer;
}

void RecordingFrontend::ControlValue(win::HWND control, const char* kind, win::DWORD value) {
    win::HWND parent = win::GetParent(control);
    int dialog = 0;
    for (const auto& o : open_) {
        if (o.first == parent) {
            dialog = o.second;
        }
    }
    values.push_back({dialog, kind, value});
}

void DbTest::SetUp() {
    machine_ = std::make_unique<support::TempMachine>();
    machine_->MakeDir("C:\\LOGS");
    machine_->Install();
    // Resources are registered once per process, while the rest of the setup is repeated for each
    // test.
    static bool registered = false;
    if (!registered) {
        RegisterSetupResources();
        registered = true;
    }
    auto frontend = std::make_unique<RecordingFrontend>();
    // The plain pointer is taken before the move hands ownership to the platform layer.
    frontend_ = frontend.get();
    win::InstallFrontend(std::move(frontend));
    ResetRunState();
    ResetLog();
    ResetDialogs();
    std::strcpy(DestDir, "C:\\LOGS");
}

void DbTest::TearDown() {
    ResetLog();
}

void DbTest::Reinstall() {
    machine_->Install();
}

void DbTest::Put(const std::string& dosPath, const Bytes& bytes) const {
    machine_->WriteFile(dosPath, bytes);
}

Bytes DbTest::Read(const std::string& dosPath) const {
    return support::ReadHostFile(machine_->Host(dosPath));
}

std::vector<std::string> DbTest::LogLines() {
    // Flushing first brings the lines logged so far into the file that is read next. The folder is
    // whatever DestDir holds now, so a fixture that changes DestDir also moves the log.
    LogFlush();
    std::string folder = DestDir;
    std::string file = folder + "\\update.log";
    if (!machine_->Exists(file)) {
        return {};
    }
    return support::LogLines(machine_->ReadFile(file));
}

int DbTest::CountLines(const std::string& line) {
    auto lines = LogLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

}  // namespace dbtest
