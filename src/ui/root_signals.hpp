// The one relay of a window's QML root signals to the slots of its C++ side.
#pragma once

#include "util/result.hpp"

#include <QObject>

#include <initializer_list>

namespace qm::ui {

// A window's root signal and the receiver's slot of the same meaning, as SIGNAL() and SLOT() give them.
struct RootSignalRelay
{
    const char* signal;
    const char* slot;
};

// Connects each signal of `root` to its slot of `receiver` (direct: a slot may answer through a root
// property before the signal returns); an error names the first signal the root lacks, or that there is
// no root. Thread-safe: no (UI thread only).
Result<void> connect_root_signals(QObject* root, QObject& receiver,
                                  std::initializer_list<RootSignalRelay> relays);

} // namespace qm::ui
