// A DOSBox configuration as the machine: the mount lines of its [autoexec] section.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/machine/host.h"
#include "platform/machine/sources.h"

namespace win::host {
namespace {

namespace fs = std::filesystem;

// Bytes above 127 may be negative as char, and std::tolower is undefined for those, so each passes
// through unsigned char first.
std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Serves one reading of one file. Read walks the lines and hands those of [autoexec] to Command,
// which passes on only mount lines; Mount then edits machine_.drives in file order. number_ and
// text_ hold the current line throughout, so that Refuse can quote it from any depth.
class Reader {
  public:
    // Made absolute because Folder resolves relative mounts against the parent of this path.
    Reader(const fs::path& file) : file_(fs::absolute(file).lexically_normal()) {}

    MachineSpec Read(const std::string& content) {
        machine_.file = file_;
        std::istringstream in(content);
        std::string line;
        bool inAutoexec = false;
        while (std::getline(in, line)) {
            // Counted before blank lines, comments and other sections are skipped, so that a
            // refusal gives the line number an editor shows.
            ++number_;
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            text_ = TrimBlanks(line);
            if (text_.empty() || text_[0] == '#') {
                continue;
            }
            if (text_[0] == '[') {
                // Every header sets this anew: another section ends the commands, and a second
                // [autoexec] resumes them.
                inAutoexec = Lower(text_) == "[autoexec]";
                continue;
            }
            if (inAutoexec) {
                Command();
            }
        }
        // Checked only after the last line, since a later mount -u can take C away again.
        if (machine_.drives.count('C') == 0) {
            throw std::runtime_error("DOSBox configuration " + file_.string() +
                                     ": [autoexec] mounts no drive C");
        }
        return machine_;
    }

  private:
    // Never returns, so callers go on as if their check had passed.
    [[noreturn]] void Refuse(const std::string& why) const {
        throw std::runtime_error("DOSBox configuration " + file_.string() + " line " +
                                 std::to_string(number_) + ": " + why + ": \"" + text_ + "\"");
    }

    void Command() {
        std::string line = text_;
        // Read passes no empty text, so the first character exists. "@mount c dos" is taken as
        // "mount c dos".
        if (line[0] == '@') {
            line = TrimBlanks(line.substr(1));
        }
        bool unterminated = false;
        const std::vector<std::string> words = SplitWords(line, &unterminated);
        if (words.empty()) {
            return;
        }
        const std::string command = Lower(words[0]);
        if (command == "imgmount") {
            Refuse("imgmount cannot be used, only folders mounted with mount");
        }
        if (command != "mount" || words.size() == 1) {
            return;  // other commands, and mount alone listing the drives, mount nothing
        }
        // Tested this late so that a stray quote in a command that is ignored anyway does not
        // refuse the configuration.
        if (unterminated) {
            Refuse("a quote is not closed");
        }
        Mount(words);
    }

    char Letter(const std::string& word) const {
        // "c" and "c:" both give 'C'; "c:\" has three characters and is refused.
        const std::string bare = word.size() == 2 && word[1] == ':' ? word.substr(0, 1) : word;
        if (bare.size() != 1 || !std::isalpha(static_cast<unsigned char>(bare[0]))) {
            Refuse("\"" + word + "\" is not a drive letter");
        }
        return static_cast<char>(std::toupper(static_cast<unsigned char>(bare[0])));
    }

    // With HOME=/home/u, "~/dos/" becomes /home/u/dos. A relative folder starts from the
    // configuration's own folder, not from the working directory.
    fs::path Folder(const std::string& word) const {
        std::string path = word;
        if (path == "~" || path.rfind("~/", 0) == 0) {
            const char* home = std::getenv("HOME");
            if (home == nullptr || home[0] == '\0') {
                Refuse("~ names the home folder, and HOME is not set");
            }
            path = std::string(home) + path.substr(1);
        }
        fs::path folder(path);
        if (folder.is_relative()) {
            folder = file_.parent_path() / folder;
        }
        folder = folder.lexically_normal();
        std::string text = folder.string();
        // Normalizing keeps a trailing slash. The size test leaves the root "/" whole.
        while (text.size() > 1 && text.back() == '/') {
            text.pop_back();
        }
        std::error_code error;
        // With the error code a failed look gives false instead of throwing, so it too ends in a
        // refusal naming the line.
        if (!fs::is_directory(text, error)) {
            Refuse("the folder " + text + " does not exist");
        }
        return text;
    }

    void Mount(const std::vector<std::string>& words) {
        static const std::set<std::string> kWithValue = {"-label", "-freesize", "-size", "-usecd"};
        static const std::set<std::string> kFlags = {
            "-ioctl", "-ioctl_dx", "-ioctl_dio", "-ioctl_mci", "-noioctl", "-aspi", "-nocachedir"};
        std::vector<std::string> places;
        std::string type = "dir";
        bool unmount = false;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string option = Lower(words[i]);
            if (option.size() < 2 || option[0] != '-') {
                // Kept in its original case, as host folder names may depend on it.
                places.push_back(words[i]);
            } else if (option == "-u") {
                unmount = true;
            } else if (option == "-t" || kWithValue.count(option) != 0) {
                if (i + 1 == words.size()) {
                    Refuse(option + " needs a value");
                }
                if (option == "-t") {
                    type = Lower(words[i + 1]);
                }
                // Steps over the value so that it is not taken for a place: "d /cd -t cdrom"
                // leaves the two places "d" and "/cd".
                ++i;  // the label, sizes and CD number change nothing the setup sees
            } else if (kFlags.count(option) == 0) {
                Refuse("the option " + words[i] + " cannot be used");
            }
        }
        // Decided before the type is looked at. Once unmounted, a letter can be mounted anew by a
        // later line.
        if (unmount) {
            if (places.size() != 1) {
                Refuse("mount -u takes one drive letter");
            }
            machine_.drives.erase(Letter(places[0]));
            return;
        }
        if (places.size() != 2) {
            Refuse("mount takes a drive letter and a folder");
        }
        DriveSpec drive;
        if (type == "dir") {
            drive.kind = DriveKind::Fixed;
        } else if (type == "cdrom") {
            drive.kind = DriveKind::Remote;  // as CD-ROM drives report under Windows 3.1
        } else if (type == "floppy") {
            drive.kind = DriveKind::Removable;
        } else {
            Refuse("the mount type " + type + " cannot be used");
        }
        const char letter = Letter(places[0]);
        drive.hostFolder = Folder(places[1]);
        machine_.drives.emplace(letter, drive);  // a drive mounted already stays as it is
    }

    fs::path file_;
    MachineSpec machine_;
    int number_ = 0;
    std::string text_;
};

}  // namespace

// Finds the header by the same trimming and case rules as Reader::Read, but checks no commands, so
// a configuration recognized here can still be refused there.
bool IsDosboxConfiguration(const std::string& content) {
    for (std::size_t at = 0; at < content.size();) {
        // A last line without a newline gives npos, which min cuts to the end of the content; at
        // then passes the end and the loop stops.
        const std::size_t end = std::min(content.find('\n', at), content.size());
        std::string line = content.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (Lower(TrimBlanks(line)) == "[autoexec]") {
            return true;
        }
    }
    return false;
}

// Throws std::runtime_error for a refused line or a missing drive C; no partly filled machine is
// returned.
MachineSpec ReadDosboxConfiguration(const fs::path& file, const std::string& content) {
    return Reader(file).Read(content);
}

}  // namespace win::host
