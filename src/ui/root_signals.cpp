// The relay of root signals.
#include "ui/root_signals.hpp"

#include <fmt/format.h>

namespace qm::ui {

Result<void> connect_root_signals(QObject* root, QObject& receiver,
                                  std::initializer_list<RootSignalRelay> relays)
{
    if (root == nullptr) {
        return make_error("the window has no root object");
    }
    for (const auto& [signal, slot] : relays) {
        if (!QObject::connect(root, signal, &receiver, slot, Qt::DirectConnection)) {
            // SIGNAL() marks its text with a leading code digit.
            return make_error(fmt::format("the window has no signal {}", signal + 1));
        }
    }
    return {};
}

} // namespace qm::ui
