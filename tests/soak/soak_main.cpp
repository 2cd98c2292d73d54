// dvk3e-soak: the program core with the Qt serial port, polling the simulated
// board over a pseudo-terminal for a long time while the line misbehaves in
// every way the simulator knows, a few per cent each, and the line closes
// every few minutes. After every accepted read of the whole map the register
// image is compared with the board's registers. Memory and processor time are
// sampled as it runs. The figures end up on stdout and, on request, in a
// Markdown fragment for docs/reliability.md.
//
//   dvk3e-soak [--minutes M | --seconds S] [--close-every S] [--markdown FILE] [--trace] [--rate FAULT=R]...

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include "app/program.h"
#include "board/register_image.h"
#include "runtime/qt_platform.h"
#include "runtime/qt_serial_port.h"
#include "sim/simulator_runner.h"

namespace {

struct Options {
    double seconds = 60.0;
    int closeEverySeconds = 180;
    std::string markdown;
    // Each read that differs, with the newest log entries, on stderr.
    bool trace = false;
    // Rates other than the mix's, for a look at one fault: "late-reply=0.1".
    std::vector<std::pair<LineFault, double>> rates;
};

// Flags that take a value consume the next argument through ++i; given as the last argument they
// have none, fall through to the final else and make the parse fail. A flag given twice keeps its
// last value, and --minutes and --seconds write the same field, so "--minutes 2 --seconds 30" runs
// for 30 seconds. On false the options may be partly filled.
bool ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--minutes" && hasValue)
            options.seconds = 60.0 * std::atof(argv[++i]);
        else if (arg == "--seconds" && hasValue)
            options.seconds = std::atof(argv[++i]);
        else if (arg == "--close-every" && hasValue)
            options.closeEverySeconds = std::atoi(argv[++i]);
        else if (arg == "--markdown" && hasValue)
            options.markdown = argv[++i];
        else if (arg == "--trace")
            options.trace = true;
        else if (arg == "--rate" && hasValue) {
            const std::string rate = argv[++i];
            // For "late-reply=0.1" eq is 10, so the name is the first ten characters and the
            // number starts at index 11. Without "=", substr takes the whole string and the npos
            // test below returns before eq + 1 is used as an offset.
            const auto eq = rate.find('=');
            const auto fault = LineFaultFromName(rate.substr(0, eq));
            if (eq == std::string::npos || !fault)
                return false;
            options.rates.emplace_back(*fault, std::atof(rate.c_str() + eq + 1));
        } else
            return false;
    }
    // atof and atoi give 0 for text that is no number, so "--seconds abc" is refused here along
    // with zero and negative values. Run relies on it: a close interval of 0 would make every pass
    // of its loop a close.
    return options.seconds > 0 && options.closeEverySeconds > 0;
}

// The faults of the mix and how often each hits a reply.
struct FaultRate {
    LineFault fault;
    double rate;
};
// The rates add up to 0.20. CloseLine is left out on purpose, because Run arms it by the clock
// instead of leaving it to chance.
constexpr std::array<FaultRate, 8> FaultMix{{
    {LineFault::NoReply, 0.02},
    {LineFault::SplitReply, 0.03},
    {LineFault::BadCrc, 0.03},
    {LineFault::LeadingGarbage, 0.03},
    {LineFault::WrongSlave, 0.03},
    {LineFault::TrailingByte, 0.03},
    {LineFault::ExceptionReply, 0.02},
    // Just past the master's time-out: the reply RTU framing cannot tell from the next one.
    {LineFault::LateReply, 0.01},
}};
constexpr int LateReplyMs = 1100;
constexpr qint64 CloseQuietEndMs = 30000;

// Registers the board changes by itself between two reads: the live measured value.
bool MovesByItself(int reg) {
    return reg == Reg::MeasuredValue || reg == Reg::MeasuredValue + 1;
}

// Skips the six characters of "VmRSS:"; atol then passes over the blanks and stops at the unit.
// The result is -1 when the file or the line is not there.
long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// User plus system time of the whole process since it started, all threads together. It only ever
// grows, so callers use the difference between two calls.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string UtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

struct Sample {
    double atSeconds;
    long rssKiB;
    double cpuPercent;
};

// Filled step by step by Tick, FollowLine, Compare and Sample while the run lasts; Run adds the
// totals of the link and of the board at the end. Differences found near a late reply have
// counters of their own, since only wordsDiffering decides the exit code.
struct Figures {
    double seconds = 0;
    unsigned requestsSent = 0;
    unsigned repliesAccepted = 0;
    unsigned boardRequests = 0;
    int timeouts = 0;
    int recoveredAfterTimeout = 0;
    int lineCloses = 0;
    int lineLosses = 0;
    int reopens = 0;
    int pollingRecovered = 0;
    int pollingStopped = 0;
    double longestSilenceSeconds = 0;
    int writesClicked = 0;
    int fullReads = 0;
    int readsDiffering = 0;
    int wordsDiffering = 0;
    int lateReadsDiffering = 0;
    int lateWordsDiffering = 0;
    // Indexed by the fault's number minus one, because the numbers are walked from 1 to
    // LineFaultCount: fault 1 is counted in hits[0].
    std::array<unsigned, LineFaultCount> hits{};
    std::vector<Sample> samples;
    std::vector<int> differingRegisters;
    bool alive = false;
};

class Soak {
public:
    // Starts the board first, then the program, then connects the signals. Nothing is opened or
    // polled here; that begins in Run. A board that fails to start does not stop the constructor,
    // so the caller has to ask Started() before Run.
    explicit Soak(const Options& options) : m_options(options) {
        char pattern[] = "/tmp/dvk3e-soak-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            m_dir = pattern;

        SimulatorOptions board; // noise and a settling output, as a real transmitter
        board.ptyLink = (m_dir / "board").string();
        for (const FaultRate& f : FaultMix)
            board.faults[f.fault].rate = f.rate;
        // Assigned after the mix, so a rate from the command line replaces the mix's rate and is
        // not added to it: "late-reply=0" turns that fault off. If a fault is named twice, the
        // last rate holds.
        for (const auto& [fault, rate] : options.rates)
            board.faults[fault].rate = rate;
        board.faults.lateMs = LateReplyMs;
        board.faults.reopenMs = 1000;
        board.faults.garbage = {0xFF, 0x01, 0x03};
        // A fixed seed, so that runs do not differ by the seed of their faults.
        board.faults.seed = 20261217;
        m_started = m_sim.Start(board);

        // Qt's clock and event loop; no message box, which nobody would close.
        Platform platform = QtPlatform();
        platform.messageBox = nullptr;
        ProgramOptions programOptions;
        programOptions.executableFolder = m_dir.string();
        m_program = std::make_unique<Program>(m_port, platform, programOptions);
        m_program->Main();
        // Has to be in place before Run clicks the port open, so that the program finds the
        // simulator's link and not a real device.
        m_port.PortNames().SetOverride(1, board.ptyLink);

        QObject::connect(&m_port, &QtSerialPort::bytesReceived, [this] { m_program->OnReceive(2); });
        QObject::connect(&m_port, &QtSerialPort::deviceLost, [this] {
            // Read before LineLost, which may change the port's state. FollowLine sees a loss only
            // as a step from open to closed, so reading it afterwards would hide the loss.
            const bool wasOpen = m_program->CommPort().PortOpen;
            m_program->LineLost();
            FollowLine(wasOpen);
        });
        QObject::connect(&m_commTimer, &QTimer::timeout, [this] { Tick(); });
        QObject::connect(&m_refreshTimer, &QTimer::timeout, [this] { m_program->Refresh(); });
    }

    // The timers stop first so that no further tick can reach the program, then the program's end
    // of the line closes before the board goes. The folder is removed last, as the board's link
    // lies in it.
    ~Soak() {
        m_commTimer.stop();
        m_refreshTimer.stop();
        m_port.Close();
        m_sim.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

    bool Started() const { return m_started; }

    // Drives the run from the event loop: the timers and the port's signals do the polling, and
    // this loop only adds what is due by the clock. Call it once per object, as the figures and
    // the flags are not reset.
    Figures Run() {
        m_commTimer.start(TickIntervalMs);
        m_refreshTimer.start(TickIntervalMs);
        m_program->Connection().OpenComClick();
        // Tick and FollowLine measure silence with this clock, so it has to be started before the
        // loop below begins to process events.
        m_clock.start();
        m_cpuAtStart = CpuSeconds();
        Sample(0);

        const qint64 endMs = static_cast<qint64>(m_options.seconds * 1000.0);
        qint64 nextSampleMs = 10000;
        qint64 nextCloseMs = m_options.closeEverySeconds * 1000LL;
        qint64 nextWriteMs = 30000;
        qint64 nextReportMs = 60000;
        while (m_clock.elapsed() < endMs) {
            // The two 50 ms timers wake the loop at least that often.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const qint64 now = m_clock.elapsed();
            if (now >= nextSampleMs) {
                Sample(now);
                // The due times move on by a fixed step and not from now, so a late pass does not
                // shift the later ones. A pass at 10040 ms still leaves the next sample due at
                // 20000 ms.
                nextSampleMs += 10000;
            }
            // The board drops its line instead of answering the next request;
            // not in the last half minute, which would end the run before the
            // program could show that it polls again.
            if (now >= nextCloseMs) {
                // In a 600 s run with a close every 190 s the closes fall due at 190, 380 and 570
                // s. The first two are armed; at 570 s only 30 s or less remain, so the third is
                // skipped. lineCloses counts the closes armed here, while lineLosses counts those
                // the program noticed.
                if (endMs - now > CloseQuietEndMs) {
                    m_sim.ArmFault(LineFault::CloseLine);
                    ++m_figures.lineCloses;
                }
                nextCloseMs += m_options.closeEverySeconds * 1000LL;
            }
            if (now >= nextWriteMs) {
                // A write as the operator's commands make them, of the value the
                // register holds already, so that the board's registers stay put.
                if (m_program->CommPort().PortOpen) {
                    // The value comes from the board and not from the program's image, which may
                    // be wrong after a fault. Writing a wrong word back would change the board and
                    // hide the very difference Compare looks for.
                    m_program->Engine().WriteRegister(1, Reg::ModeFlags, m_sim.Registers()[Reg::ModeFlags]);
                    ++m_figures.writesClicked;
                }
                nextWriteMs += 30000;
            }
            if (now >= nextReportMs) {
                Progress(now);
                nextReportMs += 60000;
            }
        }
        Sample(m_clock.elapsed());

        // Alive: still answering within a few seconds of the end.
        const unsigned received = m_program->Engine().Link().ReceivedCount;
        // The wait ends at the first newly accepted reply or after 5 s, whichever comes first. The
        // timers still run, so polling goes on meanwhile.
        QDeadlineTimer deadline(5000);
        while (m_program->Engine().Link().ReceivedCount == received && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        Figures& f = m_figures;
        f.alive = m_program->Engine().Link().ReceivedCount > received;
        // The totals are taken after the wait, so the time reported can exceed the time asked for
        // by about five seconds.
        f.seconds = static_cast<double>(m_clock.elapsed()) / 1000.0;
        f.requestsSent = m_program->Engine().Link().SentCount;
        f.repliesAccepted = m_program->Engine().Link().ReceivedCount;
        f.boardRequests = m_sim.RequestCount();
        m_sim.WithFaults([&](FaultInjector& faults) {
            for (int i = 1; i <= LineFaultCount; ++i)
                f.hits[static_cast<std::size_t>(i - 1)] = faults.Hits(static_cast<LineFault>(i));
        });
        return f;
    }

private:
    // One step of the program's communication, watched from outside: the state is copied before
    // CommTick and compared after it. Since link is a reference, it shows the new values once
    // CommTick has returned, and that is why the old ones need copies.
    void Tick() {
        const LinkTransaction& link = m_program->Engine().Link();
        const bool wasOpen = m_program->CommPort().PortOpen;
        const std::uint16_t command = link.Command;
        const std::uint32_t retries = link.RetryCount;
        const std::uint32_t received = link.ReceivedCount;
        m_program->CommTick();
        FollowLine(wasOpen);
        const bool open = m_program->CommPort().PortOpen;
        if (link.RetryCount > retries) {
            ++m_figures.timeouts;
            // Stays set until the next accepted reply, so a row of time-outs counts as one
            // recovery: three time-outs and then a reply add 3 to timeouts and 1 to
            // recoveredAfterTimeout.
            m_afterTimeout = true;
        }
        if (link.ReceivedCount > received) {
            if (m_afterTimeout)
                ++m_figures.recoveredAfterTimeout;
            m_afterTimeout = false;
            m_silenceSinceMs = m_clock.elapsed();
        } else if (open) {
            // Only an open port is measured, and FollowLine restarts the silence at each reopen,
            // so the time the line spent closed is not counted as silence.
            m_figures.longestSilenceSeconds =
                std::max(m_figures.longestSilenceSeconds,
                         static_cast<double>(m_clock.elapsed() - m_silenceSinceMs) / 1000.0);
        }
        // The flag makes a stop count once and not at every tick for as long as it lasts. It is
        // cleared when polling is seen running again.
        if (open && !link.Polling && !m_pollingStopped) {
            ++m_figures.pollingStopped;
            m_pollingStopped = true;
        }
        if (link.Polling)
            m_pollingStopped = false;

        // The read of the whole map ended within this very tick: its command was pending before
        // CommTick, and now neither a command nor a remainder is left. Comparing at once gives the
        // board the least time to change. Testing open leaves out a tick that ended with the port
        // closed.
        if (command == ReadPlan::All && link.Command == 0 && link.Remaining == 0 && open) {
            if (m_awaitingRecovery) {
                ++m_figures.pollingRecovered;
                m_awaitingRecovery = false;
            }
            Compare();
        }
    }

    // The port as the program holds it, after a tick or a lost-device signal.
    void FollowLine(bool wasOpen) {
        const bool open = m_program->CommPort().PortOpen;
        if (wasOpen && !open) {
            ++m_figures.lineLosses;
            m_awaitingRecovery = true;
        }
        if (!wasOpen && open) {
            ++m_figures.reopens;
            // Silence is measured afresh from the reopen; otherwise the first tick afterwards
            // would add the whole closed time to it.
            m_silenceSinceMs = m_clock.elapsed();
        }
    }

    // The image after a whole map came in, against the board's registers now.
    void Compare() {
        ++m_figures.fullReads;
        unsigned late = 0;
        m_sim.WithFaults([&](FaultInjector& faults) { late = faults.Hits(LineFault::LateReply); });
        // A late reply since the read before this one.
        const bool lateNearby = late != m_lateHitsAtLastRead;
        // Updated before the early return below, so that it moves on with reads that match as
        // well. With 4 hits at the last read and 5 now, this read is near a late reply; the next
        // one, still at 5, is not. Updated only on a difference, an old late reply would excuse a
        // later error.
        m_lateHitsAtLastRead = late;

        const auto board = m_sim.Registers();
        const auto image = m_program->Image().Words();
        int differ = 0;
        for (int reg = 0; reg < RegisterImage::Size; ++reg) {
            const auto at = static_cast<std::size_t>(reg);
            if (MovesByItself(reg) || image[at] == board[at])
                continue;
            ++differ;
            // Keeps each register once, in the order first seen, whether or not a late reply was
            // near.
            if (std::find(m_figures.differingRegisters.begin(), m_figures.differingRegisters.end(), reg) ==
                m_figures.differingRegisters.end())
                m_figures.differingRegisters.push_back(reg);
        }
        if (differ == 0)
            return;
        if (m_options.trace) {
            std::fprintf(stderr, "[%lld ms] %d words differ%s:", static_cast<long long>(m_clock.elapsed()),
                         differ, lateNearby ? " after a late reply" : "");
            for (int reg = 0; reg < RegisterImage::Size; ++reg) {
                const auto at = static_cast<std::size_t>(reg);
                if (!MovesByItself(reg) && image[at] != board[at])
                    std::fprintf(stderr, " %d=%04X(board %04X)", reg, image[at], board[at]);
            }
            std::fprintf(stderr, "\n%s\n", m_program->Engine().CommLogText().substr(0, 1500).c_str());
        }
        if (lateNearby) {
            ++m_figures.lateReadsDiffering;
            m_figures.lateWordsDiffering += differ;
        } else {
            ++m_figures.readsDiffering;
            m_figures.wordsDiffering += differ;
        }
    }

    // The processor share since the previous sample: 0.15 s more processor time over 10 s of wall
    // time gives 1.5 %. The first sample, at 0 ms, has no time behind it and gets 0 instead of a
    // division by zero.
    void Sample(qint64 atMs) {
        const double cpu = CpuSeconds();
        const double wall = static_cast<double>(atMs - m_lastSampleMs) / 1000.0;
        const double percent = wall > 0 ? 100.0 * (cpu - m_lastCpu) / wall : 0.0;
        m_figures.samples.push_back({static_cast<double>(atMs) / 1000.0, ResidentKiB(), percent});
        m_lastSampleMs = atMs;
        m_lastCpu = cpu;
    }

    void Progress(qint64 atMs) {
        const LinkTransaction& link = m_program->Engine().Link();
        std::printf(
            "[%4lld s] sent %u accepted %u time-outs %d losses %d reopens %d full reads %d differing %d "
            "(late %d) RSS %ld KiB\n",
            static_cast<long long>(atMs / 1000), link.SentCount, link.ReceivedCount, m_figures.timeouts,
            m_figures.lineLosses, m_figures.reopens, m_figures.fullReads, m_figures.wordsDiffering,
            m_figures.lateWordsDiffering, ResidentKiB());
        // Output to a file or a pipe is buffered in blocks; without the flush a long run would
        // show no progress there for many minutes.
        std::fflush(stdout);
    }

    Options m_options;
    std::filesystem::path m_dir;
    SimulatorRunner m_sim;
    bool m_started = false;
    // Declared before m_program, which works on this port by reference. Members are destroyed in
    // reverse order, so the program goes first and never outlives its port.
    QtSerialPort m_port;
    std::unique_ptr<Program> m_program;
    QTimer m_commTimer;
    QTimer m_refreshTimer;
    QElapsedTimer m_clock;
    Figures m_figures;
    double m_cpuAtStart = 0;
    double m_lastCpu = 0;
    qint64 m_lastSampleMs = 0;
    qint64 m_silenceSinceMs = 0;
    bool m_afterTimeout = false;
    bool m_awaitingRecovery = false;
    bool m_pollingStopped = false;
    unsigned m_lateHitsAtLastRead = 0;
};

// With the fixed flag the precision counts digits after the point and not significant digits:
// 12.345 with one decimal gives "12.3".
std::string Fixed(double value, int decimals) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
}

// The figures as a Markdown fragment: one table, then the samples.
std::string Markdown(const Figures& f, const Options& options) {
    const Sample& first = f.samples.front();
    const Sample& last = f.samples.back();
    long peak = 0;
    double cpuSum = 0;
    for (const Sample& s : f.samples) {
        peak = std::max(peak, s.rssKiB);
        cpuSum += s.cpuPercent;
    }
    // The first sample is taken before anything ran; the average leaves it out.
    const double cpuMean = f.samples.size() > 1 ? cpuSum / static_cast<double>(f.samples.size() - 1) : 0.0;
    // Memory after the first minute, when the program has settled.
    long settled = first.rssKiB;
    for (const Sample& s : f.samples) {
        if (s.atSeconds >= 60.0) {
            settled = s.rssKiB;
            break;
        }
    }

    std::ostringstream md;
    // The argument is shown in minutes, with one decimal below ten minutes: 90 s appears as 1.5
    // and 720 s as 12.
    md << "Run of `scripts/soak " << Fixed(options.seconds / 60.0, options.seconds >= 600 ? 0 : 1)
       << "` finished " << UtcNow() << ": " << Fixed(f.seconds / 60.0, 1)
       << " minutes; the line closed every " << options.closeEverySeconds << " s";
    for (const auto& [fault, rate] : options.rates)
        md << "; " << LineFaultName(fault) << " at " << Fixed(100.0 * rate, 1) << " % instead";
    md << ".\n\n";
    md << "| Figure | Value |\n|---|---|\n";
    md << "| Requests sent by the program | " << f.requestsSent << " |\n";
    md << "| Requests the board served | " << f.boardRequests << " |\n";
    md << "| Replies accepted | " << f.repliesAccepted << " |\n";
    md << "| Time-outs | " << f.timeouts << " |\n";
    md << "| Accepted replies right after a time-out (recoveries) | " << f.recoveredAfterTimeout << " |\n";
    md << "| Line closed by the board / noticed lost / reopened | " << f.lineCloses << " / " << f.lineLosses
       << " / " << f.reopens << " |\n";
    md << "| Polling back (a whole map read) after a reopen | " << f.pollingRecovered << " of " << f.reopens
       << " |\n";
    md << "| Polling given up (four time-outs in a row) | " << f.pollingStopped << " |\n";
    md << "| Longest time open without an accepted reply | " << Fixed(f.longestSilenceSeconds, 1) << " s |\n";
    md << "| Writes clicked (same value, every 30 s) | " << f.writesClicked << " |\n";
    md << "| Whole-map reads compared with the board | " << f.fullReads << " |\n";
    md << "| Words that differed (not the measured value 132..133) | " << f.wordsDiffering << " in "
       << f.readsDiffering << " reads |\n";
    md << "| ... of them after a late reply | " << f.lateWordsDiffering << " in " << f.lateReadsDiffering
       << " reads |\n";
    md << "| RSS at start / after 1 min / end / peak | " << first.rssKiB << " / " << settled << " / "
       << last.rssKiB << " / " << peak << " KiB |\n";
    md << "| RSS growth from the first minute to the end | " << (last.rssKiB - settled) << " KiB |\n";
    md << "| Processor, mean of 10 s samples | " << Fixed(cpuMean, 1) << " % of one core |\n";
    md << "| Alive at the end (a reply accepted within 5 s) | " << (f.alive ? "yes" : "no") << " |\n";
    md << "\nFaults the board put on replies:";
    for (int i = 1; i <= LineFaultCount; ++i) {
        const unsigned hits = f.hits[static_cast<std::size_t>(i - 1)];
        if (hits > 0)
            md << " " << LineFaultName(static_cast<LineFault>(i)) << " " << hits << ";";
    }
    md << "\n";
    if (!f.differingRegisters.empty()) {
        md << "\nRegisters that differed:";
        for (int reg : f.differingRegisters)
            md << " " << reg;
        md << "\n";
    }
    return md.str();
}

} // namespace

// Exit codes: 2 for wrong arguments, 1 when the board did not start or the verdict is bad, 0 when
// the run passed.
int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::fprintf(stderr, "usage: dvk3e-soak [--minutes M | --seconds S] [--close-every S] [--markdown "
                             "FILE] [--trace] [--rate FAULT=R]...\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before Soak, whose timers and event processing need it, and is declared first so
    // that it also outlives Soak.
    QCoreApplication app(argc, argv);
    Soak soak(options);
    if (!soak.Started()) {
        std::fprintf(stderr, "dvk3e-soak: the simulated board did not start\n");
        return 1;
    }
    const Figures figures = soak.Run();
    const std::string md = Markdown(figures, options);
    std::cout << md;
    if (!options.markdown.empty()) {
        std::ofstream out(options.markdown);
        out << md;
    }
    // The verdict: still answering, and no word of the board's misplaced
    // except where a late reply was about (those are counted apart).
    const bool ok = figures.alive && figures.wordsDiffering == 0;
    return ok ? 0 : 1;
}
