// Paired whole-process comparisons: the setup against an outside program doing the same work,
// run in turn (the order swapped every pair), each run in a folder of its own made just before
// it, and the ratio taken pair by pair so that a machine whose speed drifts still gives a
// meaningful figure.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

struct Command {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;  // on top of this process's environment
    fs::path input;                          // standard input; empty: /dev/null
    fs::path output;                         // standard output; empty: /dev/null
};

struct Timed {
    double seconds = 0;
    long peakKb = 0;
    int status = -1;
    long floorKb = 0;       // the launcher's own peak: no peak reads below it
    double cpuSeconds = 0;  // user and system
};

Command MakeCommand(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
                    fs::path input = {});

// The setup with the script front end on the machine of that file, answers from answers.
Command SetupCommand(const fs::path& program, const fs::path& machineFile, const fs::path& answers);

// Runs the command once as a whole process through the launcher.
Timed TimeRun(const Command& command, int timeoutSeconds = 3600);

struct Side {
    std::string name;
    // Makes everything the run needs inside fresh (an empty folder of its own) and returns the
    // command; not timed.
    std::function<Command(const fs::path& fresh)> prepare;
    // Throws when the run did not do its work; not timed.
    std::function<void(const fs::path& fresh, const Timed& run)> check;
};

struct Options {
    int pairs = 5;
    int warmups = 1;  // pairs run first and not counted
    int timeoutSeconds = 3600;
};

struct Result {
    std::string caseName;
    std::string first, second;  // the sides' names
    std::vector<double> ratios, firstSeconds, secondSeconds;
    // User + system time: less moved than wall time by other work on the machine.
    std::vector<double> cpuRatios;
    long firstPeakKb = 0, secondPeakKb = 0, floorKb = 0;
};

double Median(std::vector<double> values);

// Runs the warm-up pairs, then the counted ones, printing a line a pair; the ratio is
// first / second.
Result Compare(const std::string& caseName, const Side& first, const Side& second,
               const Options& options);

// The summary line, and the "row" line that bench/run-all reads.
void Report(const Result& result);

// Command-line flags of the form --name VALUE; a flag not asked for is an error.
class Flags {
  public:
    Flags(int argc, char** argv, const std::string& usage);
    // The value of --name, or fallback; reading it marks it known.
    long Number(const std::string& name, long fallback);
    std::string Text(const std::string& name, const std::string& fallback);
    // Values that follow no flag, in order.
    const std::vector<std::string>& Positional() const { return positional_; }
    // The common --pairs and --warmups.
    Options Common();
    // Exits with the usage when a flag was given that nothing read.
    void Done() const;

  private:
    std::string usage_;
    std::map<std::string, std::string> values_;
    std::map<std::string, bool> read_;
    std::vector<std::string> positional_;
};

// Text-like bytes that deflate about as well as program data does.
std::vector<unsigned char> Content(std::size_t size, unsigned seed);

// Copies a folder tree (a template machine) into fresh.
void CopyTree(const fs::path& from, const fs::path& fresh);

}  // namespace bench
