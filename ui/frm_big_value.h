#pragma once

#include <QWidget>
#include <functional>

#include "settings/settings_file.h"

class QLineEdit;
class QTimer;
class RegisterImage;

// The measured value in digits as large as the window allows, for reading
// from a distance on the bench. Modeless; deletes itself when closed.
//
// Geometry comes from [BigView] of the settings file when the window is built
// and goes back there when it unloads: closed by the operator, by the main
// window's Unload, or destroyed with its owner. The settings file is the
// program's one copy and must outlive the window.
class frmBigValue : public QWidget {
    Q_OBJECT
public:
    static constexpr int RefreshIntervalMs = 100;

    frmBigValue(QWidget* owner, const RegisterImage& image, SettingsFile& settings);
    ~frmBigValue() override;

    // False once the window has unloaded (its geometry is written).
    bool IsLoaded() const { return !m_unloaded; }
    bool FontFitPending() const { return m_fontFitPending; }

    // The tick of tmRefresh: the number, then the font if a resize asked for it.
    void OnRefreshTick();
    // Asked on every tick: the value is not live (the line is lost or silent)
    // and is drawn grey instead of blue.
    void SetStaleSource(std::function<bool()> stale) { m_stale = std::move(stale); }

    QLineEdit* txtADCConv = nullptr;
    QTimer* tmRefresh = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FitValueFont();
    void Unload();

    const RegisterImage& m_image;
    SettingsFile& m_settings;
    std::function<bool()> m_stale;
    bool m_shownStale = false;
    bool m_fontFitPending = false;
    bool m_unloaded = false;
};
