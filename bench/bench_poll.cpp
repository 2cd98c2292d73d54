// bench_poll: how often the program reads the board's registers on a line with
// the timing of a real one. For each line speed a dvk3e-boardsim --pace
// process serves a pseudo-terminal; the program's core (Program, with the Qt
// serial port and the Qt platform) polls it, driven by the same PollDriver
// timers as the main window, once on the classic tick schedule and once with
// FastPoll, for the full map and for the fast plan of a running calibration
// step. Then mbpoll reads the same blocks on the same board. Everything is
// printed as Markdown tables beside the line floor worked out from the frame
// sizes. A last line has the board at memory speed (no --pace), as a peer
// program on a pseudo-terminal would be.
//
//   bench_poll [--seconds S] [--mbpoll-seconds S] [--bauds 9600,19200,115200]
//              [--no-unpaced] [--boardsim PATH] [--markdown FILE]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "app/program.h"
#include "link/transaction_engine.h"
#include "runtime/poll_driver.h"
#include "runtime/qt_platform.h"
#include "runtime/qt_serial_port.h"

namespace {

// A read plan of the engine and the blocks it reads, as the engine cuts its
// range into requests of at most MaxRegistersPerRead registers.
struct PlanBlocks {
    const char* name;
    std::uint16_t code;
    int first;
    int count;

    std::vector<std::pair<int, int>> Blocks() const {
        std::vector<std::pair<int, int>> blocks;
        for (int start = first; start < first + count; start += MaxRegistersPerRead)
            blocks.emplace_back(start, std::min(MaxRegistersPerRead, first + count - start));
        return blocks;
    }
    int LastBlockStart() const { return Blocks().back().first; }
};

const PlanBlocks FullMap{"full map (All: 0..289)", ReadPlan::All, 0, 290};
const PlanBlocks FastPlan{"fast plan (Live: 120..209)", ReadPlan::Live, 120, 90};

// Characters on the line for one block of n registers: the request (8
// bytes), the reply (5 + 2n bytes) and 3.5 characters of silence after each.
double BlockCharacters(int registers) {
    return 8.0 + 3.5 + (5.0 + 2.0 * registers) + 3.5;
}

double LineFloorMs(const PlanBlocks& plan, int baud, int bitsPerCharacter) {
    double characters = 0;
    for (const auto& block : plan.Blocks())
        characters += BlockCharacters(block.second);
    return characters * bitsPerCharacter * 1000.0 / baud;
}

struct Options {
    double seconds = 15;
    double mbpollSeconds = 5;
    std::vector<int> bauds{9600, 19200, 115200};
    // A last line on a pseudo-terminal without pacing, set to 9600 baud.
    bool unpaced = true;
    std::string boardsim = DVK3E_BOARDSIM;
    std::string markdown;
};

bool ParseArguments(const QStringList& args, Options& options) {
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--seconds") && hasValue)
            options.seconds = args[++i].toDouble();
        else if (arg == QLatin1String("--mbpoll-seconds") && hasValue)
            options.mbpollSeconds = args[++i].toDouble();
        else if (arg == QLatin1String("--boardsim") && hasValue)
            options.boardsim = args[++i].toStdString();
        else if (arg == QLatin1String("--markdown") && hasValue)
            options.markdown = args[++i].toStdString();
        else if (arg == QLatin1String("--no-unpaced"))
            options.unpaced = false;
        else if (arg == QLatin1String("--bauds") && hasValue) {
            options.bauds.clear();
            for (const QString& baud : args[++i].split(QLatin1Char(','))) {
                const int value = baud.toInt();
                if (value <= 0)
                    return false;
                options.bauds.push_back(value);
            }
        } else
            return false;
    }
    return options.seconds > 0 && options.mbpollSeconds > 0 && !options.bauds.empty();
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

void RunEventsFor(double seconds) {
    QElapsedTimer clock;
    clock.start();
    const auto ms = static_cast<qint64>(seconds * 1000.0);
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// Whoever used the line before may have left in the middle of a reply: the
// board finishes it, and its bytes wait in the pseudo-terminal for the next
// master, which neither the program nor mbpoll would expect. Once the longest
// reply has had time to end, they are thrown away.
void QuietenLine(const std::string& device) {
    RunEventsFor(0.3);
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    tcflush(fd, TCIOFLUSH);
    close(fd);
}

// Watches the engine after every pass of the poll driver and notes when the
// reply to the plan's last block is accepted: the end of one read of the plan.
class ReadWatch {
public:
    ReadWatch(const TransactionEngine& engine, const PlanBlocks& plan) : m_engine(engine), m_plan(plan) {
        m_clock.start();
        Take(m_engine.Link());
    }

    void Observe() {
        const LinkTransaction& link = m_engine.Link();
        const Request before = m_outstanding;
        const bool sent = link.SentCount != m_sent;
        if (sent)
            m_outstanding = {link.Command, link.ChunkStart};
        if (link.ReceivedCount != m_received) {
            // A request sent in the same pass cannot have been answered yet.
            const Request& answered = sent ? before : m_outstanding;
            if (answered.command == m_plan.code && answered.start == m_plan.LastBlockStart())
                m_ends.push_back(m_clock.nsecsElapsed());
        }
        if (link.RetryCount != m_retries)
            m_timeouts += static_cast<int>(link.RetryCount - m_retries);
        Take(link);
    }

    void Restart() {
        m_ends.clear();
        m_timeouts = 0;
    }
    int Reads() const { return m_ends.empty() ? 0 : static_cast<int>(m_ends.size()) - 1; }
    int Timeouts() const { return m_timeouts; }
    // Mean time from the end of one read to the end of the next, in ms.
    double PeriodMs() const {
        if (m_ends.size() < 2)
            return std::nan("");
        return static_cast<double>(m_ends.back() - m_ends.front()) / 1e6 / static_cast<double>(Reads());
    }

private:
    struct Request {
        std::uint16_t command = 0;
        std::uint16_t start = 0;
    };
    void Take(const LinkTransaction& link) {
        m_sent = link.SentCount;
        m_received = link.ReceivedCount;
        m_retries = link.RetryCount;
    }

    const TransactionEngine& m_engine;
    const PlanBlocks& m_plan;
    QElapsedTimer m_clock;
    Request m_outstanding;
    std::uint32_t m_sent = 0;
    std::uint32_t m_received = 0;
    std::uint32_t m_retries = 0;
    int m_timeouts = 0;
    std::vector<qint64> m_ends;
};

struct Measured {
    double periodMs = std::nan("");
    int reads = 0;
    int timeouts = 0;
    std::string problem;
};

// The program as frmMain runs it, without the window: Program::Main, the port
// number 1 led to the board, connect, and the poll driver's timers.
Measured MeasureProgram(const std::string& device, int baud, bool fastPoll, const PlanBlocks& plan,
                        double seconds) {
    Measured result;
    QuietenLine(device);
    QTemporaryDir folder;
    QtSerialPort port;
    Platform platform = QtPlatform();
    platform.messageBox = nullptr; // nobody would close it
    ProgramOptions options;
    options.executableFolder = folder.path().toStdString();
    options.settingsFolder = options.executableFolder;
    Program program(port, platform, options);
    program.Main();
    port.PortNames().SetOverride(1, device);
    program.CommPort().CommPort = 1;
    program.CommPort().Baudrate = baud;
    program.CommPort().FastPoll = fastPoll;

    PollDriver driver(program);
    ReadWatch watch(program.Engine(), plan);
    QObject::connect(&port, &QtSerialPort::bytesReceived, &driver, &PollDriver::Receive);
    QObject::connect(&port, &QtSerialPort::deviceLost, [&program] { program.LineLost(); });
    for (auto signal : {&PollDriver::ticked, &PollDriver::received, &PollDriver::refreshed})
        QObject::connect(&driver, signal, [&watch] { watch.Observe(); });
    driver.Start();
    program.Connection().OpenComClick();
    if (!program.CommPort().PortOpen) {
        result.problem = "the port did not open";
        return result;
    }

    if (plan.code == ReadPlan::Live) {
        // The fast plan is read while a span calibration runs: the device
        // chosen (type, output, range), the board ready, then the span step
        // started; the board runs it for ten minutes.
        if (!RunEventsUntil([&] { return program.State() >= WorkflowState::DeviceFound; }, 20000)) {
            result.problem = "the board's identity did not come in";
            return result;
        }
        for (MainList list :
             {MainList::cboDeviceType, MainList::cboFunctionSelect, MainList::cboDeviceSubType}) {
            if (program.View().List(list).selectedIndex < 1)
                program.OperatorSelect(list, 1);
        }
        if (!RunEventsUntil([&] { return program.State() == WorkflowState::ZeroReady; }, 20000)) {
            result.problem = "the board did not become ready";
            return result;
        }
        program.Workflow().GainCalcuClick();
    }

    // Two whole reads first: the plan in use and the line settled.
    if (!RunEventsUntil([&] { return watch.Reads() >= 2; }, 30000)) {
        result.problem = "the plan was not read twice within 30 s";
        return result;
    }
    watch.Restart();
    RunEventsFor(seconds);
    result.periodMs = watch.PeriodMs();
    result.reads = watch.Reads();
    result.timeouts = watch.Timeouts();
    driver.Stop();
    program.Connection().ClosePort();
    return result;
}

// mbpoll polling one block continuously at its shortest poll rate; its output
// is line-buffered (stdbuf) so that each poll's line is seen as it is made.
constexpr int MbpollRateMs = 11;

struct MbpollBlock {
    double periodMs = std::nan("");
    int polls = 0;
    int errors = 0; // polls mbpoll reported as failed
    std::string problem;
};

MbpollBlock MeasureMbpoll(const std::string& device, int baud, int start, int count, double seconds) {
    MbpollBlock result;
    QuietenLine(device);
    QProcess mbpoll;
    mbpoll.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList args{
        QStringLiteral("-oL"),  QStringLiteral("mbpoll"),      QStringLiteral("-m"),
        QStringLiteral("rtu"),  QStringLiteral("-a"),          QStringLiteral("1"),
        QStringLiteral("-b"),   QString::number(baud),         QStringLiteral("-P"),
        QStringLiteral("none"), QStringLiteral("-d"),          QStringLiteral("8"),
        QStringLiteral("-s"),   QStringLiteral("1"),           QStringLiteral("-t"),
        QStringLiteral("4"),    QStringLiteral("-0"),          QStringLiteral("-r"),
        QString::number(start), QStringLiteral("-c"),          QString::number(count),
        QStringLiteral("-l"),   QString::number(MbpollRateMs), QString::fromStdString(device)};
    std::vector<qint64> polls;
    QElapsedTimer clock;
    QByteArray pending;
    QObject::connect(&mbpoll, &QProcess::readyReadStandardOutput, [&] {
        const qint64 now = clock.nsecsElapsed();
        pending += mbpoll.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (pending.startsWith("-- Polling slave"))
                polls.push_back(now);
            pending.remove(0, end + 1);
        }
    });
    clock.start();
    mbpoll.start(QStringLiteral("stdbuf"), args);
    if (!mbpoll.waitForStarted(5000)) {
        result.problem = "mbpoll did not start";
        return result;
    }
    RunEventsFor(seconds);
    mbpoll.terminate();
    mbpoll.waitForFinished(5000);
    const QByteArray errors = mbpoll.readAllStandardError();
    result.errors = static_cast<int>(errors.count("failed"));
    // Each poll's line is printed as the poll starts: the time between the
    // first and the last line is that many whole polls.
    if (polls.size() < 3) {
        result.problem = "mbpoll polled fewer than three times: " + errors.trimmed().toStdString();
        return result;
    }
    result.polls = static_cast<int>(polls.size()) - 1;
    result.periodMs =
        static_cast<double>(polls.back() - polls.front()) / 1e6 / static_cast<double>(result.polls);
    return result;
}

// A dvk3e-boardsim process on a pseudo-terminal of its own, with --pace
// unless asked otherwise (then bytes go at memory speed).
class PacedBoard {
public:
    PacedBoard(const std::string& boardsim, int baud, bool paced) {
        m_link = m_folder.filePath(QStringLiteral("board")).toStdString();
        m_process.setProgram(QString::fromStdString(boardsim));
        QStringList arguments{QStringLiteral("--baud"),     QString::number(baud),
                              QStringLiteral("--pty-link"), QString::fromStdString(m_link),
                              QStringLiteral("--step-ms"),  QStringLiteral("600000")};
        if (paced)
            arguments.prepend(QStringLiteral("--pace"));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        m_started =
            m_process.waitForStarted(5000) &&
            RunEventsUntil(
                [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
                10000) &&
            m_process.readLine().startsWith("dvk3e-boardsim: slave");
    }
    ~PacedBoard() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    PacedBoard(const PacedBoard&) = delete;
    PacedBoard& operator=(const PacedBoard&) = delete;

    bool Started() const { return m_started; }
    const std::string& Device() const { return m_link; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    std::string m_link;
    bool m_started = false;
};

std::string Ms(double ms) {
    if (std::isnan(ms))
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, ms < 100 ? "%.1f" : "%.0f", ms);
    return text;
}

std::string Ratio(double value, double floor) {
    if (std::isnan(value) || std::isnan(floor))
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value / floor);
    return text;
}

struct Row {
    int baud;
    bool paced;
    const PlanBlocks* plan;
    double floorMs;
    Measured classic;
    Measured fast;
    double mbpollMs = 0;
    std::vector<MbpollBlock> mbpollBlocks;
};

std::string LineName(const Row& row) {
    return row.paced ? std::to_string(row.baud) + " 8N1"
                     : "unpaced pty (" + std::to_string(row.baud) + " set)";
}

std::string Tables(const std::vector<Row>& rows, const Options& options) {
    std::ostringstream out;
    out << "| Line | Plan | Line floor (ms) | Classic (ms) | FastPoll (ms) | FastPoll / floor | mbpoll (ms) "
           "| "
           "mbpoll / floor |\n";
    out << "|---|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& row : rows) {
        out << "| " << LineName(row) << " | " << row.plan->name << " | " << Ms(row.floorMs) << " | "
            << Ms(row.classic.periodMs) << " | " << Ms(row.fast.periodMs) << " | "
            << Ratio(row.fast.periodMs, row.floorMs) << " | " << Ms(row.mbpollMs) << " | "
            << Ratio(row.mbpollMs, row.floorMs) << " |\n";
    }
    out << "\nReads counted and time-outs in each " << options.seconds
        << " s window of the program; mbpoll's polls per block (each block polled for "
        << options.mbpollSeconds << " s):\n\n";
    out << "| Line | Plan | Classic reads / time-outs | FastPoll reads / time-outs | mbpoll polls per block "
           "|\n";
    out << "|---|---|---:|---:|---|\n";
    for (const Row& row : rows) {
        std::string blocks;
        const auto plan = row.plan->Blocks();
        for (std::size_t i = 0; i < row.mbpollBlocks.size(); ++i) {
            const MbpollBlock& block = row.mbpollBlocks[i];
            if (!blocks.empty())
                blocks += "; ";
            blocks += std::to_string(plan[i].first) + "+" + std::to_string(plan[i].second) + ": " +
                      std::to_string(block.polls) + " × " + Ms(block.periodMs) + " ms (" +
                      std::to_string(block.errors) + " failed)";
        }
        const auto cell = [](const Measured& m) {
            if (!m.problem.empty())
                return m.problem;
            return std::to_string(m.reads) + " / " + std::to_string(m.timeouts);
        };
        out << "| " << LineName(row) << " | " << row.plan->name << " | " << cell(row.classic) << " | "
            << cell(row.fast) << " | " << blocks << " |\n";
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!ParseArguments(QCoreApplication::arguments(), options)) {
        std::fputs("usage: bench_poll [--seconds S] [--mbpoll-seconds S] [--bauds 9600,19200,115200] "
                   "[--no-unpaced] [--boardsim PATH] [--markdown FILE]\n",
                   stderr);
        return 2;
    }
    constexpr int BitsPerCharacter = 10; // 8N1: start, eight data bits, stop

    std::vector<std::pair<int, bool>> lines;
    for (int baud : options.bauds)
        lines.emplace_back(baud, true);
    if (options.unpaced)
        lines.emplace_back(9600, false);
    std::vector<Row> rows;
    for (const auto& [baud, paced] : lines) {
        PacedBoard board(options.boardsim, baud, paced);
        if (!board.Started()) {
            std::fprintf(stderr, "bench_poll: %s did not start\n", options.boardsim.c_str());
            return 1;
        }
        for (const PlanBlocks* plan : {&FullMap, &FastPlan}) {
            // Without pacing the line has no floor of its own.
            const double floor = paced ? LineFloorMs(*plan, baud, BitsPerCharacter) : std::nan("");
            Row row{baud, paced, plan, floor, {}, {}, 0, {}};
            std::fprintf(stderr, "bench_poll: %d baud%s, %s\n", baud, paced ? "" : " (unpaced)", plan->name);
            row.classic = MeasureProgram(board.Device(), baud, false, *plan, options.seconds);
            row.fast = MeasureProgram(board.Device(), baud, true, *plan, options.seconds);
            for (const auto& [start, count] : plan->Blocks()) {
                MbpollBlock block = MeasureMbpoll(board.Device(), baud, start, count, options.mbpollSeconds);
                if (!block.problem.empty())
                    std::fprintf(stderr, "bench_poll: %s\n", block.problem.c_str());
                // mbpoll waits its poll rate after each read: that wait is not the line's.
                // A block with failed polls has no honest figure.
                row.mbpollMs += block.errors == 0 ? block.periodMs - MbpollRateMs : std::nan("");
                row.mbpollBlocks.push_back(block);
            }
            for (const Measured* m : {&row.classic, &row.fast}) {
                if (!m->problem.empty())
                    std::fprintf(stderr, "bench_poll: %s\n", m->problem.c_str());
            }
            rows.push_back(std::move(row));
        }
    }

    const std::string tables = Tables(rows, options);
    std::fputs(tables.c_str(), stdout);
    if (!options.markdown.empty()) {
        std::ofstream file(options.markdown);
        file << tables;
    }
    return 0;
}
