// DateTimePickerPopup: the panel of a date and time field, five number boxes and the AM/PM switch; every
// change goes at once to the field that opened it.
import QtQuick
import Quillmarsh.Ui
import "DateTimeText.js" as DateTimeText

Rectangle {
    id: panel

    // The values of the field that opened the panel, bound to it; each edit is raised for the field to
    // write.
    property int day: 1
    property int month: 1
    property int year: 2026
    property int hour: 0
    property int minute: 0
    // Told by the popup service.
    property int popup_id: 0

    signal day_edited(int value)
    signal month_edited(int value)
    signal year_edited(int value)
    // The 12-hour box's value, 1 to 12.
    signal twelve_hour_edited(int value)
    signal minute_edited(int value)
    signal pm_selected(bool pm)

    objectName: "DateTimePickerPopup"
    width: 320
    height: 130
    implicitWidth: 320
    implicitHeight: 130
    color: "#191919"
    border.color: "#3c3c3c"
    border.width: 1
    radius: 4

    component Caption: Text {
        width: 40
        height: 30
        font.pixelSize: 12
        color: "#b4b4b4"
        verticalAlignment: Text.AlignVCenter
    }

    component Separator: Text {
        height: 30
        color: "#ffffff"
        verticalAlignment: Text.AlignVCenter
    }

    Column {
        x: 10
        y: 10
        spacing: 10

        Row {
            objectName: "date_row"
            width: 300
            height: 30
            spacing: 6

            Caption {
                text: "Date"
            }
            DateTimeNumberField {
                objectName: "day_box"
                width: 50
                height: 30
                min_value: 1
                max_value: 31
                value: panel.day
                onChanged: value => panel.day_edited(value)
            }
            Separator {
                text: "/"
            }
            DateTimeNumberField {
                objectName: "month_box"
                width: 50
                height: 30
                min_value: 1
                max_value: 12
                value: panel.month
                onChanged: value => panel.month_edited(value)
            }
            Separator {
                text: "/"
            }
            DateTimeNumberField {
                objectName: "year_box"
                digits: 4
                width: 70
                height: 30
                min_value: 0
                max_value: 9999
                value: panel.year
                onChanged: value => panel.year_edited(value)
            }
        }

        Row {
            objectName: "time_row"
            width: 300
            height: 30
            spacing: 6

            Caption {
                text: "Time"
            }
            DateTimeNumberField {
                objectName: "hour_box"
                width: 50
                height: 30
                min_value: 1
                max_value: 12
                value: DateTimeText.twelve_hour(panel.hour)
                onChanged: value => panel.twelve_hour_edited(value)
            }
            Separator {
                text: ":"
            }
            DateTimeNumberField {
                objectName: "minute_box"
                width: 50
                height: 30
                min_value: 0
                max_value: 59
                value: panel.minute
                onChanged: value => panel.minute_edited(value)
            }
            AmPmSwitch {
                objectName: "am_pm"
                pm: panel.hour > 11
                onSelect_pm: pm => panel.pm_selected(pm)
            }
        }
    }
}
