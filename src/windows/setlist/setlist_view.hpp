// The setlist window as its handlers see it, and its rows as a list model.
#pragma once

#include "controller/windows.hpp"
#include "ui/list_models.hpp"

#include <QHash>
#include <QVariant>

#include <memory>

namespace qm::ui {

// A setlist row in QML: its roles title, hours, minutes, seconds, frames and index.
template <> struct RowTraits<controller::SetlistRow>
{
    static bool same(const controller::SetlistRow& a, const controller::SetlistRow& b) { return a == b; }
    static QVariant to_variant(const controller::SetlistRow& value);
    static bool from_variant(const QVariant& v, controller::SetlistRow& out);
    static QHash<int, QByteArray> roles();
    static QVariant role(const controller::SetlistRow& value, int role);
};

} // namespace qm::ui

namespace qm::windows {

using SetlistRowsModel = ui::ListModel<controller::SetlistRow>;

// The height of a setlist row.
inline constexpr double kSetlistRowHeight = 40.0;

// What the setlist window's handlers use of it besides its rows. Thread-safe: no (UI thread only).
class SetlistWindowView : public controller::SetlistView
{
  public:
    // The list's scroll position: 0 at the top, negative when scrolled down.
    virtual double list_scroll_y() const = 0;
    virtual void set_list_scroll_y(double y) = 0;
    // The height the rows are shown in (the table less its header).
    virtual double list_visible_height() const = 0;
    // The row whose title input is to take the keyboard focus.
    virtual void set_editing_row(int row) = 0;
};

} // namespace qm::windows
