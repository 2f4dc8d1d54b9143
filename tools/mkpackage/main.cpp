// mkpackage: builds a setup package from a manifest, as an install file or attached to a copy
// of the setup program, and lists the package of any such file.
#include <CLI/CLI.hpp>

#include <iostream>

#include "manifest.h"
#include "package.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Builds a setup package from a manifest (see tools/mkpackage/README.md).\n"
        "  mkpackage MANIFEST -o PACKAGE                 an install file for option X\n"
        "  mkpackage MANIFEST --attach SETUP -o PROGRAM  a setup program carrying the package\n"
        "  mkpackage --list FILE                         prints a package or a setup's package"};
    std::string manifestPath, outPath, attachPath, listPath, locatorText;
    bool locatorGiven = false;
    app.add_option("manifest", manifestPath, "the manifest to build from");
    app.add_option("-o,--output", outPath, "the file to write");
    app.add_option("--attach", attachPath, "the setup program to copy and attach the package to");
    auto* locator = app.add_option("--locator-text", locatorText,
                                   "LocatorText of the attached program (at most 19 characters; "
                                   "overrides the manifest's)");
    app.add_option("--list", listPath, "lists the package in FILE and builds nothing");
    CLI11_PARSE(app, argc, argv);
    locatorGiven = locator->count() > 0;
    try {
        if (!listPath.empty()) {
            if (!manifestPath.empty() || !outPath.empty() || !attachPath.empty()) {
                throw std::runtime_error("--list takes no manifest, --output or --attach");
            }
            std::cout << mkpackage::ListPackage(mkpackage::ReadHostFile(listPath));
            return 0;
        }
        if (manifestPath.empty() || outPath.empty()) {
            throw std::runtime_error("a manifest and --output are needed (see --help)");
        }
        mkpackage::Manifest manifest = mkpackage::ReadManifest(manifestPath);
        mkpackage::Bytes package = mkpackage::BuildPackage(manifest);
        if (attachPath.empty()) {
            if (locatorGiven)
                throw std::runtime_error("--locator-text needs --attach");
            mkpackage::WriteHostFile(outPath, package, false);
        } else {
            std::string text =
                locatorGiven ? mkpackage::AnsiFromUtf8(locatorText) : manifest.LocatorText;
            mkpackage::Bytes program = mkpackage::ReadHostFile(attachPath);
            mkpackage::WriteHostFile(outPath, packaging::AttachToProgram(program, package, text),
                                     true);
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "mkpackage: " << e.what() << "\n";
        return 1;
    }
}
