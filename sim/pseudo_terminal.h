#pragma once

#include <string>

// A pseudo-terminal of the simulator's own: the master end it serves, and
// the other end held open by itself too, so that the line stays up instead of
// hanging up on every read while no client has it open.
struct PseudoTerminal {
    int master = -1;
    int ownSlave = -1;
    // The terminal a client opens (/dev/pts/N).
    std::string name;
};

// Opens one, its master end close-on-exec and non-blocking. False, with the reason in error.
bool OpenPseudoTerminal(PseudoTerminal& terminal, std::string& error);
void ClosePseudoTerminal(PseudoTerminal& terminal);

// Puts a symlink to target at link, replaced in one step so that a client
// never finds it half made; a file there that is no symlink is left alone
// (false, with the reason in error).
bool PlaceLink(const std::string& link, const std::string& target, std::string& error);
// Removes the symlink only while it still points at target.
void RemoveLink(const std::string& link, const std::string& target);
