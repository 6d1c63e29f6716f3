// DateTimePicker: a field showing a day and a time of day; a click opens its panel of number boxes just
// below it. Values are plain numbers without a calendar check (31 February is kept).
import QtQuick
import QtQuick.Shapes
import Quillmarsh.Ui
import "DateTimeText.js" as DateTimeText

MouseArea {
    id: picker

    property int day: 1
    property int month: 1
    property int year: 2026
    property int hour: 0
    property int minute: 0
    // The panel this field opened last, 0 when none.
    property int popup_id: 0
    readonly property string text: DateTimeText.field_text(day, month, year, hour, minute)

    // After every change made in the panel, with all five current values.
    signal changed(int day, int month, int year, int hour, int minute)

    function report() {
        picker.changed(picker.day, picker.month, picker.year, picker.hour, picker.minute);
    }
    function set_day(value) {
        picker.day = value;
        report();
    }
    function set_month(value) {
        picker.month = value;
        report();
    }
    function set_year(value) {
        picker.year = value;
        report();
    }
    function set_minute(value) {
        picker.minute = value;
        report();
    }
    // An hour of the 12-hour box keeps the half of the day shown.
    function set_twelve_hour(value) {
        picker.hour = DateTimeText.day_hour(value, picker.hour > 11);
        report();
    }
    // Also the half already selected writes its hour again and reports.
    function select_pm(pm) {
        picker.hour = DateTimeText.day_hour(DateTimeText.twelve_hour(picker.hour), pm);
        report();
    }

    function open_panel() {
        if (picker.popup_id !== 0)
            WindowGlobals.popups.close(picker.popup_id);
        const at = picker.mapToItem(null, 0, picker.height + 4);
        picker.popup_id = WindowGlobals.popups.open(panel_component, at.x, at.y, PopupService.CloseOnPressOutside, {});
    }

    implicitWidth: Math.ceil(field_text.implicitWidth) + 34
    implicitHeight: Math.max(Math.ceil(field_text.implicitHeight), 20) + 10
    Box.min_width: 34
    Box.preferred_width: Math.ceil(field_text.implicitWidth) + 34
    Box.stretch: 1
    Box.min_height: implicitHeight
    Box.preferred_height: implicitHeight
    Box.max_height: implicitHeight

    onClicked: open_panel()
    Component.onDestruction: {
        if (picker.popup_id !== 0)
            WindowGlobals.popups.close(picker.popup_id);
    }

    Rectangle {
        objectName: "field"
        anchors.fill: parent
        color: "#141414"
        radius: 3
        clip: true

        BoxRow {
            anchors.fill: parent
            left_padding: 8
            right_padding: 8
            top_padding: 5
            bottom_padding: 5
            cross_alignment: BoxLayout.Start
            spacing: 8

            Text {
                id: field_text
                objectName: "field_text"
                text: picker.text
                color: "#ffffff"
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                wrapMode: Text.WordWrap
                maximumLineCount: 1
                Box.stretch: 1
                Box.min_width: 0
                Box.min_height: picker.height - 10
                Box.max_height: picker.height - 10
            }

            Item {
                objectName: "chevron_cell"
                Box.min_width: 10
                Box.preferred_width: 10
                Box.max_width: 10
                Box.min_height: 20
                Box.max_height: 20

                Shape {
                    objectName: "chevrons"
                    width: 10
                    height: 20
                    antialiasing: true
                    ShapePath {
                        strokeColor: "#ffffff"
                        strokeWidth: 2
                        fillColor: "transparent"
                        startX: 0; startY: 5
                        PathLine { x: 5; y: 0 }
                        PathLine { x: 10; y: 5 }
                        PathLine { x: 0; y: 5 }
                        PathMove { x: 0; y: 12 }
                        PathLine { x: 5; y: 17 }
                        PathLine { x: 10; y: 12 }
                        PathLine { x: 0; y: 12 }
                    }
                }
            }
        }
    }

    Component {
        id: panel_component
        DateTimePickerPopup {
            day: picker.day // qmllint disable unqualified
            month: picker.month // qmllint disable unqualified
            year: picker.year // qmllint disable unqualified
            hour: picker.hour // qmllint disable unqualified
            minute: picker.minute // qmllint disable unqualified
            onDay_edited: value => picker.set_day(value) // qmllint disable unqualified
            onMonth_edited: value => picker.set_month(value) // qmllint disable unqualified
            onYear_edited: value => picker.set_year(value) // qmllint disable unqualified
            onTwelve_hour_edited: value => picker.set_twelve_hour(value) // qmllint disable unqualified
            onMinute_edited: value => picker.set_minute(value) // qmllint disable unqualified
            onPm_selected: pm => picker.select_pm(pm) // qmllint disable unqualified
        }
    }
}
