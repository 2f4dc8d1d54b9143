// The test watcher of the file layer's changes: each change is reported before it is made.
#include <utility>

#include "platform/machine/host.h"
#include "platform/testing.h"

namespace win {
namespace {

// Holds the one watcher that tests may install and passes it a description of each change the file
// layer announces. The file code calls AboutToChange before it acts, so the watcher still sees the
// old state on disk. With no watcher set, an announcement does nothing.
std::function<void(const testing::FileChange&)> g_watcher;

}  // namespace

const char* testing::FileChangeKindName(FileChange::Kind kind) {
    switch (kind) {
        case FileChange::Kind::Create:
            return "create";
        case FileChange::Kind::Write:
            return "write";
        case FileChange::Kind::Truncate:
            return "truncate";
        case FileChange::Kind::Replace:
            return "replace";
        case FileChange::Kind::Remove:
            return "remove";
        case FileChange::Kind::Rename:
            return "rename";
        case FileChange::Kind::MakeDir:
            return "mkdir";
        case FileChange::Kind::RemoveDir:
            return "rmdir";
        case FileChange::Kind::Attributes:
            return "attributes";
        case FileChange::Kind::Stamp:
            return "stamp";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// Replaces the earlier watcher; an empty function turns watching off.
void testing::WatchFileChanges(std::function<void(const FileChange&)> watcher) {
    g_watcher = std::move(watcher);
}

namespace host {

bool ChangesWatched() {
    return static_cast<bool>(g_watcher);
}

void AboutToChange(Change kind, const std::string& hostPath, char drive, long long offset,
                   long long count, long long sizeBefore, const std::string& to) {
    if (!g_watcher) {
        return;
    }
    testing::FileChange change;
    change.kind = kind;
    change.host = hostPath;
    change.to = to;
    change.drive = drive;
    change.offset = offset;
    change.count = count;
    change.sizeBefore = sizeBefore;
    // Free space is filled in only for a drive with a simulated limit; otherwise the field keeps
    // its initial value.
    if (HasSimulatedSpace(drive)) {
        change.freeBefore = SimulatedFree(drive);
    }
    g_watcher(change);
}

}  // namespace host
}  // namespace win
