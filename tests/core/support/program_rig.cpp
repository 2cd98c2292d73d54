/*
 * Sets up the surroundings the core tests run the program in: a scratch folder, a settable clock,
 * recorded message boxes and a board that moves on in step with the program. ProgramRig hands the
 * program callbacks that read and fill the rig's own fields, so a case sets the time or an answer
 * simply by changing a field. BoardRun joins one rig to one in-memory board and ticks both.
 * DriveWorkflowTo works without board traffic: it feeds the workflow events and register values
 * directly.
 */
#include "support/program_rig.h"

#include "support/fake_serial_port.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    for (;;) {
        const fs::path path = fs::temp_directory_path() /
                              ("dvk3e-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
        std::error_code error;
        // An existing name gives false rather than an error, so a clash draws a new name and two
        // objects never share a folder.
        if (fs::create_directory(path, error)) {
            m_path = path.string();
            return;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code error;
    if (fs::remove_all(m_path, error) != static_cast<std::uintmax_t>(-1) && !error)
        return;
    // Windows keeps a read-only file from being deleted: make them writable and try again.
    std::error_code walking;
    // The error_code forms report a failure instead of throwing, which would end the process in a
    // destructor; a failed step ends the walk.
    for (fs::recursive_directory_iterator it(m_path, walking), end; !walking && it != end;
         it.increment(walking))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, error);
    fs::remove_all(m_path, error);
}

std::string TempFolder::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void TempFolder::Write(const std::string& name, const std::string& content) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out << content;
}

ProgramRig::ProgramRig(SerialPort& port, bool service) : m_port(port) {
    Rebuild(service);
}

void ProgramRig::Rebuild(bool service) {
    // The old program goes before the new one is built; plain assignment would destroy it only
    // afterwards, with both on the same port and folder for a while.
    program.reset();
    Platform platform;
    platform.now = [this] { return now; };
    platform.monotonicMs = [this] { return monotonicMs; };
    platform.messageBox = [this](const std::string& text, const std::string& title, MessageIcon icon) {
        messages.push_back({text, title, icon});
    };
    platform.question = [this](const std::string& text, const std::string&) {
        questions.push_back(text);
        return answerYes;
    };
    ProgramOptions options;
    options.executableFolder = folder.Path();
    options.service = service;
    options.version = {1, 2, 345};
    program = std::make_unique<Program>(m_port, std::move(platform), std::move(options));
}

BoardRun::BoardRun(bool start) {
    if (start)
        rig.Start();
}

void BoardRun::Tick() {
    Program& program = rig.P();
    // The clock moves first, so everything in this tick sees the new time. The board answers a
    // request at once, so a reply to what CommTick sent can be received in the same tick.
    rig.monotonicMs += TickIntervalMs;
    program.CommTick();
    if (board.BytesWaiting() > 0)
        program.OnReceive(2);
    program.Refresh();
    board.Advance();
}

bool BoardRun::TickUntil(const std::function<bool()>& condition, int maxTicks) {
    for (int i = 0; i < maxTicks; ++i) {
        if (condition())
            return true;
        Tick();
    }
    // One last look after the final tick: 400 ticks, or 20 s of rig time, give 401 looks.
    return condition();
}

void DriveWorkflowTo(ProgramRig& rig, FakeSerialPort& port, WorkflowState state) {
    const MainView view = rig.View();
    const RegisterImage image = rig.Image();
    const bool open = port.open;
    const std::vector<std::string> written = port.written;
    port.open = false;

    CalibrationWorkflow& w = rig.Workflow();
    // The thresholds add up: state 7 opens the port, derives 2 and then 3, and only then presses a
    // button.
    const int number = StateNumber(state);
    w.PortClosed();
    if (number >= 1)
        w.PortOpened();
    if (number >= 2) {
        MainView& v = rig.View();
        v.cboDeviceType.selectedIndex = 1;
        v.cboFunctionSelect.selectedIndex = 1;
        v.cboDeviceSubType.selectedIndex = 1;
        RegisterImage& board = rig.Image();
        // The board reports the selected code, whatever the catalogue makes of it.
        board.SetWord(Reg::BoardDeviceCode, static_cast<std::uint16_t>(w.SelectedDeviceCode()));
        board.SetWord(Reg::BankFlags, BankBit::Ready);
        board.SetWord(Reg::DeviceId + 4, 1);
        board.SetWord(Reg::StepFlags, 0);
        board.SetWord(Reg::OperationStatus, 0);
        w.UpdateWorkflowState(); // the identity: 2
    }
    if (number >= 3)
        w.UpdateWorkflowState(); // complete and ready: 3
    if (state == WorkflowState::OtpWriting) {
        w.WriteOtpClick();
    } else if (number >= 4) {
        // Even numbers are a step running, odd ones the same step done: 6 presses GainCalcuClick
        // and stops there, 7 also derives SpanDone. Earlier steps are not replayed.
        void (CalibrationWorkflow::*click)() = number <= 5   ? &CalibrationWorkflow::ZeroCalcuClick
                                               : number <= 7 ? &CalibrationWorkflow::GainCalcuClick
                                                             : &CalibrationWorkflow::CalcuCorrectClick;
        (w.*click)();
        if (number % 2 == 1) {
            const std::uint16_t done = number == 5   ? StepBit::ZeroDone
                                       : number == 7 ? StepBit::SpanDone
                                                     : StepBit::CorrectionDone;
            rig.Image().SetWord(Reg::StepFlags, done);
            w.UpdateWorkflowState();
        }
    }

    rig.View() = view;
    rig.Image() = image;
    port.open = open;
    port.written = written;
}
