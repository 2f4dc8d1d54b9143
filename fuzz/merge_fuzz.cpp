// The merge on any MAIN.IDX and MERGE.DB. The input is a 16-bit little-endian length, that many
// bytes of MAIN.IDX, and MERGE.DB. A MAIN.IDX that opened before the merge without a resync must
// open after it, holding every record it held (or the merged record of the same GID) and every
// record the merge reported written.
#include <cstring>
#include <string>

#include "clientdb/db.h"
#include "clientdb/merge.h"
#include "clientdb/scan.h"
#include "core/log.h"
#include "core/runstate.h"
#include "harness.h"
#include "install/engine.h"
#include "platform/dos.h"
#include "support/dbrecords.h"

namespace {

constexpr const char* kClient = "C:\\CLIENT";
constexpr const char* kMain = "C:\\CLIENT\\IDB\\MAIN.IDX";
constexpr const char* kMerge = "C:\\CLIENT\\IDB\\MERGE.DB";

std::string Describe(GID gid) {
    char text[32];
    std::snprintf(text, sizeof text, "GID %lu", static_cast<unsigned long>(gid));
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Machine();
    fuzz::ResetSetup();
    fuzz::RemoveTree(kClient);
    win::_mkdir(kClient);
    win::_mkdir("C:\\CLIENT\\IDB");
    const std::size_t mainSize =
        size < 2 ? 0 : std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
    const std::uint8_t* mainBytes = size < 2 ? data : data + 2;
    const std::uint8_t* mergeBytes = mainBytes + mainSize;
    const std::size_t mergeSize = size - static_cast<std::size_t>(mergeBytes - data);
    if (!fuzz::PutFile(kMain, mainBytes, mainSize) ||
        !fuzz::PutFile(kMerge, mergeBytes, mergeSize)) {
        return 0;
    }
    const auto before = support::RecordsOf(kMain);
    // Across a damaged stretch the reader takes the first signature that a second one follows;
    // records appended behind it can make a stray signature there such a point (see the database
    // harness): of a file that needed a resync nothing is sure.
    DbScanReport scan;
    const bool resynced = before && DbScanFile(kMain, &scan) && !scan.resyncs.empty();
    const auto shipped = support::RecordsOf(kMerge);
    std::strcpy(DestDir, kClient);
    std::strcpy(MergeDir, kClient);

    const bool merged = MergeDatabase() != 0;
    LogFlush();
    std::string logText;
    fuzz::GetFile("C:\\CLIENT\\update.log", &logText);
    const auto after = support::RecordsOf(kMain);

    if (before && !resynced) {
        fuzz::Check(after.has_value(), "MAIN.IDX opened before the merge and no longer opens");
        for (const auto& [gid, bytes] : *before) {
            auto it = after->find(gid);
            fuzz::Check(it != after->end(), Describe(gid) + " of MAIN.IDX is gone after the merge");
            const bool shippedHere = shipped && shipped->count(gid) != 0;
            fuzz::Check(it->second == bytes || (shippedHere && it->second == shipped->at(gid)),
                        Describe(gid) + " of MAIN.IDX holds bytes nobody wrote");
        }
    }
    if (after && shipped && !resynced) {
        for (const auto& [gid, bytes] : *shipped) {
            if (logText.find("Wrote " + Describe(gid) + " ") == std::string::npos) {
                continue;
            }
            auto it = after->find(gid);
            fuzz::Check(it != after->end() && it->second == bytes,
                        "the merge reported " + Describe(gid) + " written, and MAIN.IDX " +
                            (it == after->end() ? "does not hold it" : "holds other bytes"));
        }
    }
    (void)merged;
    fuzz::ResetSetup();
    return 0;
}
