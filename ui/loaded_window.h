#pragma once

#include <QWidget>

// The secondary windows' lookup: at most one window of a kind per owner.

// The owner's loaded window of this kind; one that is closing no longer counts.
template <typename Window> Window* LoadedWindow(QWidget* owner) {
    if (owner == nullptr)
        return nullptr;
    for (Window* window : owner->findChildren<Window*>(Qt::FindDirectChildrenOnly)) {
        if (window->IsLoaded())
            return window;
    }
    return nullptr;
}

inline void BringForward(QWidget* window) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
