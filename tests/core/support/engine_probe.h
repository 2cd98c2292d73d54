#pragma once

#include "link/transaction_engine.h"

// The engine's request, writable, for tests that start from a state the
// engine reaches only after a long run: retries left from earlier time-outs,
// counters or a tick count near where they wrap.
struct TransactionEngineProbe {
    static LinkTransaction& State(TransactionEngine& engine) { return engine.m_link; }
};
