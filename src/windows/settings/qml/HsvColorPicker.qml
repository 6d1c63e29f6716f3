// HsvColorPicker: the waveform colour of the HSV style: a swatch of the form's colour above the
// sliders "H", "S" and "V" (0 to 1). Each slider starts from the form when the picker is built and
// writes only its own component on every change; the swatch always follows the form.
import QtQuick
import Quillmarsh.Ui
import Quillmarsh.Settings

BoxColumn {
    id: picker
    objectName: "HsvColorPicker"

    readonly property var form: SettingsWindowGlobals.settings_form ? SettingsWindowGlobals.settings_form.form : null
    readonly property var hsv: form && form.hsv ? form.hsv : ({ h: 0, s: 0, v: 0 })
    readonly property color swatch_colour: SettingsText.hsv_swatch_colour(hsv.h, hsv.s, hsv.v)
    readonly property var components: ["h", "s", "v"]

    spacing: 10
    cross_alignment: BoxLayout.Start

    // One component of the form's colour; the other two and every other field stay.
    function edit_component(name, value) {
        if (!SettingsWindowGlobals.settings_form)
            return;
        const change = {};
        change[name] = value;
        SettingsWindowGlobals.settings_form.set_field("hsv", change);
    }

    function edit_setting_hsv_h(value) { edit_component("h", value); }
    function edit_setting_hsv_s(value) { edit_component("s", value); }
    function edit_setting_hsv_v(value) { edit_component("v", value); }

    Rectangle {
        objectName: "swatch"
        color: picker.swatch_colour
        border.width: 0
        Box.min_width: 20
        Box.preferred_width: 20
        Box.max_width: 20
        Box.min_height: 20
        Box.preferred_height: 20
        Box.max_height: 20
    }

    Repeater {
        visible: false
        model: ["H", "S", "V"]
        delegate: BoxRow {
            id: row
            required property int index
            required property string modelData
            readonly property string component: picker.components[index] // qmllint disable unqualified
            readonly property alias slider: slider
            objectName: "row_" + modelData
            spacing: 0
            cross_alignment: BoxLayout.Start

            Text {
                objectName: "label"
                readonly property real text_width: Math.ceil(implicitWidth)
                text: row.modelData
                color: WindowGlobals.style_palette.text
                verticalAlignment: Text.AlignVCenter
                Box.min_width: text_width
                Box.preferred_width: text_width
                Box.max_width: text_width
                Box.min_height: Math.ceil(implicitHeight)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                objectName: "spacer"
                Box.percent: 5
            }

            ValueSlider {
                id: slider
                objectName: "slider"
                minimum: 0
                maximum: 1
                step: 1
                Box.min_width: 0
                Box.min_height: 20
                Box.stretch: 1
                Component.onCompleted: value = Number(picker.hsv[row.component]) // qmllint disable unqualified
                onChanged: value => {
                    if (row.index === 0) // qmllint disable unqualified
                        picker.edit_setting_hsv_h(value);
                    else if (row.index === 1)
                        picker.edit_setting_hsv_s(value);
                    else
                        picker.edit_setting_hsv_v(value);
                }
            }
        }
    }
}
