// mkpackage: builds a setup package from a manifest, as an install file or attached to a copy
// of the setup program; lists, checks and extracts the package of any such file.
#include <CLI/CLI.hpp>

#include <iostream>

#include "check.h"
#include "manifest.h"
#include "package.h"
#include "tools/common/tool_cli.h"

namespace {

// The program name for the version option, for usage errors and for the prefix of error lines on
// stderr.
constexpr const char* kName = "mkpackage";

// Faults come before warnings, one line each with the file's path in front. The caller picks the
// stream: List sends them to stderr so that stdout holds just the listing, while Check treats them
// as its result and prints them to stdout.
void PrintFaults(std::ostream& out, const std::string& file, const mkpackage::CheckReport& r) {
    for (const auto& fault : r.faults)
        out << file << ": " << fault << "\n";
    for (const auto& warning : r.warnings)
        out << file << ": warning: " << warning << "\n";
}

int List(const std::string& path) {
    // The file is read once, and both the check and the listing work on the same bytes.
    mkpackage::Bytes file = mkpackage::ReadHostFile(path);
    mkpackage::CheckReport report = mkpackage::CheckPackage(file);
    // The check runs before this, so a package too damaged to list still gets its faults printed
    // and the damaged status. DamagedPackage is swallowed here; other exceptions go on to main.
    try {
        std::cout << mkpackage::ListPackage(mkpackage::ReadPackage(file), file);
    } catch (const mkpackage::DamagedPackage&) {
        // The check names where reading stopped.
    }
    PrintFaults(std::cerr, path, report);
    return report.faults.empty() ? tool::kExitDone : tool::kExitDamaged;
}

int Check(const std::string& path) {
    mkpackage::Bytes file = mkpackage::ReadHostFile(path);
    mkpackage::CheckReport report = mkpackage::CheckPackage(file);
    PrintFaults(std::cout, path, report);
    // Warnings do not count here: a package with warnings but no faults is reported as sound and
    // gives the done status.
    if (!report.faults.empty()) {
        std::cout << path << ": damaged, " << report.faults.size()
                  << (report.faults.size() == 1 ? " fault\n" : " faults\n");
        return tool::kExitDamaged;
    }
    std::cout << path << ": sound, " << report.members
              << (report.members == 1 ? " member\n" : " members\n");
    return tool::kExitDone;
}

int Extract(const std::string& path, const std::string& dir) {
    // Extraction can succeed in part, so the written paths go to stdout and the faults to stderr,
    // and a single fault is enough for the damaged status.
    mkpackage::ExtractReport report = mkpackage::ExtractPackage(mkpackage::ReadHostFile(path), dir);
    for (const auto& written : report.written)
        std::cout << written.string() << "\n";
    for (const auto& fault : report.faults)
        std::cerr << kName << ": " << path << ": " << fault << "\n";
    return report.faults.empty() ? tool::kExitDone : tool::kExitDamaged;
}

// A null locatorText means the option was not given, and the manifest's LocatorText applies. An
// empty string is a given value and replaces the manifest's text with nothing.
int Build(const std::string& manifestPath, const std::string& outPath,
          const std::string& attachPath, const std::string* locatorText) {
    mkpackage::Manifest manifest = mkpackage::ReadManifest(manifestPath);
    // The whole package is built in memory before the output is opened, so a fault in the manifest
    // leaves an existing output file as it was.
    mkpackage::Bytes package = mkpackage::BuildPackage(manifest);
    if (attachPath.empty()) {
        mkpackage::WriteHostFile(outPath, package, false);
        return tool::kExitDone;
    }
    // The command line's text is converted to Windows-1252 here because the manifest's LocatorText
    // was already converted when it was read.
    std::string text =
        locatorText != nullptr ? mkpackage::AnsiFromUtf8(*locatorText) : manifest.LocatorText;
    mkpackage::Bytes program = mkpackage::ReadHostFile(attachPath);
    mkpackage::WriteHostFile(outPath, packaging::AttachToProgram(program, package, text), true);
    return tool::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Builds a setup package from a manifest (see tools/mkpackage/README.md).\n"
        "  mkpackage MANIFEST -o PACKAGE                 an install file for option X\n"
        "  mkpackage MANIFEST --attach SETUP -o PROGRAM  a setup program carrying the package\n"
        "  mkpackage --list FILE                         prints a package or a setup's package\n"
        "  mkpackage --check FILE                        checks it as the setup would meet it\n"
        "  mkpackage --extract FILE DIR                  writes its members into DIR"};
    app.footer(
        "Exit status: 0 done (--check: the package is sound), 1 the manifest, a source or the "
        "package is damaged or cannot be read or written, 2 wrong arguments.");
    tool::AddVersion(app, kName);
    std::string manifestPath, outPath, attachPath, listPath, checkPath, locatorText;
    std::vector<std::string> extractArgs;
    app.add_option("manifest", manifestPath, "the manifest to build from");
    auto* out = app.add_option("-o,--output", outPath, "the file to write");
    auto* attach = app.add_option("--attach", attachPath,
                                  "the setup program to copy and attach the package to");
    auto* locator = app.add_option("--locator-text", locatorText,
                                   "LocatorText of the attached program (at most 19 characters; "
                                   "overrides the manifest's)");
    auto* list = app.add_option("--list", listPath, "lists the package in FILE and builds nothing");
    auto* check = app.add_option("--check", checkPath,
                                 "checks the package in FILE as the setup would read, extract and "
                                 "merge it; prints one line per fault");
    auto* extract = app.add_option("--extract", extractArgs,
                                   "FILE DIR: writes each member of the package in FILE into the "
                                   "host folder DIR, named as the setup names it")
                        ->expected(2);
    // A status from Parse ends the run at once; without one the options are filled in and the run
    // goes on.
    if (auto status = tool::Parse(app, kName, argc, argv)) {
        return *status;
    }
    try {
        // count() tells whether an option was given, whatever its value. Each comparison adds 0 or
        // 1, so --list together with --check makes 2 and is refused.
        const int modes = (list->count() > 0) + (check->count() > 0) + (extract->count() > 0);
        if (modes > 1)
            throw tool::UsageError("--list, --check and --extract go one at a time");
        if (modes == 1) {
            if (!manifestPath.empty() || out->count() > 0 || attach->count() > 0 ||
                locator->count() > 0)
                throw tool::UsageError(
                    "--list, --check and --extract take no manifest, --output or --attach");
            if (list->count() > 0)
                return List(listPath);
            if (check->count() > 0)
                return Check(checkPath);
            // Both indexes exist because the option is declared to take two values.
            return Extract(extractArgs[0], extractArgs[1]);
        }
        // With no mode option the run is a build, which needs both paths.
        if (manifestPath.empty() || outPath.empty())
            throw tool::UsageError("a manifest and --output are needed");
        if (locator->count() > 0 && attachPath.empty())
            throw tool::UsageError("--locator-text needs --attach");
        return Build(manifestPath, outPath, attachPath,
                     locator->count() > 0 ? &locatorText : nullptr);
    } catch (const tool::UsageError& e) {
        // Handlers are tried in order, so a usage error gets its own exit path before the general
        // handler below, which turns other failures into the damaged status.
        return tool::Usage(kName, e.what());
    } catch (const std::exception& e) {
        std::cerr << kName << ": " << e.what() << "\n";
        return tool::kExitDamaged;
    }
}
