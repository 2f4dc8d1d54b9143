/*
 * Runs two programs in pairs, times each run and prints how they compare. Compare gives every run
 * a new folder and hands it to RunSide, which prepares it, has the command timed and checks what
 * it left behind; a failure at any step throws and ends the comparison. The measuring is done by a
 * small launcher process whose one line of figures TimeRun reads. Counted pairs collect in a
 * Result, which Report condenses into medians. Flags reads the command line for the benchmarks,
 * and Content makes bytes that can be made again for checking.
 */
#include "support/compare.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "support/run.h"
#include "support/tempdir.h"

namespace bench {

Command MakeCommand(std::vector<std::string> argv, std::map<std::string, std::string> env,
                    fs::path input) {
    Command command;
    command.argv = std::move(argv);
    command.env = std::move(env);
    command.input = std::move(input);
    return command;
}

// Chooses the script front end; a caller that wants another one changes the environment of the
// command it gets back.
Command SetupCommand(const fs::path& program, const fs::path& machineFile,
                     const fs::path& answers) {
    return MakeCommand({program.string()}, {{"SETUP_MACHINE", machineFile.string()},
                                            {"SETUP_UI", "script"},
                                            {"SETUP_ANSWERS", answers.string()}});
}

Timed TimeRun(const Command& command, int timeoutSeconds) {
    std::vector<std::string> argv = {BENCH_LAUNCH_BINARY};
    if (!command.input.empty()) {
        argv.insert(argv.end(), {"--in", command.input.string()});
    }
    if (!command.output.empty()) {
        argv.insert(argv.end(), {"--out", command.output.string()});
    }
    // Ends the launcher's own flags, so that those of the program, such as unzip's -o, are passed
    // on untouched.
    argv.push_back("--");
    argv.insert(argv.end(), command.argv.begin(), command.argv.end());
    const support::RunResult run = support::RunProgram(argv, command.env, timeoutSeconds);
    Timed timed;
    std::istringstream line(run.out);
    // The order must match what the launcher prints. Its own exit status is non-zero when the
    // program could not be started or was lost; the program's status is one of the figures, and
    // judging it is left to the caller.
    if (run.exitStatus != 0 || !(line >> timed.seconds >> timed.peakKb >> timed.status >>
                                 timed.floorKb >> timed.cpuSeconds)) {
        throw std::runtime_error("cannot time " + command.argv.front() + ": " + run.err);
    }
    return timed;
}

// Takes a copy because it sorts. An even count gives the mean of the middle two: 1, 2, 4, 9 gives
// 3. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

namespace {

// Writes the data the preparation left behind, so that a run does not pay for flushing it.
void Settle(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        // Flushes the whole file system the folder is on, so data prepared elsewhere on it is
        // written too. If the folder cannot be opened, the run goes ahead without this.
        syncfs(fd);
        close(fd);
    }
}

// Only TimeRun is measured; preparing, flushing and checking stay outside. The status is tested
// before the check, so a program that failed is reported as such and not as a wrong result.
Timed RunSide(const Side& side, const fs::path& fresh, int timeoutSeconds) {
    fs::create_directories(fresh);
    const Command command = side.prepare(fresh);
    Settle(fresh);
    const Timed timed = TimeRun(command, timeoutSeconds);
    if (timed.status != 0) {
        throw std::runtime_error(side.name + " ended with status " + std::to_string(timed.status));
    }
    side.check(fresh, timed);
    return timed;
}

}  // namespace

Result Compare(const std::string& caseName, const Side& first, const Side& second,
               const Options& options) {
    support::TempDir runs("nuvbench-runs");
    Result result;
    result.caseName = caseName;
    result.first = first.name;
    result.second = second.name;
    std::printf("%s: %d pairs (after %d not counted), %s / %s\n", caseName.c_str(), options.pairs,
                options.warmups, first.name.c_str(), second.name.c_str());
    std::fflush(stdout);
    const int total = options.warmups + options.pairs;
    for (int pair = 0; pair < total; ++pair) {
        // The sides take turns at going first, so that what the earlier run leaves in the caches
        // does not always help the same one.
        const bool firstLeads = pair % 2 == 0;
        const fs::path base = runs.path() / ("pair" + std::to_string(pair));
        Timed a, b;
        if (firstLeads) {
            a = RunSide(first, base / "a", options.timeoutSeconds);
            b = RunSide(second, base / "b", options.timeoutSeconds);
        } else {
            b = RunSide(second, base / "b", options.timeoutSeconds);
            a = RunSide(first, base / "a", options.timeoutSeconds);
        }
        // With 1 warmup and 5 pairs, pair 0 is printed as warmup 1 and pairs 1 to 5 as 1 to 5.
        const bool counted = pair >= options.warmups;
        // The first side's time is always on top, whichever ran first. The ratio is taken within a
        // pair because its two runs lie close together, so a slow change in the machine's speed
        // largely cancels out.
        const double ratio = a.seconds / b.seconds;
        std::printf("  %s %2d: %s %.4f s %ld KB, %s %.4f s %ld KB, ratio %.3f (%s first)\n",
                    counted ? "pair  " : "warmup", counted ? pair - options.warmups + 1 : pair + 1,
                    first.name.c_str(), a.seconds, a.peakKb, second.name.c_str(), b.seconds,
                    b.peakKb, ratio, firstLeads ? first.name.c_str() : second.name.c_str());
        std::fflush(stdout);
        if (!counted) {
            continue;
        }
        result.ratios.push_back(ratio);
        result.cpuRatios.push_back(a.cpuSeconds / b.cpuSeconds);
        result.firstSeconds.push_back(a.seconds);
        result.secondSeconds.push_back(b.seconds);
        // Peaks keep the highest counted value, not a median. The floor is the highest launcher
        // peak seen on either side; a program's peak close to it says little about the program.
        result.firstPeakKb = std::max(result.firstPeakKb, a.peakKb);
        result.secondPeakKb = std::max(result.secondPeakKb, b.peakKb);
        result.floorKb = std::max({result.floorKb, a.floorKb, b.floorKb});
    }
    return result;
}

// Needs at least one counted pair, because the smallest and largest ratio are read without a test
// for an empty list. Common sees to that by never returning fewer than one pair.
void Report(const Result& r) {
    const double median = Median(r.ratios);
    const double low = *std::min_element(r.ratios.begin(), r.ratios.end());
    const double high = *std::max_element(r.ratios.begin(), r.ratios.end());
    std::printf("%s: ratio %.3f (%.3f to %.3f over %zu pairs); %s %.4f s, %s %.4f s (medians)\n",
                r.caseName.c_str(), median, low, high, r.ratios.size(), r.first.c_str(),
                Median(r.firstSeconds), r.second.c_str(), Median(r.secondSeconds));
    std::printf("%s: ratio of user + system time %.3f (median)\n", r.caseName.c_str(),
                Median(r.cpuRatios));
    std::printf("%s: peak memory %s %ld KB, %s %ld KB (no peak reads below %ld KB)\n",
                r.caseName.c_str(), r.first.c_str(), r.firstPeakKb, r.second.c_str(),
                r.secondPeakKb, r.floorKb);
    // Repeats the figures on one line with tabs between them, for a script to pick out by its
    // first word.
    std::printf("row\t%s\t%.3f\t%.3f\t%.3f\t%s\t%ld\t%.4f\t%s\t%ld\t%.4f\t%.3f\n",
                r.caseName.c_str(), median, low, high, r.first.c_str(), r.firstPeakKb,
                Median(r.firstSeconds), r.second.c_str(), r.secondPeakKb, Median(r.secondSeconds),
                Median(r.cpuRatios));
    std::fflush(stdout);
}

Flags::Flags(int argc, char** argv, const std::string& usage) : usage_(usage) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage_.c_str(), stdout);
            std::exit(0);
        }
        if (arg.rfind("--", 0) == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n%s", arg.c_str(), usage_.c_str());
                std::exit(2);
            }
            // The next argument is taken as the value whatever it looks like, and a repeated flag
            // keeps its last value. The flag counts as unread until Number or Text asks for it.
            values_[arg.substr(2)] = argv[++i];
            read_[arg.substr(2)] = false;
        } else {
            positional_.push_back(arg);
        }
    }
}

long Flags::Number(const std::string& name, long fallback) {
    auto it = values_.find(name);
    if (it == values_.end()) {
        return fallback;
    }
    read_[name] = true;
    char* end = nullptr;
    const long value = std::strtol(it->second.c_str(), &end, 10);
    // Refuses text without digits, text after the digits such as 10k, and negative numbers. The
    // fallback is returned above without these tests.
    if (end == it->second.c_str() || *end != '\0' || value < 0) {
        std::fprintf(stderr, "--%s takes a whole number, not \"%s\"\n%s", name.c_str(),
                     it->second.c_str(), usage_.c_str());
        std::exit(2);
    }
    return value;
}

std::string Flags::Text(const std::string& name, const std::string& fallback) {
    auto it = values_.find(name);
    if (it == values_.end()) {
        return fallback;
    }
    read_[name] = true;
    return it->second;
}

Options Flags::Common() {
    Options options;
    // Zero pairs would leave Report nothing to work with, so the least is 1. Warmups may be 0.
    options.pairs = static_cast<int>(std::max(1L, Number("pairs", options.pairs)));
    options.warmups = static_cast<int>(Number("warmups", options.warmups));
    return options;
}

void Flags::Done() const {
    for (const auto& [name, known] : read_) {
        // A flag is known only if the program has asked for it, so calling this too early would
        // reject a valid one.
        if (!known) {
            std::fprintf(stderr, "unknown flag --%s\n%s", name.c_str(), usage_.c_str());
            std::exit(2);
        }
    }
}

// The same size and seed always give the same bytes, which is how a check can tell what a member
// should hold.
std::vector<unsigned char> Content(std::size_t size, unsigned seed) {
    std::vector<unsigned char> out(size);
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        const unsigned r = x >> 16;
        // About one byte in four is arbitrary and the others are common letters, so the data
        // packs, but not to nothing. With seed 0 the first r is 16838: its low two bits are 2, and
        // 16838 % 15 = 8 picks the h.
        out[i] = (r & 3) == 0 ? static_cast<unsigned char>(r >> 4)
                              : static_cast<unsigned char>("etaoin shrdlu\r\n"[r % 15]);
    }
    return out;
}

void CopyTree(const fs::path& from, const fs::path& fresh) {
    // Copies what is inside the source folder, not the folder itself. The target may exist
    // already, as it does for a run, or is created.
    fs::copy(from, fresh, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace bench
