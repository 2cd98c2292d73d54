#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "link/transaction_engine.h"
#include "workflow/main_view.h"

class RegisterImage;
class TransactionEngine;
class DeviceCatalogue;
class CalibrationWorkflow;
class RegisterFreshness;

// The program's own version, shown at the end of the window caption.
struct ProgramVersion {
    int major = 0;
    int minor = 0;
    int revision = 0;
};

// The unit label of a UnitCode: "mA", "V" or "mV"; nullptr for a code outside
// the table (the label then keeps what it shows).
const char* UnitTextOfCode(std::int16_t unitCode);

// The board's identity as the main window shows it: 24 upper-case hex digits,
// registers 53, 52, 55, 54, 57, 56.
std::string DeviceIdText(const RegisterImage& image);

// A text made from a few values, made again only when they change: the
// refresh pass runs twenty times a second, the board's values change a few
// times a second at most.
template <typename Key> class TextMemo {
public:
    template <typename Make> const std::string& Text(const Key& key, Make make) {
        if (!m_key || *m_key != key) {
            m_text = make();
            m_key = key;
        }
        return m_text;
    }

private:
    std::optional<Key> m_key;
    std::string m_text;
};

// The 50 ms pass that redraws the main window from the register image, keeps
// the polling going, lets the selections follow the board's device code and
// ends with UpdateControls. It writes no register; its only effect on the link
// is to start block reads.
class DisplayRefresh {
public:
    DisplayRefresh(MainView& view, const RegisterImage& image, const RegisterFreshness& freshness,
                   TransactionEngine& engine, const DeviceCatalogue& catalogue, CalibrationWorkflow& workflow,
                   ProgramVersion version);

    void Refresh();
    // Besides the span and correction steps, the live plan is read while
    // `wanted` says so: the as-left check and the automatic calibration need
    // only the live registers, read more often. Unset, the plan follows the
    // workflow state alone.
    void SetLivePlanWanted(std::function<bool()> wanted) { m_livePlanWanted = std::move(wanted); }
    // Where the live plan is read and `wanted` says so (an automatic
    // calibration waiting for a step's end), the status plan is read in its
    // place: a short read, so the step's end is seen soon after the board
    // shows it (the measured value and its unit go on being read). The rest
    // of the live registers (the readouts) are read again whenever one of
    // them has gone LiveEveryTicks without, as late as keeps them from
    // counting as stale (SilentTicks): a status read in flight takes up to 3
    // ticks and a read of the live registers up to 9 at 9600 baud (a parity
    // bit or a second stop bit included). A step that ends before that (most
    // do) is followed by nothing but status reads.
    void SetStatusPlanWanted(std::function<bool()> wanted) { m_statusPlanWanted = std::move(wanted); }
    static constexpr int LiveEveryTicks = SilentTicks - 14;
    // The plan the next block read is asked for: ReadPlan::Status,
    // ReadPlan::Live or ReadPlan::All.
    std::uint16_t PollPlan() const;
    // The measured value's text with the board's DecimalDivisor.
    std::string FormatScaled(std::int32_t value) const;
    // The measured value shown is the last one read, not live, and is drawn
    // in grey: the line is lost, nothing has been accepted for a while, or
    // its own registers (value, unit, decimal divisor) have not been read
    // back for SilentTicks while other blocks may still answer.
    bool ShowsStaleValues() const;

private:
    // The steps of a pass, in their order; each names what the operator sees change.
    void ShowIdentity();
    void ShowMeasuredValue();
    void ShowCaption();
    void FollowBoardDeviceCode();
    void KeepPolling();
    void ShowBankBoxes();
    void ShowModeButtons();
    void ShowStatusBar();
    void ShowRangeBoxes();
    void ShowInputReadouts();
    void GreyStaleValues();
    void PutOutLamps();
    // The operation status panel, within ShowStatusBar.
    void ShowStatus();
    // The line's notice, or "no response" when a value the window shows has
    // gone stale on a line that is open.
    LineNotice Notice() const;
    // Registers first..first+count-1 are not live: the line has a notice, or
    // the port is open and they have not been read back for SilentTicks.
    bool Stale(int first, int count) const;

    MainView& m_view;
    const RegisterImage& m_image;
    const RegisterFreshness& m_freshness;
    TransactionEngine& m_engine;
    const DeviceCatalogue& m_catalogue;
    CalibrationWorkflow& m_workflow;
    ProgramVersion m_version;
    std::function<bool()> m_livePlanWanted;
    std::function<bool()> m_statusPlanWanted;
    // The texts made from the register image, each with the values it was made from.
    TextMemo<std::array<std::uint32_t, 3>> m_identityText;
    TextMemo<std::pair<std::int32_t, std::int16_t>> m_measuredText;
    TextMemo<std::pair<std::int16_t, std::int16_t>> m_captionText;
    // Floats by their bits: a NaN is the same NaN again.
    TextMemo<std::uint32_t> m_vinZeroText, m_vinSpanText, m_scaleText;
    // The status bar's counters and board numbers.
    TextMemo<std::uint32_t> m_sentText, m_receivedText, m_retryText, m_serialNoText;
    TextMemo<std::pair<int, int>> m_banksText;
    // The readouts' own text colours, for when the values are live again.
    struct LiveColours {
        Colour value, unit, vinZero, vinSpan, gt, offset, kCoff;
    } m_live;
};
