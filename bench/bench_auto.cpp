// bench_auto: the automatic calibration on the simulator, timed against its
// floor. For each case (line speed, poll schedule) and each run, a fresh
// dvk3e-boardsim --pace process serves the board on a pseudo-terminal and its
// pressure controller on another; the program's core (Program with the Qt
// serial port, the Qt controller stream and the Qt platform, driven by the
// same PollDriver timers as the main window) connects, chooses KT50,
// A1(4~20mA), 4-20mA as the operator would, waits for state 3 and runs
// AutoCalibration from its start to its end. The sequence's time, its stages'
// and the check points' are set beside the floor worked out from the
// simulator's options and the program's settings of the same run:
//
//   floor = Σ over the three pressures 0 %, 100 %, 0 %: approach + HoldSeconds
//         + Σ over the check points p:                  approach + window
//         + the board's zero, span and correction step times (+ OTP when written)
//
//   approach(from, to): the controller's way from one pressure to the next
//     until it is within [Controller] Band of it: with gap g = |to - from|,
//     slew S (--slew) and settling time constant T (--settle-ms), it slews
//     at S until it is S x T away, then closes in exponentially:
//     max(0, g - S·T) / S + T · ln(min(g, S·T) / Band), 0 when g <= Band.
//   window: the trend's stability window the check needs at each point,
//     max([Trend] Seconds, 6 poll periods) with the poll period taken as the
//     line floor of the live plan (registers 120..209, the plan the program
//     reads while the automatic calibration runs; the run checks it at the
//     check): Σ over its requests of (20 + 2n) characters of 1 + data +
//     parity + stop bits.
//
// Not in the floor: opening the controller, the venting at the end, the
// transmitter's own follow of the pressure (--follow-ms), the line time of
// the step commands and the reading of the board's step flags.
//
//   bench_auto [--runs N] [--bauds 115200,9600] [--fast-poll 0|1|both]
//              [--board "SIMULATOR OPTIONS"] [--settings DVK3E.INI] [--no-otp]
//              [--boardsim PATH] [--markdown FILE]

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/program.h"
#include "link/transaction_engine.h"
#include "runtime/poll_driver.h"
#include "runtime/qt_controller_stream.h"
#include "runtime/qt_platform.h"
#include "runtime/qt_serial_port.h"
#include "sim/simulator_arguments.h"
#include "workflow/trend.h"

namespace {

struct Options {
    int runs = 3;
    std::vector<int> bauds{115200, 9600};
    std::vector<bool> fastPoll{false};
    std::vector<std::string> board;
    std::string settings;
    bool otp = true;
    std::string boardsim = DVK3E_BOARDSIM;
    std::string markdown;
};

bool ParseArguments(const QStringList& args, Options& options) {
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--runs") && hasValue)
            options.runs = args[++i].toInt();
        else if (arg == QLatin1String("--boardsim") && hasValue)
            options.boardsim = args[++i].toStdString();
        else if (arg == QLatin1String("--markdown") && hasValue)
            options.markdown = args[++i].toStdString();
        else if (arg == QLatin1String("--settings") && hasValue)
            options.settings = args[++i].toStdString();
        else if (arg == QLatin1String("--no-otp"))
            options.otp = false;
        else if (arg == QLatin1String("--board") && hasValue) {
            for (const QString& word : args[++i].split(QLatin1Char(' '), Qt::SkipEmptyParts))
                options.board.push_back(word.toStdString());
        } else if (arg == QLatin1String("--fast-poll") && hasValue) {
            const QString value = args[++i];
            if (value == QLatin1String("0"))
                options.fastPoll = {false};
            else if (value == QLatin1String("1"))
                options.fastPoll = {true};
            else if (value == QLatin1String("both"))
                options.fastPoll = {false, true};
            else
                return false;
        } else if (arg == QLatin1String("--bauds") && hasValue) {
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
    return options.runs > 0 && !options.bauds.empty();
}

bool RunEventsUntil(const std::function<bool()>& done, qint64 timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The stages' names as the README's table gives them in English.
const char* StageName(AutoStage stage) {
    switch (stage) {
    case AutoStage::Connect:
        return "Connect the pressure controller";
    case AutoStage::ZeroPressure:
        return "Apply 0 % pressure";
    case AutoStage::ZeroStep:
        return "Zero calibration";
    case AutoStage::SpanPressure:
        return "Apply 100 % pressure";
    case AutoStage::SpanStep:
        return "Span calibration";
    case AutoStage::CorrectionPressure:
        return "Back to 0 % pressure";
    case AutoStage::CorrectionStep:
        return "Correction";
    case AutoStage::Check:
        return "As-left check";
    case AutoStage::Otp:
        return "Write to the pressure board";
    case AutoStage::Vent:
        return "Vent";
    }
    return "";
}

// ---- The floor -------------------------------------------------------------

// The controller's way from one pressure to the next until within the band
// (see the head of this file), in ms.
double ApproachMs(const ControllerConfig& model, double band, double from, double to) {
    double gap = std::abs(to - from);
    if (gap <= band)
        return 0;
    double ms = 0;
    const double near = model.slewPerSecond * model.settleMs / 1000.0;
    if (gap > near) {
        ms += (gap - near) / model.slewPerSecond * 1000.0;
        gap = near;
    }
    if (gap > band && model.settleMs > 0)
        ms += model.settleMs * std::log(gap / band);
    return ms;
}

// The registers of the live plan (ReadPlan::Live), which the program reads
// while the automatic calibration runs.
constexpr int LivePlanFirst = 120;
constexpr int LivePlanCount = 90;

// The line floor of one read of registers first..first+count-1 (in requests
// of at most MaxRegistersPerRead): request, reply and 3.5 characters of
// silence after each.
double PlanFloorMs(const clsCommPort& comm, int first, int count) {
    const int bits = 1 + comm.DataBits + (comm.Parity != 0 ? 1 : 0) + comm.StopBits;
    double characters = 0;
    for (int start = first; start < first + count; start += MaxRegistersPerRead) {
        const int n = std::min(MaxRegistersPerRead, first + count - start);
        characters += 8.0 + 3.5 + (5.0 + 2.0 * n) + 3.5;
    }
    return characters * bits * 1000.0 / comm.Baudrate;
}

// One line of the floor: a stage, or a check point within the check.
struct FloorPart {
    std::string name;
    std::optional<AutoStage> stage; // none for a check point
    double ms = 0;
    std::string how; // its terms
};

std::string Seconds(double ms, int decimals = 2) {
    if (std::isnan(ms))
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, ms / 1000.0);
    return text;
}

struct Floor {
    std::vector<FloorPart> parts;
    double windowMs = 0;
    double TotalMs() const {
        double total = 0;
        for (const FloorPart& part : parts) {
            if (part.stage)
                total += part.ms;
        }
        return total;
    }
};

Floor FloorOf(const SimulatorOptions& sim, Program& program, bool otp) {
    Floor floor;
    const ControllerParameters& controller = program.ControllerSettings().config;
    const ControllerConfig& model = sim.controller.model;
    const double fullScale = controller.fullScale;
    const double band = controller.band;
    const double holdMs = controller.holdSeconds * 1000.0;
    const auto& steps = sim.board.stepMs;
    const auto stepMs = [&](BoardStep step) {
        return static_cast<double>(steps[static_cast<std::size_t>(step)]);
    };
    const TrendSettings trend = program.Trend().Settings();
    const double lineMs = PlanFloorMs(program.CommPort(), LivePlanFirst, LivePlanCount);
    floor.windowMs = std::min(std::max(trend.verdictSeconds * 1000.0, Trend::VerdictWindowPeriods * lineMs),
                              static_cast<double>(Trend::LongestWindowMs));

    double pressure = model.pressure * 1.0;
    const auto hold = [&](AutoStage stage, double to) {
        const double approach = ApproachMs(model, band, pressure, to);
        floor.parts.push_back({StageName(stage), stage, approach + holdMs,
                               "approach " + Seconds(approach) + " + hold " + Seconds(holdMs, 0)});
        pressure = to;
    };
    const auto step = [&](AutoStage stage, BoardStep board) {
        floor.parts.push_back({StageName(stage), stage, stepMs(board), "the board's step time"});
    };
    floor.parts.push_back({StageName(AutoStage::Connect), AutoStage::Connect, 0, "not counted"});
    hold(AutoStage::ZeroPressure, 0);
    step(AutoStage::ZeroStep, BoardStep::Zero);
    hold(AutoStage::SpanPressure, fullScale);
    step(AutoStage::SpanStep, BoardStep::Span);
    hold(AutoStage::CorrectionPressure, 0);
    step(AutoStage::CorrectionStep, BoardStep::Correction);

    const std::size_t check = floor.parts.size();
    floor.parts.push_back({StageName(AutoStage::Check), AutoStage::Check, 0, ""});
    for (const double percent : program.Check().Plan().points) {
        const double to = percent / 100.0 * fullScale;
        const double approach = ApproachMs(model, band, pressure, to);
        floor.parts.push_back({"  point " + CheckPercentText(percent), std::nullopt,
                               approach + floor.windowMs,
                               "approach " + Seconds(approach) + " + window " + Seconds(floor.windowMs)});
        floor.parts[check].ms += approach + floor.windowMs;
        pressure = to;
    }
    floor.parts[check].how = std::to_string(program.Check().Plan().points.size()) + " points";
    if (otp)
        step(AutoStage::Otp, BoardStep::Otp);
    floor.parts.push_back({StageName(AutoStage::Vent), AutoStage::Vent, 0, "not counted"});
    return floor;
}

// ---- One run ---------------------------------------------------------------

// The board and its controller as a process of their own.
class SimulatorProcess {
public:
    SimulatorProcess(const std::string& boardsim, const std::vector<std::string>& arguments) {
        m_process.setProgram(QString::fromStdString(boardsim));
        QStringList list;
        for (const std::string& argument : arguments)
            list += QString::fromStdString(argument);
        m_process.setArguments(list);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // "slave 1 on ..." and "controller on ...": both lines are there.
        m_started = m_process.waitForStarted(5000) &&
                    RunEventsUntil(
                        [this] {
                            m_output += m_process.readAllStandardOutput();
                            return m_output.count('\n') >= 2 || m_process.state() == QProcess::NotRunning;
                        },
                        10000);
    }
    ~SimulatorProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    bool Started() const { return m_started && m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
};

struct RunResult {
    bool passed = false;
    std::string problem;
    double totalMs = std::nan("");
    std::map<AutoStage, double> stageMs;
    std::vector<double> pointMs;
    Floor floor;
};

RunResult RunOnce(const Options& options, int baud, bool fastPoll) {
    RunResult result;
    QTemporaryDir folder;
    const std::string boardLink = folder.filePath(QStringLiteral("board")).toStdString();
    const std::string controllerLink = folder.filePath(QStringLiteral("controller")).toStdString();
    std::vector<std::string> arguments{"--pace",      "--baud",  std::to_string(baud),
                                       "--pty-link",  boardLink, "--controller-link",
                                       controllerLink};
    arguments.insert(arguments.end(), options.board.begin(), options.board.end());
    const SimulatorArguments parsed = ParseSimulatorArguments(arguments);
    if (parsed.outcome != SimulatorArguments::Outcome::Run) {
        result.problem = "simulator options: " + parsed.error;
        return result;
    }
    SimulatorProcess sim(options.boardsim, arguments);
    if (!sim.Started()) {
        result.problem = options.boardsim + " did not start";
        return result;
    }

    if (!options.settings.empty())
        QFile::copy(QString::fromStdString(options.settings), folder.filePath(QStringLiteral("DVK3E.INI")));
    // Declared before the program: it vents through the stream as it goes.
    QtControllerStream stream;
    QtSerialPort port;
    Platform platform = QtPlatform();
    platform.messageBox = nullptr; // nobody would close it
    ProgramOptions programOptions;
    programOptions.executableFolder = folder.path().toStdString();
    programOptions.settingsFolder = programOptions.executableFolder;
    Program program(port, platform, programOptions);
    program.Main();
    port.PortNames().SetOverride(1, boardLink);
    program.CommPort().CommPort = 1;
    program.CommPort().Baudrate = baud;
    program.CommPort().FastPoll = fastPoll;
    program.SetControllerOverrides(controllerLink, parsed.options.controller.model.fullScale);
    program.SetControllerStream(&stream);
    program.SetAutoOtp(options.otp);
    result.floor = FloorOf(parsed.options, program, options.otp);

    PollDriver driver(program);
    QObject::connect(&port, &QtSerialPort::bytesReceived, &driver, &PollDriver::Receive);
    QObject::connect(&port, &QtSerialPort::deviceLost, [&program] { program.LineLost(); });
    driver.Start();
    program.Connection().OpenComClick();
    if (!program.CommPort().PortOpen) {
        result.problem = "the board's port did not open";
        return result;
    }
    if (!RunEventsUntil(
            [&] {
                return program.State() == WorkflowState::DeviceFound &&
                       program.Engine().Link().ReceivedCount >= 4;
            },
            20000)) {
        result.problem = "the board's identity did not come in";
        return result;
    }
    program.OperatorDropDown(MainList::cboDeviceType);
    const std::pair<MainList, const char*> choices[] = {{MainList::cboDeviceType, "KT50"},
                                                        {MainList::cboFunctionSelect, "A1(4~20mA)"},
                                                        {MainList::cboDeviceSubType, "4-20mA"}};
    for (const auto& [list, text] : choices)
        program.OperatorSelect(list, ItemNamedByText(program.View().List(list).items, text));
    if (!RunEventsUntil([&] { return program.State() == WorkflowState::ZeroReady; }, 20000)) {
        result.problem = "the board did not confirm the choice";
        return result;
    }

    AutoCalibration& automatic = program.Auto();
    QElapsedTimer clock;
    std::vector<std::pair<AutoStage, qint64>> entered;
    std::vector<qint64> pointStarts;
    std::optional<std::size_t> point;
    qint64 endMs = -1;
    // The floor's window takes the live plan's line time: the plan the check is read with.
    bool livePlanAtCheck = true;
    automatic.SetStageListener([&](AutoStage stage) {
        entered.emplace_back(stage, clock.elapsed());
        if (stage == AutoStage::Check)
            livePlanAtCheck = program.Display().PollPlan() == ReadPlan::Live;
    });
    automatic.SetEndListener([&](AutoOutcome) { endMs = clock.elapsed(); });
    // The check's points as they become current (the refresh pass ticks both).
    QObject::connect(&driver, &PollDriver::refreshed, [&] {
        const auto now = program.Check().Run().CurrentPoint();
        if (now && now != point)
            pointStarts.push_back(clock.elapsed());
        point = now;
    });
    clock.start();
    if (!automatic.Start()) {
        result.problem = "the automatic calibration did not start: " + automatic.Reason();
        return result;
    }
    const qint64 limitMs = static_cast<qint64>(result.floor.TotalMs() * 3) + 60000;
    if (!RunEventsUntil([&] { return !automatic.Running(); }, limitMs)) {
        result.problem = "the sequence did not end within " + Seconds(static_cast<double>(limitMs), 0) + " s";
        automatic.Stop();
        RunEventsUntil([&] { return !automatic.Running(); }, 10000);
        return result;
    }
    driver.Stop();
    program.Connection().ClosePort();

    result.passed = automatic.Outcome() == AutoOutcome::Passed && livePlanAtCheck;
    if (automatic.Outcome() != AutoOutcome::Passed)
        result.problem = "not passed: " + automatic.Reason();
    else if (!livePlanAtCheck)
        result.problem = "the check was not read with the live plan the floor counts";
    result.totalMs = static_cast<double>(endMs);
    for (std::size_t i = 0; i < entered.size(); ++i) {
        const qint64 until = i + 1 < entered.size() ? entered[i + 1].second : endMs;
        result.stageMs[entered[i].first] += static_cast<double>(until - entered[i].second);
    }
    // A point ends where the next begins, the last where the check's stage ended.
    qint64 checkEnd = endMs;
    for (std::size_t i = 0; i + 1 < entered.size(); ++i) {
        if (entered[i].first == AutoStage::Check)
            checkEnd = entered[i + 1].second;
    }
    for (std::size_t i = 0; i < pointStarts.size(); ++i) {
        const qint64 until = i + 1 < pointStarts.size() ? pointStarts[i + 1] : checkEnd;
        result.pointMs.push_back(static_cast<double>(until - pointStarts[i]));
    }
    return result;
}

// ---- Report ----------------------------------------------------------------

double Median(std::vector<double> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
                 values.end());
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Ratio(double value, double floor) {
    if (std::isnan(value) || !(floor > 0))
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value / floor);
    return text;
}

struct Case {
    int baud;
    bool fastPoll;
    std::vector<RunResult> runs;
    std::string Name() const { return std::to_string(baud) + " 8N1, " + (fastPoll ? "FastPoll" : "classic"); }
    const Floor& TheFloor() const { return runs.front().floor; }
    double MedianMs(const std::function<double(const RunResult&)>& of) const {
        std::vector<double> values;
        for (const RunResult& run : runs)
            values.push_back(run.passed ? of(run) : std::nan(""));
        return Median(values);
    }
};

std::string Tables(const std::vector<Case>& cases) {
    std::ostringstream out;
    out << "| Line, poll schedule | Floor (s) | Runs (s) | Median (s) | Median / floor |\n";
    out << "|---|---:|---|---:|---:|\n";
    for (const Case& c : cases) {
        std::string runs;
        for (const RunResult& run : c.runs) {
            if (!runs.empty())
                runs += ", ";
            runs += run.passed ? Seconds(run.totalMs, 1) : "failed (" + run.problem + ")";
        }
        const double median = c.MedianMs([](const RunResult& r) { return r.totalMs; });
        out << "| " << c.Name() << " | " << Seconds(c.TheFloor().TotalMs(), 1) << " | " << runs << " | "
            << Seconds(median, 1) << " | " << Ratio(median, c.TheFloor().TotalMs()) << " |\n";
    }
    for (const Case& c : cases) {
        const Floor& floor = c.TheFloor();
        out << "\n"
            << c.Name() << ": stages and check points, the median of " << c.runs.size()
            << (c.runs.size() == 1 ? " run" : " runs") << " (stability window " << Seconds(floor.windowMs)
            << " s):\n\n";
        out << "| Stage | Floor (s) | Floor's terms (s) | Measured (s) | Over the floor (s) |\n";
        out << "|---|---:|---|---:|---:|\n";
        std::size_t pointIndex = 0;
        for (const FloorPart& part : floor.parts) {
            double measured = std::nan("");
            if (part.stage) {
                const AutoStage stage = *part.stage;
                measured = c.MedianMs([stage](const RunResult& r) {
                    const auto it = r.stageMs.find(stage);
                    return it == r.stageMs.end() ? std::nan("") : it->second;
                });
            } else {
                const std::size_t index = pointIndex++;
                measured = c.MedianMs([index](const RunResult& r) {
                    return index < r.pointMs.size() ? r.pointMs[index] : std::nan("");
                });
            }
            out << "| " << (part.stage ? part.name : "&nbsp;&nbsp;" + part.name.substr(2)) << " | "
                << Seconds(part.ms) << " | " << part.how << " | " << Seconds(measured) << " | "
                << Seconds(measured - part.ms) << " |\n";
        }
    }
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!ParseArguments(QCoreApplication::arguments(), options)) {
        std::fputs("usage: bench_auto [--runs N] [--bauds 115200,9600] [--fast-poll 0|1|both] "
                   "[--board \"SIMULATOR OPTIONS\"] [--settings DVK3E.INI] [--no-otp] [--boardsim PATH] "
                   "[--markdown FILE]\n",
                   stderr);
        return 2;
    }
    std::vector<Case> cases;
    bool allPassed = true;
    for (const int baud : options.bauds) {
        for (const bool fast : options.fastPoll) {
            Case c{baud, fast, {}};
            for (int run = 1; run <= options.runs; ++run) {
                RunResult result = RunOnce(options, baud, fast);
                std::fprintf(stderr, "bench_auto: %s, run %d: %s s, floor %s s, ratio %s%s%s\n",
                             c.Name().c_str(), run, Seconds(result.totalMs, 1).c_str(),
                             Seconds(result.floor.TotalMs(), 1).c_str(),
                             result.passed ? Ratio(result.totalMs, result.floor.TotalMs()).c_str() : "—",
                             result.problem.empty() ? "" : "; ", result.problem.c_str());
                allPassed = allPassed && result.passed;
                c.runs.push_back(std::move(result));
            }
            cases.push_back(std::move(c));
        }
    }
    const std::string tables = Tables(cases);
    std::fputs(tables.c_str(), stdout);
    if (!options.markdown.empty()) {
        std::ofstream file(options.markdown);
        file << tables;
    }
    return allPassed ? 0 : 1;
}
