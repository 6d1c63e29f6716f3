// Test helpers: one value of every deck of a bridge copy as a list, and writing such a list.
#pragma once

#include "ui/app_bridge.hpp"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace qm::test {

// `get` of decks 1-6 in row order, e.g. deck_column(bridge, &ui::DeckValues::title).
template <class Get> auto deck_column(const ui::AppBridge& bridge, Get get)
{
    using T = std::decay_t<std::invoke_result_t<Get, const ui::DeckValues&>>;
    std::vector<T> values;
    for (int row = 0; row < ui::kDeckRows; ++row) {
        values.push_back(std::invoke(get, bridge.deck_or_empty(row)));
    }
    return values;
}

// Writes values[i] through `set` into deck i + 1; values beyond the six decks are ignored.
template <class Set, class T>
void set_deck_column(ui::AppBridge& bridge, Set set, const std::vector<T>& values)
{
    for (std::size_t row = 0; row < values.size(); ++row) {
        if (ui::DeckValues* deck = bridge.deck(static_cast<int>(row))) {
            std::invoke(set, *deck, values[row]);
        }
    }
}

} // namespace qm::test
