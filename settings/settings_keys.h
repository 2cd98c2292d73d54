#pragma once

#include <cstdint>
#include <string_view>

// Every section and key of the settings file the program reads or writes, with
// the value a missing or unusable entry reads as. Code outside settings/ names
// an entry only through these constants and the readers and writers of
// settings_values.h; a new setting is added here first.
//
// Names are matched without regard to case, but written as spelled here (the
// main window's and the other windows' "left" is lower case, as the file has
// always had it).

namespace Section {
inline constexpr std::string_view Setting = "Setting";
inline constexpr std::string_view MainView = "MainView";
inline constexpr std::string_view BigView = "BigView";
inline constexpr std::string_view Trend = "Trend";
inline constexpr std::string_view Ports = "Ports";
inline constexpr std::string_view Records = "Records";
inline constexpr std::string_view Check = "Check";
inline constexpr std::string_view Controller = "Controller";
inline constexpr std::string_view Certificate = "Certificate";
inline constexpr std::string_view CheckView = "CheckView";
} // namespace Section

// A whole number: the leading decimal digits of the text (1234.5 reads as
// 1234). Text that does not begin with a digit, a negative number, or one
// outside [min, max] reads as the default.
struct IntKey {
    std::string_view section;
    std::string_view name;
    std::int64_t defaultValue = 0;
    std::int64_t min = 0;
    std::int64_t max = INT32_MAX;
};

// 0 or 1, written so; anything else reads as the default.
struct FlagKey {
    std::string_view section;
    std::string_view name;
    bool defaultValue = false;
};

// Text with the blanks around it dropped; a missing key reads as the default.
struct TextKey {
    std::string_view section;
    std::string_view name;
    std::string_view defaultValue;
};

// A day count (see DayCount) whose default is a day known only when it is
// read: today at the start, the counter held when it is taken again. Read as a
// whole number from 0 to INT32_MAX.
struct DayKey {
    std::string_view section;
    std::string_view name;
};

// [Ports] COMn=DEVICE: the device that port number n opens (Linux; the value
// may be quoted). Without one COMn is /dev/ttyS(n-1) (PortNameResolver).
struct PortKey {
    int number = 0;
};

namespace Key {

// [Setting]: the serial line and the production serial counter, written back
// at every start and close in this order (EchoCancel and FastPoll only once
// set or present).
inline constexpr DayKey SerialNoDate{Section::Setting, "SerialNoDate"};
inline constexpr IntKey SerialNoIndex{Section::Setting, "SerialNoIndex", 1, 0, 32767};
inline constexpr IntKey CommPort{Section::Setting, "CommPort", 1, 0, 32767};
inline constexpr IntKey BaudRate{Section::Setting, "BaudRate", 9600};
inline constexpr FlagKey EchoCancel{Section::Setting, "EchoCancel", false};
inline constexpr FlagKey FastPoll{Section::Setting, "FastPoll", false};
// The interface's language (ChosenUiLanguage); read only, --lang comes first.
inline constexpr TextKey Language{Section::Setting, "Language", ""};

// [MainView]: where the main window was closed, in twips.
inline constexpr IntKey MainViewTop{Section::MainView, "Top", 0};
inline constexpr IntKey MainViewLeft{Section::MainView, "left", 0};

// [BigView]: the big value window's outer edges, in twips, written as it closes.
inline constexpr IntKey BigViewTop{Section::BigView, "Top", 0};
inline constexpr IntKey BigViewLeft{Section::BigView, "left", 0};
inline constexpr IntKey BigViewWidth{Section::BigView, "Width", 8000};
inline constexpr IntKey BigViewHeight{Section::BigView, "Height", 4000};

// [Trend]: the trend window's outer edges, in twips, written as it closes; and
// the verdict's band (thousandths of the output unit) and window (seconds),
// read only.
inline constexpr IntKey TrendTop{Section::Trend, "Top", 0};
inline constexpr IntKey TrendLeft{Section::Trend, "left", 0};
inline constexpr IntKey TrendWidth{Section::Trend, "Width", 10500};
inline constexpr IntKey TrendHeight{Section::Trend, "Height", 6750};
inline constexpr IntKey TrendBand{Section::Trend, "Band", 5, 0, 1000000};
inline constexpr IntKey TrendSeconds{Section::Trend, "Seconds", 3, 1, 300};

// [Records]: the calibration records on or off, and the line database they go
// to (empty: the records file beside the settings file alone), both read only;
// the operator each new record keeps (written by "操作员(&O)", empty: none).
inline constexpr FlagKey RecordsEnabled{Section::Records, "Enabled", true};
inline constexpr TextKey RecordsDatabase{Section::Records, "Database", ""};
inline constexpr TextKey RecordsOperator{Section::Records, "Operator", ""};
// AskOperator=1: the operator's dialog opens by itself at the first connect of
// a day while no Operator is set (off by default: a connect stays as it was).
inline constexpr FlagKey RecordsAskOperator{Section::Records, "AskOperator", false};

// [Certificate]: the head of every calibration certificate, read only. Title:
// the certificate's title (empty: "校准证书" in the program's language);
// Company: the line under it (empty: none).
inline constexpr TextKey CertificateTitle{Section::Certificate, "Title", ""};
inline constexpr TextKey CertificateCompany{Section::Certificate, "Company", ""};

// [Check]: the as-left check before the one-time write, read only
// (ReadCheckPlan). Points: % of the pressure range, comma-separated, rising,
// 1 to 11 of them, each 0..100; Tolerance: % of the output span, above 0;
// SettleSeconds: how long a point may take to settle; Required: the check
// must pass before the write.
inline constexpr TextKey CheckPoints{Section::Check, "Points", "0,25,50,75,100"};
inline constexpr TextKey CheckTolerance{Section::Check, "Tolerance", "0.25"};
inline constexpr IntKey CheckSettleSeconds{Section::Check, "SettleSeconds", 30, 1, INT32_MAX};
inline constexpr FlagKey CheckRequired{Section::Check, "Required", false};
// AutoOtp: the automatic calibration goes on to the one-time write when the
// check passed ("通过后自动写入").
inline constexpr FlagKey CheckAutoOtp{Section::Check, "AutoOtp", false};

// [CheckView]: the check window's outer edges, in twips, written as it closes.
inline constexpr IntKey CheckViewTop{Section::CheckView, "Top", 0};
inline constexpr IntKey CheckViewLeft{Section::CheckView, "left", 0};
inline constexpr IntKey CheckViewWidth{Section::CheckView, "Width", 11250};
inline constexpr IntKey CheckViewHeight{Section::CheckView, "Height", 8250};

// [Controller]: the electronic pressure controller that applies the test
// pressures. Port: COMn (resolved as the board's port is) or tcp://host:port;
// empty, no controller. The serial line's parameters; the command texts, SCPI
// style by default, each bench may give its own ("{}" stands for the set
// point's number); Unit: the unit the controller's numbers are in (kPa, MPa,
// bar, psi); FullScale: the transmitter's pressure range in that unit (100 %
// of the check's points), above 0; the controller is stable when its reading
// stays within Band (in the unit) of the set point for HoldSeconds; an answer
// that does not come within TimeoutMs is a controller time-out.
inline constexpr TextKey ControllerPort{Section::Controller, "Port", ""};
inline constexpr IntKey ControllerBaudRate{Section::Controller, "BaudRate", 9600, 50, 4000000};
inline constexpr TextKey ControllerParity{Section::Controller, "Parity", "N"};
inline constexpr IntKey ControllerDataBits{Section::Controller, "DataBits", 8, 5, 8};
inline constexpr IntKey ControllerStopBits{Section::Controller, "StopBits", 1, 1, 2};
inline constexpr TextKey ControllerSetPoint{Section::Controller, "SetPoint", ":SOUR:PRES:LEV:IMM:AMPL {}"};
inline constexpr TextKey ControllerOutputOn{Section::Controller, "OutputOn", ":OUTP:STAT ON"};
inline constexpr TextKey ControllerOutputOff{Section::Controller, "OutputOff", ":OUTP:STAT OFF"};
inline constexpr TextKey ControllerVent{Section::Controller, "Vent", ":SOUR:PRES:LEV:IMM:AMPL:VENT 1"};
inline constexpr TextKey ControllerReadPressure{Section::Controller, "ReadPressure", ":SENS:PRES?"};
inline constexpr TextKey ControllerIdentify{Section::Controller, "Identify", "*IDN?"};
inline constexpr TextKey ControllerErrorQuery{Section::Controller, "ErrorQuery", ":SYST:ERR?"};
inline constexpr TextKey ControllerUnit{Section::Controller, "Unit", "kPa"};
inline constexpr TextKey ControllerFullScale{Section::Controller, "FullScale", ""};
inline constexpr TextKey ControllerBand{Section::Controller, "Band", "0.5"};
inline constexpr IntKey ControllerHoldSeconds{Section::Controller, "HoldSeconds", 3, 1, 600};
inline constexpr IntKey ControllerTimeoutMs{Section::Controller, "TimeoutMs", 2000, 100, 60000};

// [Ports] COMn, written by the port settings dialog.
constexpr PortKey PortDevice(int number) {
    return PortKey{number};
}

} // namespace Key
