#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "link/platform.h"
#include "support/memory_board.h"

class SerialPort;
class FakeSerialPort;

// The workflow's editing flags, for a case that starts from flags no event of
// the window sets.
struct EditingFlagsForTest {
    static EditingFlags& Of(CalibrationWorkflow& workflow) { return workflow.m_flags; }
};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& content) const;

private:
    std::string m_path;
};

// A message box as the program asked for it. Every box of the program has an
// OK button only and no icon, so a comparison with {text, title} checks that too.
struct ShownMessage {
    std::string text;
    std::string title;
    MessageIcon icon = MessageIcon::None;
    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
};

// The program core on a given port, with its settings in a temporary folder, a
// fixed clock (11 June 2018, day 43262) and the message boxes recorded.
class ProgramRig {
public:
    explicit ProgramRig(SerialPort& port, bool service = false);
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    Program& P() { return *program; }
    MainView& View() { return program->View(); }
    RegisterImage& Image() { return program->Image(); }
    CalibrationWorkflow& Workflow() { return program->Workflow(); }

    // Runs the start sequence (the settings file as the folder holds it now).
    void Start() { program->Main(); }
    // A new program on the same port and folder, not started yet.
    void Rebuild(bool service = false);

    TempFolder folder;
    LocalTime now{2018, 6, 11, 9, 41, 7};
    // The monotonic clock the platform reads, in milliseconds.
    std::int64_t monotonicMs = 0;
    std::vector<ShownMessage> messages;
    // The Yes/No questions asked, and the answer each gets.
    std::vector<std::string> questions;
    bool answerYes = false;
    std::unique_ptr<Program> program;

private:
    SerialPort& m_port;
};

// The program against the in-memory board, stepped like the window's timers:
// every tick moves the monotonic clock on by one tick (50 ms), then runs the
// communication tick, the receive event when bytes wait, the display refresh,
// and one tick of board time.
class BoardRun {
public:
    // Started at once unless `start` is false (to write a settings file first).
    explicit BoardRun(bool start = true);

    void Tick();
    // Ticks until the condition holds; false when it did not within maxTicks.
    bool TickUntil(const std::function<bool()>& condition, int maxTicks = 400);
    WorkflowState State() { return rig.P().State(); }
    std::string PanelText(std::string_view key) { return rig.View().Panel(key)->text; }

    MemoryBoard board;
    ProgramRig rig{board};
};

// Brings the program's workflow to `state` (0..9 or 11) by the events that
// bring it there: the port opened, the board's identity and a ready,
// complete selection derived, a step button pressed and, for a done state,
// its done bit derived. The port is held closed meanwhile, so nothing goes
// out, and the view, the register image and the port's record are put back
// as they were: the case goes on from the state alone.
void DriveWorkflowTo(ProgramRig& rig, FakeSerialPort& port, WorkflowState state);
