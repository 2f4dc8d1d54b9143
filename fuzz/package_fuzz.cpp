// The package reader on any install file: the setup-info block, the file table, and the merge
// tables' members opened as database views and walked. A package that reads must be one the
// setup can use: every merge-list name has its member, and no member name leaves the
// destination.
#include <cstring>
#include <string>

#include "clientdb/db.h"
#include "core/memory.h"
#include "harness.h"
#include "setup/package.h"

namespace {

constexpr const char* kPackage = "C:\\PACKAGE.BIN";

bool LeavesFolder(const std::string& name) {
    if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) {
        return true;
    }
    std::string part;
    for (char c : name + "\\") {
        if (c == '\\' || c == '/') {
            if (part == "..") {
                return true;
            }
            part.clear();
        } else {
            part += c;
        }
    }
    return false;
}

DbHandle walked = nullptr;

int ReadEach(DbHandle handle, GID gid, win::DWORD) {
    if (DbRecordReadable(handle, gid)) {
        win::DWORD size = 0;
        void* data = DbRead(handle, gid, nullptr, &size);
        fuzz::Check(data != nullptr, "a readable record of a merge member cannot be read");
        MemFree(data);
    }
    return 1;
}

void WalkTable(const FileTableData* table, const TextList& list) {
    if (table == nullptr) {
        return;
    }
    for (win::WORD i = 0; i < list.count; ++i) {
        const PackageEntry* entry = table->entries[i];
        fuzz::Check(entry != nullptr, std::string("the package read, but merge-list name \"") +
                                          fuzz::Shown(list.firsts[i]) + "\" has no member");
        if (DbOpenView(entry->name, &walked, entry->dataOffset, entry->installedSize,
                       PackageFile) == 0) {
            DbForEach(walked, ReadEach);
            DbReleaseView(walked);
        }
        walked = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Machine();
    fuzz::ResetSetup();
    if (!fuzz::PutFile(kPackage, data, size)) {
        return 0;
    }
    std::strcpy(PackagePath, kPackage);
    if (OpenPackage() && ReadSetupInfo()) {
        for (win::WORD i = 0; i < FileTable->count; ++i) {
            const std::string name = FileTable->entries[i]->name;
            fuzz::Check(!LeavesFolder(name), "the package read with the member name \"" +
                                                 fuzz::Shown(name) +
                                                 "\", which leaves the destination");
        }
        WalkTable(MergeTableA, SetupInfo.MergeMembersA);
        WalkTable(MergeTableB, SetupInfo.MergeMembersB);
    }
    fuzz::ResetSetup();
    return 0;
}
