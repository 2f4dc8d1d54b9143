// Writing a machine out as the machine file that reads back as the same machine.
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/machine.h"

namespace win {
namespace {

// A value reads back as written unless the reader would trim it, cut a comment from it or
// end the line inside it.
const std::string& Checked(const std::string& what, const std::string& value) {
    // An empty value passes: the empty() tests come first, so front() and back() are not called on
    // it.
    const bool trimmed = !value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                                            value.back() == ' ' || value.back() == '\t');
    // A semicolon starts a comment at the front of a value or after a space or tab. "a;b" passes
    // and "a ;b" throws. The loop starts at 1 because it looks back one character.
    bool comment = !value.empty() && value.front() == ';';
    for (std::size_t i = 1; i < value.size(); ++i) {
        comment = comment || (value[i] == ';' && (value[i - 1] == ' ' || value[i - 1] == '\t'));
    }
    if (trimmed || comment || value.find_first_of("\r\n") != std::string::npos) {
        throw std::runtime_error(what + " cannot be written in a machine file: \"" + value + "\"");
    }
    return value;
}

// Joins the items with ", ", and an empty list gives an empty value. An empty item, or one holding
// a comma, would not come back as the same single item, so it throws.
std::string List(const std::string& what, const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        if (item.empty() || item.find(',') != std::string::npos) {
            throw std::runtime_error(what + " cannot be written in a machine file: \"" + item +
                                     "\"");
        }
        // Each item is checked on its own before joining: one that starts with ';' would follow
        // the blank of ", " and cut off the rest of the line. Since no item is empty, an empty
        // text means this is the first one.
        text += (text.empty() ? "" : ", ") + Checked(what, item);
    }
    return text;
}

std::string Words(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (word.find('"') != std::string::npos) {
            throw std::runtime_error("[exec] Command word cannot be written in a machine file: \"" +
                                     word + "\"");
        }
        // An empty word needs quotes to remain a word, and one with a space or tab needs them to
        // stay whole: {"a b", "", "c"} becomes "a b" "" c. A word cannot hold a quote itself, as
        // there is no escape for it here.
        const bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
        text += (text.empty() ? "" : " ") + (quote ? "\"" + word + "\"" : word);
    }
    // The whole line is checked, not each word, because joining can create a comment: {"a", ";b"}
    // gives a ;b and throws. Quotes do not exempt a blank followed by a semicolon inside a word.
    return Checked("[exec] Command", text);
}

const char* KindName(DriveKind kind) {
    switch (kind) {
        case DriveKind::Removable:
            return "removable";
        case DriveKind::Remote:
            return "remote";
        // Fixed leaves the switch for the final return, which also serves a value outside the
        // enumerators.
        case DriveKind::Fixed:
            break;
    }
    return "fixed";
}

}  // namespace

// The text is built in memory and returned only when complete, so a value that cannot be written
// throws before the caller has any of it.
std::string MachineFileText(const MachineSpec& machine) {
    std::ostringstream out;
    out << "; The machine " << machine.file.string() << " describes, as a machine file.\n";
    for (const std::string& notice : machine.notices) {
        out << "; " << notice << "\n";
    }
    out << "\n[drives]\n";
    for (const auto& [letter, drive] : machine.drives) {
        out << letter << " = " << KindName(drive.kind);
        // A drive without a host folder is written with its kind alone, as in "D = network"-style
        // entries that carry no comma.
        if (!drive.hostFolder.empty()) {
            // An absolute path keeps the drive on the same folder when the file is read from
            // another working directory.
            const std::string folder = std::filesystem::absolute(drive.hostFolder).string();
            out << ", " << Checked(std::string("drive ") + letter + " folder", folder);
        }
        out << "\n";
    }
    out << "\n[windows]\n"
        << "WindowsDir = " << Checked("WindowsDir", machine.windowsDir) << "\n"
        << "SystemDir = " << Checked("SystemDir", machine.systemDir) << "\n"
        << "TempDir = " << Checked("TempDir", machine.tempDir) << "\n";
    out << "\n[display]\n"
        << "BitsPerPixel = " << machine.display.bitsPerPixel << "\n"
        << "Planes = " << machine.display.planes << "\n"
        << "Colors = " << machine.display.colors << "\n"
        << "Width = " << machine.display.width << "\n"
        << "Height = " << machine.display.height << "\n";
    out << "\n[running]\n"
        << "Modules = " << List("[running] Modules", machine.modules) << "\n"
        << "Windows = " << List("[running] Windows", machine.windowClasses) << "\n";
    for (const auto& [letter, disk] : machine.disks) {
        out << "\n[disk " << letter << "]\n";
        // Unset values are left out, not written as 0. For FreeBytes the difference matters:
        // ResetSpace tracks the space of a drive only when the value is present, so a 0 would mean
        // a full disk.
        if (disk.bytesPerSector) {
            out << "BytesPerSector = " << *disk.bytesPerSector << "\n";
        }
        if (disk.sectorsPerCluster) {
            out << "SectorsPerCluster = " << *disk.sectorsPerCluster << "\n";
        }
        if (disk.freeBytes) {
            out << "FreeBytes = " << *disk.freeBytes << "\n";
        }
    }
    out << "\n[progman]\n"
        << "Running = " << (machine.progman.running ? 1 : 0) << "\n"
        << "Minimized = " << (machine.progman.minimized ? 1 : 0) << "\n"
        << "Refuse = " << List("[progman] Refuse", machine.progman.refuse) << "\n"
        << "SecondServer = " << (machine.progman.secondServer ? 1 : 0) << "\n";
    out << "\n[exec]\n"
        << "Result = " << machine.exec.result << "\n"
        << "Command = " << Words(machine.exec.command) << "\n";
    return out.str();
}

}  // namespace win
